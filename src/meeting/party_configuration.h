#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace wp {

/// The party's configuration as the meeting platform announces it (the user info of
/// "cv_client_get_config_notification"), with every key's default and the module's fixed thresholds
/// written once. Reading is loose in one documented way: a value counts only when it already has the
/// expected kind (see readBoolean, readInteger, readText); anything else takes the key's default.
struct PartyConfiguration {
    // Keys of the announcement.
    /// The terms page's address (text).
    static inline const QString kTermsConditionUrlKey = QStringLiteral("termsConditionUrl");
    /// GIF messages are offered (Boolean).
    static inline const QString kIsGifEnabledKey = QStringLiteral("isGIFEnabled");
    /// Parties a guest may join before a login is asked for (integer).
    static inline const QString kGuestPartyJoiningLimitKey = QStringLiteral("guestPartyJoiningLimit");
    /// Analytics events go to the host (Boolean).
    static inline const QString kMixPanelEventsEnabledKey = QStringLiteral("mixPanelEventsEnabled");
    /// A lost connection is shown (Boolean).
    static inline const QString kShowNoInternetViewKey = QStringLiteral("showNoInternetView");
    /// Speaking with the microphone off raises a hint (Boolean).
    static inline const QString kShowSpeakingOnMuteViewKey = QStringLiteral("showSpeakingOnMuteView");
    /// Text overrides (a dictionary of texts, see PartyStrings).
    static inline const QString kAppStringsKey = QStringLiteral("appstrings");
    /// Where the reaction animations are fetched from (text).
    static inline const QString kReactionsBaseUrlKey = QStringLiteral("reactionsbaseurl");
    /// How many reactions the picker offers (integer).
    static inline const QString kReactionsCountKey = QStringLiteral("reactionsCount");
    /// Every participant's play, pause and seek lead the party's player (otherwise the owner's only).
    static inline const QString kEveryoneLeadsPlaybackKey = QStringLiteral("everyoneLeadsPlayback");
    /// The programme is lowered while a friend speaks.
    static inline const QString kSmartVolumeEnabledKey = QStringLiteral("smartVolumeEnabled");
    /// The programme's level while a friend speaks, in percent of the media slider (0…100).
    static inline const QString kSmartVolumeDuckingPercentKey = QStringLiteral("smartVolumeDuckingPercent");

    // Fixed thresholds and capacities.
    /// Parties a guest may join before being asked to log in, unless configured otherwise.
    static constexpr int kDefaultGuestPartyJoiningLimit = 4;
    /// Local microphone levels above this count as speech; quieter samples are background noise.
    static constexpr int kSpeechVolumeThreshold = 20;
    /// A keyboard that leaves this many points or fewer on screen counts as hidden.
    static constexpr double kHiddenKeyboardHeight = 100;
    /// People in one party, the local user included.
    static constexpr int kPartyCapacity = 8;
    /// Levels in force when no party runs.
    ///@{
    static constexpr float kDefaultPartyVolume = 0.25f;
    static constexpr float kDefaultMediaPlayerVolume = 1.0f;
    ///@}

    // Smart volume: the programme lowered under a friend's voice.
    /// 30 % (about -10 dB) leaves a voice clear over dialogue and music while the programme still carries.
    static constexpr int kDefaultSmartVolumeDuckingPercent = 30;
    /// Fast enough that a friend's first word is not drowned, slow enough not to click.
    static constexpr std::chrono::milliseconds kSmartVolumeAttack{150};
    /// Longer than the pauses between words, so the programme does not pump within a sentence.
    static constexpr std::chrono::milliseconds kSmartVolumeHold{600};
    /// The programme comes back gently rather than jumping in over the friend's last word.
    static constexpr std::chrono::milliseconds kSmartVolumeRelease{1500};
    /// Ramps run in decibels down to here; a programme lowered to nothing fades to this, then goes silent.
    static constexpr double kSmartVolumeRampFloorDb = -60.0;
    /// How often a ramp moves: the attack takes five steps, smooth to the ear and cheap for the host.
    static constexpr std::chrono::milliseconds kSmartVolumeTick{30};
    /// Smaller changes of the level asked of the host are not heard; skipping them spares its callback.
    static constexpr float kSmartVolumeLevelStep = 0.01f;

    // Values, each with its default.
    /// The values of the keys above (kTermsConditionUrlKey, kIsGifEnabledKey, …, kReactionsCountKey),
    /// each with its default: no terms page, no GIFs, 4 guest parties, no analytics, the no-network and
    /// speaking-on-mute views shown, only the owner leads, smart volume on at 30 %, no text overrides,
    /// no reactions.
    ///@{
    std::optional<QUrl> termsConditionURL;
    bool isGifEnabled = false;
    int guestPartyJoiningLimit = kDefaultGuestPartyJoiningLimit;
    bool mixpanelEventsEnabled = false;
    bool showNoInternetView = true;
    bool showSpeakingOnMuteView = true;
    bool everyoneLeadsPlayback = false;
    bool smartVolumeEnabled = true;
    int smartVolumeDuckingPercent = kDefaultSmartVolumeDuckingPercent; ///< 0…100
    QVariantMap appStrings; ///< text overrides, key → text
    QString reactionsBaseUrl;
    int reactionsCount = 0;
    ///@}

    /// Reads every key on its own; a missing key, a value of the wrong kind or out of range gives the
    /// default (a wrong value is logged, never the value itself). Nothing is merged with an earlier configuration.
    static PartyConfiguration fromUserInfo(const QVariantMap &userInfo);
    /// The announcement that `fromUserInfo` reads back as this configuration.
    QVariantMap toUserInfo() const;

    /// Field by field.
    bool operator==(const PartyConfiguration &) const = default;
};

/// A real Boolean; numbers and texts ("true", "1") are not Booleans.
std::optional<bool> readBoolean(const QVariant &value);
/// An integral number that fits an int, also a double without fraction (JSON readers hand numbers
/// over as doubles); texts, Booleans, fractions and out-of-range values are none.
std::optional<int> readInteger(const QVariant &value);
/// A text only.
std::optional<QString> readText(const QVariant &value);
/// An absolute http(s) address with a host; anything else (other schemes included) is no link.
std::optional<QUrl> readWebAddress(const QString &text);

} // namespace wp
