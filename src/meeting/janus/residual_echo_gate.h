#pragma once

#include <QtGlobal>

#include <atomic>
#include <climits>
#include <cstdint>

namespace wp {

/// What the echo canceller leaves of the friends' voices, taken further down: while a friend's voice
/// plays and the microphone hears nothing louder than such a remainder, the microphone's sound is
/// lowered by `kAttenuation`; as soon as it hears more (the user speaks, also over a friend) it passes
/// untouched, and stays open for `kNearHold` so that the quieter ends of words are not cut.
///
/// The far end is told from any thread (every voice as it enters the mix); the microphone's pieces are
/// taken on one thread. Times are in microseconds of one monotonic clock.
class ResidualEchoGate
{
public:
    /// A voice piece this loud (peak, dBFS) or louder counts as a friend's voice playing.
    static constexpr double kFarEndPeakDb = -45.0;
    /// How long a friend's voice counts as playing after its last piece: the speakers' buffer, the
    /// room's echo and the canceller's own delay lie between a piece entering the mix and what is left
    /// of it in the microphone.
    static constexpr qint64 kFarEndHoldUs = 300'000;
    /// A microphone piece this loud (peak, dBFS) or louder is the user's own voice, never a remainder,
    /// if it is also no more than `kNearUnderFarDb` below the loudest friend's voice that just played:
    /// a canceller that has lost the echo's path for a moment leaves a remainder as loud as the room
    /// returns it (-8 dB in a living room), and the user's own voice, closer to the microphone and
    /// levelled by the gain control, is louder.
    static constexpr double kNearPeakDb = -26.0;
    static constexpr double kNearUnderFarDb = -6.0;
    static constexpr qint64 kNearHoldUs = 250'000;
    /// The gain on what the canceller left, while a friend's voice plays and the user is silent.
    static constexpr float kAttenuation = 0.1f; // -20 dB

    /// Any thread: a piece of a friend's voice (interleaved S16) entering the mix at `nowUs`.
    void farEnd(const qint16 *samples, qsizetype count, qint64 nowUs);
    /// Whether a friend's voice played within `kFarEndHoldUs` before `nowUs`.
    bool farEndActive(qint64 nowUs) const;

    /// One thread: a piece of the cleaned microphone (S16), lowered in place where it is only what the
    /// canceller left. The gain moves smoothly across the piece.
    void process(qint16 *samples, qsizetype count, qint64 nowUs);
    /// The gain `process` ended its last piece on.
    float gain() const { return m_gain; }

    /// The peak of interleaved S16 samples in dBFS (-inf for silence).
    static double peakDb(const qint16 *samples, qsizetype count);

private:
    std::atomic<qint64> m_farEndUntil{INT64_MIN};
    /// The loudest friend's piece (centi-dBFS) of those that ended within `kFarEndHoldUs`, and when it came.
    std::atomic<int> m_farPeakCentiDb{INT_MIN};
    std::atomic<qint64> m_farPeakAt{INT64_MIN};
    qint64 m_nearUntil = INT64_MIN;
    float m_gain = 1.0f;
};

} // namespace wp
