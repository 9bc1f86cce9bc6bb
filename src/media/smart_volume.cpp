#include "smart_volume.h"

#include <algorithm>
#include <cmath>

namespace wp {

namespace {

/// The share of a ramp of length `span` that `elapsed` covers; a ramp of no length is over at once.
double rampShare(std::chrono::milliseconds elapsed, std::chrono::milliseconds span)
{
    if (span <= std::chrono::milliseconds::zero())
        return 1.0;
    return double(elapsed.count()) / double(span.count());
}

/// A gain within 0…1; no number counts as not lowered.
float boundedGain(float gain)
{
    return std::isnan(gain) ? 1.0f : std::clamp(gain, 0.0f, 1.0f);
}

} // namespace

bool isFriendSpeaking(const QString &loudestUserUid, const QString &localUserId)
{
    return !loudestUserUid.isEmpty() && loudestUserUid != localUserId;
}

float SmartVolume::step(bool friendSpeaking, std::chrono::milliseconds elapsed)
{
    elapsed = std::max(elapsed, std::chrono::milliseconds::zero());
    if (!m_settings.enabled) {
        friendSpeaking = false;
        m_holdLeft = {};
    }
    if (friendSpeaking) {
        m_holdLeft = m_settings.hold;
        m_depth += rampShare(elapsed, m_settings.attack);
    } else {
        // The hold is spent first; only the rest of the interval releases.
        const auto held = std::min(m_holdLeft, elapsed);
        m_holdLeft -= held;
        m_depth -= rampShare(elapsed - held, m_settings.release);
    }
    m_depth = std::clamp(m_depth, 0.0, 1.0);
    return gain();
}

float SmartVolume::gain() const
{
    const float ducked = boundedGain(m_settings.duckedGain);
    if (m_depth <= 0.0)
        return 1.0f;
    if (m_depth >= 1.0)
        return ducked;
    const double floorDb = std::max(20.0 * std::log10(double(ducked)), PartyConfiguration::kSmartVolumeRampFloorDb);
    return float(std::pow(10.0, m_depth * floorDb / 20.0));
}

void SmartVolume::reset()
{
    m_depth = 0.0;
    m_holdLeft = {};
}

SmartVolume::Settings smartVolumeSettings(bool enabled, int duckingPercent)
{
    SmartVolume::Settings settings;
    settings.enabled = enabled;
    settings.duckedGain = float(std::clamp(duckingPercent, 0, 100)) / 100.0f;
    return settings;
}

float requestedMediaPlayerLevel(float ceiling, float gain)
{
    const float level = ceiling * gain;
    return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}

} // namespace wp
