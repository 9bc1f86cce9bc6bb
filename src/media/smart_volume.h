#pragma once

#include "meeting/party_configuration.h"

#include <chrono>

namespace wp {

/// Whether a friend speaks: somebody is the loudest and it is not the local user.
bool isFriendSpeaking(const QString &loudestUserUid, const QString &localUserId);

/// The programme lowered under a friend's voice: a gain (1 = the slider's level, down to the ducked
/// gain) that falls over the attack while a friend speaks, stays down for the hold after the last
/// speech, then rises over the release. Ramps are even in decibels, as the ear hears them. Time only
/// passes through step(), so the rule runs on any clock.
class SmartVolume
{
public:
    struct Settings {
        bool enabled = true;
        float duckedGain = PartyConfiguration::kDefaultSmartVolumeDuckingPercent / 100.0f;
        std::chrono::milliseconds attack = PartyConfiguration::kSmartVolumeAttack;
        std::chrono::milliseconds hold = PartyConfiguration::kSmartVolumeHold;
        std::chrono::milliseconds release = PartyConfiguration::kSmartVolumeRelease;

        bool operator==(const Settings &) const = default;
    };

    SmartVolume() = default;
    explicit SmartVolume(const Settings &settings) : m_settings(settings) {}

    const Settings &settings() const { return m_settings; }
    /// Takes effect from the next step; a disabled rule releases what it had lowered, without a hold.
    void setSettings(const Settings &settings) { m_settings = settings; }

    /// Advances by `elapsed` (negative counts as none) with a friend speaking throughout or not;
    /// returns the gain after it.
    float step(bool friendSpeaking, std::chrono::milliseconds elapsed);
    float gain() const;
    /// Back at the slider's level (a hold left over from speech too short to lower anything is moot).
    bool isReleased() const { return m_depth <= 0.0; }
    bool isFullyLowered() const { return m_depth >= 1.0; }
    /// Back to the slider's level at once, forgetting any speech.
    void reset();

private:
    Settings m_settings;
    double m_depth = 0.0; ///< 0 = not lowered, 1 = down to the ducked gain
    std::chrono::milliseconds m_holdLeft{0};
};

/// The settings a party's configuration asks for; a percentage outside 0…100 is brought inside.
SmartVolume::Settings smartVolumeSettings(bool enabled, int duckingPercent);

/// The level asked of the host's player: the slider's level (the ceiling) times the gain, within 0…1;
/// a level that is no number asks for silence rather than full volume.
float requestedMediaPlayerLevel(float ceiling, float gain);

} // namespace wp
