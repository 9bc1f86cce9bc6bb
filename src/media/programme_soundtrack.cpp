#include "programme_soundtrack.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace wp {

namespace {

// Four chords, two seconds each (frequencies in Hz); each voice of a chord slightly apart on the two
// channels, so that the mix is stereo.
constexpr std::array<std::array<double, 3>, 4> kChords{{
    {220.00, 277.18, 329.63}, // A major
    {196.00, 246.94, 293.66}, // G major
    {174.61, 220.00, 261.63}, // F major
    {164.81, 207.65, 246.94}, // E major
}};
constexpr qint64 kChordFrames = 2 * ProgrammeSoundtrack::kSampleRate;
constexpr qint64 kPulseFrames = ProgrammeSoundtrack::kSampleRate / 2; // two beats a second

} // namespace

QByteArray ProgrammeSoundtrack::render(qint64 firstFrame, int frames, double volume)
{
    QByteArray pcm(qsizetype(std::max(frames, 0)) * kChannels * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    const double gain = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0) * kPeak * 32767.0;
    for (int i = 0; i < frames; ++i) {
        const qint64 frame = std::max<qint64>(firstFrame, 0) + i;
        const auto &chord = kChords[size_t((frame / kChordFrames) % qint64(kChords.size()))];
        const double t = double(frame) / kSampleRate;
        // The pulse swells and fades with each beat, never silent, so a listener hears a programme.
        const double beat = double(frame % kPulseFrames) / kPulseFrames;
        const double envelope = 0.55 + 0.45 * std::exp(-6.0 * beat);
        double left = 0, right = 0;
        for (size_t v = 0; v < chord.size(); ++v) {
            left += std::sin(2 * std::numbers::pi * chord[v] * t);
            right += std::sin(2 * std::numbers::pi * chord[v] * 1.003 * t + double(v));
        }
        out[2 * i] = qint16(std::lround(gain * envelope * left / double(chord.size())));
        out[2 * i + 1] = qint16(std::lround(gain * envelope * right / double(chord.size())));
    }
    return pcm;
}

} // namespace wp
