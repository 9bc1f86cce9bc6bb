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
    /// How far and how fast the programme is lowered.
    struct Settings {
        /// Smart volume is on (configuration "smartVolumeEnabled").
        bool enabled = true;
        /// The programme's gain while a friend speaks, 0 to 1 (configuration "smartVolumeDuckingPercent" / 100).
        float duckedGain = PartyConfiguration::kDefaultSmartVolumeDuckingPercent / 100.0f;
        /// The time to fall from the slider's level to the ducked gain.
        std::chrono::milliseconds attack = PartyConfiguration::kSmartVolumeAttack;
        /// How long the programme stays down after the last speech.
        std::chrono::milliseconds hold = PartyConfiguration::kSmartVolumeHold;
        /// The time to rise back to the slider's level.
        std::chrono::milliseconds release = PartyConfiguration::kSmartVolumeRelease;

        /// Field by field.
        bool operator==(const Settings &) const = default;
    };

    /// Not lowered, with the default settings or `settings`.
    ///@{
    SmartVolume() = default;
    explicit SmartVolume(const Settings &settings) : m_settings(settings) {}
    ///@}

    /// The settings in use.
    const Settings &settings() const { return m_settings; }
    /// Takes effect from the next step; a disabled rule releases what it had lowered, without a hold.
    void setSettings(const Settings &settings) { m_settings = settings; }

    /// Advances by `elapsed` (negative counts as none) with a friend speaking throughout or not;
    /// returns the gain after it.
    float step(bool friendSpeaking, std::chrono::milliseconds elapsed);
    /// The gain now: 1 at the slider's level, down to the ducked gain.
    float gain() const;
    /// Back at the slider's level (a hold left over from speech too short to lower anything is moot).
    bool isReleased() const { return m_depth <= 0.0; }
    /// Down to the ducked gain.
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
