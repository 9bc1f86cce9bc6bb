#pragma once

#include <QByteArray>

namespace wp {

/// A made-up programme's soundtrack for the demo, the tests and the benchmarks: a slow progression of
/// chords over a soft pulse, a function of the programme's position alone, so that a player that seeks
/// or pauses plays what stands at its position. Interleaved stereo S16 at `kSampleRate`.
struct ProgrammeSoundtrack {
    static constexpr int kSampleRate = 48'000;
    static constexpr int kChannels = 2;
    /// The loudest it gets, of full scale (about −10 dBFS): room for voices in the same output.
    static constexpr double kPeak = 0.3;

    /// `frames` stereo frames from the position `firstFrame` (counted at kSampleRate from the start),
    /// scaled by `volume` (0…1).
    static QByteArray render(qint64 firstFrame, int frames, double volume);
};

} // namespace wp
