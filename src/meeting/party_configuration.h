#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace wp {

/// The party's configuration as the meeting platform announces it (the user info of
/// "cv_client_get_config_notification"), with every key's default and the module's fixed thresholds
/// written once. Reading is loose in one documented way: a value counts only when it already has the
/// expected kind (see readBoolean, readInteger, readText); anything else takes the key's default.
struct PartyConfiguration {
    // Keys of the announcement.
    static inline const QString kTermsConditionUrlKey = QStringLiteral("termsConditionUrl");
    static inline const QString kIsGifEnabledKey = QStringLiteral("isGIFEnabled");
    static inline const QString kGuestPartyJoiningLimitKey = QStringLiteral("guestPartyJoiningLimit");
    static inline const QString kMixPanelEventsEnabledKey = QStringLiteral("mixPanelEventsEnabled");
    static inline const QString kShowNoInternetViewKey = QStringLiteral("showNoInternetView");
    static inline const QString kShowSpeakingOnMuteViewKey = QStringLiteral("showSpeakingOnMuteView");
    static inline const QString kAppStringsKey = QStringLiteral("appstrings");
    static inline const QString kReactionsBaseUrlKey = QStringLiteral("reactionsbaseurl");
    static inline const QString kReactionsCountKey = QStringLiteral("reactionsCount");
    /// Every participant's play, pause and seek lead the party's player (otherwise the owner's only).
    static inline const QString kEveryoneLeadsPlaybackKey = QStringLiteral("everyoneLeadsPlayback");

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
    static constexpr float kDefaultPartyVolume = 0.25f;
    static constexpr float kDefaultMediaPlayerVolume = 1.0f;

    // Values, each with its default.
    std::optional<QUrl> termsConditionURL;
    bool isGifEnabled = false;
    int guestPartyJoiningLimit = kDefaultGuestPartyJoiningLimit;
    bool mixpanelEventsEnabled = false;
    bool showNoInternetView = true;
    bool showSpeakingOnMuteView = true;
    bool everyoneLeadsPlayback = false;
    QVariantMap appStrings; ///< text overrides, key → text
    QString reactionsBaseUrl;
    int reactionsCount = 0;

    /// Reads every key on its own; a missing key or a value of the wrong kind gives the default
    /// (a wrong kind is logged, never its value). Nothing is merged with an earlier configuration.
    static PartyConfiguration fromUserInfo(const QVariantMap &userInfo);
    /// The announcement that `fromUserInfo` reads back as this configuration.
    QVariantMap toUserInfo() const;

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
