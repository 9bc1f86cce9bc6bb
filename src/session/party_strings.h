#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace wp {

/// The module's user-visible texts; each one can be replaced by the configuration ("appstrings").
class PartyStrings
{
    Q_GADGET
    Q_PROPERTY(QString startPartyPrimaryMessage MEMBER startPartyPrimaryMessage CONSTANT)
    Q_PROPERTY(QString joinPartyPrimaryMessage MEMBER joinPartyPrimaryMessage CONSTANT)
    Q_PROPERTY(QString rejoinSelfPartyPrimaryMessage MEMBER rejoinSelfPartyPrimaryMessage CONSTANT)
    Q_PROPERTY(QString rejoinOthersPartyPrimaryMessage MEMBER rejoinOthersPartyPrimaryMessage CONSTANT)
    Q_PROPERTY(QString startJoinPartySecondaryMessage MEMBER startJoinPartySecondaryMessage CONSTANT)
    Q_PROPERTY(QString rejoinSelfPartySecondaryMessage MEMBER rejoinSelfPartySecondaryMessage CONSTANT)
    Q_PROPERTY(QString rejoinOthersPartySecondaryMessage MEMBER rejoinOthersPartySecondaryMessage CONSTANT)
    Q_PROPERTY(QString confirmInputNameLabel MEMBER confirmInputNameLabel CONSTANT)
    Q_PROPERTY(QString enterYourNameLabel MEMBER enterYourNameLabel CONSTANT)
    Q_PROPERTY(QString startNewPartyLabel MEMBER startNewPartyLabel CONSTANT)
    Q_PROPERTY(QString termsConditionLabel MEMBER termsConditionLabel CONSTANT)
    Q_PROPERTY(QString confirmNameLabel MEMBER confirmNameLabel CONSTANT)
    Q_PROPERTY(QString yourNameLabel MEMBER yourNameLabel CONSTANT)
    Q_PROPERTY(QString startPartyButtonLabel MEMBER startPartyButtonLabel CONSTANT)
    Q_PROPERTY(QString joinPartyButtonLabel MEMBER joinPartyButtonLabel CONSTANT)
    Q_PROPERTY(QString rejoinPartyButtonLabel MEMBER rejoinPartyButtonLabel CONSTANT)
    Q_PROPERTY(QString nameFieldRequiredError MEMBER nameFieldRequiredError CONSTANT)
    Q_PROPERTY(QString nameFieldSpecialCharError MEMBER nameFieldSpecialCharError CONSTANT)
    Q_PROPERTY(QString nameFieldMinTwoCharError MEMBER nameFieldMinTwoCharError CONSTANT)
    Q_PROPERTY(QString nameFieldMaxTwoSpacesError MEMBER nameFieldMaxTwoSpacesError CONSTANT)
    Q_PROPERTY(QString nameFieldCharLimitError MEMBER nameFieldCharLimitError CONSTANT)
    Q_PROPERTY(QString someThingWentWrongError MEMBER someThingWentWrongError CONSTANT)
    Q_PROPERTY(QString pleaseTryAgainError MEMBER pleaseTryAgainError CONSTANT)
    Q_PROPERTY(QString partyLinkExpiredError MEMBER partyLinkExpiredError CONSTANT)
    Q_PROPERTY(QString partyLinkExpiredSecondaryError MEMBER partyLinkExpiredSecondaryError CONSTANT)
    Q_PROPERTY(QString partyFullError MEMBER partyFullError CONSTANT)
    Q_PROPERTY(QString partyFullSecondaryError MEMBER partyFullSecondaryError CONSTANT)
    Q_PROPERTY(QString startingPartyLabel MEMBER startingPartyLabel CONSTANT)
    Q_PROPERTY(QString joiningPartyLabel MEMBER joiningPartyLabel CONSTANT)
    Q_PROPERTY(QString leavePartyPrimaryMessage MEMBER leavePartyPrimaryMessage CONSTANT)
    Q_PROPERTY(QString leavePartySecondaryMessage MEMBER leavePartySecondaryMessage CONSTANT)
    Q_PROPERTY(QString leavePartyButtonLabel MEMBER leavePartyButtonLabel CONSTANT)
    Q_PROPERTY(QString menuLabel MEMBER menuLabel CONSTANT)
    Q_PROPERTY(QString settingsLabel MEMBER settingsLabel CONSTANT)
    Q_PROPERTY(QString mediaVolumeLabel MEMBER mediaVolumeLabel CONSTANT)
    Q_PROPERTY(QString partyVolumeLabel MEMBER partyVolumeLabel CONSTANT)
    Q_PROPERTY(QString participantsLabel MEMBER participantsLabel CONSTANT)
    Q_PROPERTY(QString addParticipantsLabel MEMBER addParticipantsLabel CONSTANT)
    Q_PROPERTY(QString addParticipantsMessage MEMBER addParticipantsMessage CONSTANT)
    Q_PROPERTY(QString partyFullMessage MEMBER partyFullMessage CONSTANT)
    Q_PROPERTY(QString gifsLabel MEMBER gifsLabel CONSTANT)
    Q_PROPERTY(QString searchGifsLabel MEMBER searchGifsLabel CONSTANT)
    Q_PROPERTY(QString searchingGifsLabel MEMBER searchingGifsLabel CONSTANT)
    Q_PROPERTY(QString searchLabel MEMBER searchLabel CONSTANT)
    Q_PROPERTY(QString cancel MEMBER cancel CONSTANT)
    Q_PROPERTY(QString youLabel MEMBER youLabel CONSTANT)
    Q_PROPERTY(QString chatLabel MEMBER chatLabel CONSTANT)
    Q_PROPERTY(QString messageLabel MEMBER messageLabel CONSTANT)
    Q_PROPERTY(QString shareInviteHeaderLabel MEMBER shareInviteHeaderLabel CONSTANT)
    Q_PROPERTY(QString shareInviteSecondaryLabel MEMBER shareInviteSecondaryLabel CONSTANT)
    Q_PROPERTY(QString shareInviteButtonLabel MEMBER shareInviteButtonLabel CONSTANT)
    Q_PROPERTY(QString youJoinPartyLabel MEMBER youJoinPartyLabel CONSTANT)
    Q_PROPERTY(QString userJoinPartyLabel MEMBER userJoinPartyLabel CONSTANT)
    Q_PROPERTY(QString youLeftPartyLabel MEMBER youLeftPartyLabel CONSTANT)
    Q_PROPERTY(QString userLeftPartyLabel MEMBER userLeftPartyLabel CONSTANT)
    Q_PROPERTY(QString micCameraPermissionHeaderLabel MEMBER micCameraPermissionHeaderLabel CONSTANT)
    Q_PROPERTY(QString micCameraPermissionMessageLabel MEMBER micCameraPermissionMessageLabel CONSTANT)
    Q_PROPERTY(QString micCameraPermissionErrorLabel MEMBER micCameraPermissionErrorLabel CONSTANT)
    Q_PROPERTY(QString partyLimitExceedPrimaryError MEMBER partyLimitExceedPrimaryError CONSTANT)
    Q_PROPERTY(QString partyLimitExceedSecondaryError MEMBER partyLimitExceedSecondaryError CONSTANT)
    Q_PROPERTY(QString speakingOnMutePrimaryLabel MEMBER speakingOnMutePrimaryLabel CONSTANT)
    Q_PROPERTY(QString speakingOnMuteSecondaryLabel MEMBER speakingOnMuteSecondaryLabel CONSTANT)
    Q_PROPERTY(QString noInternetPrimaryLabel MEMBER noInternetPrimaryLabel CONSTANT)
    Q_PROPERTY(QString noInternetSecondaryLabel MEMBER noInternetSecondaryLabel CONSTANT)
    Q_PROPERTY(QString leavingPartyLabel MEMBER leavingPartyLabel CONSTANT)

public:
    /// Every text from `data` when its key is present (a text), otherwise the built-in default.
    explicit PartyStrings(const QVariantMap &data = {});

    /// The configuration key of every text, in declaration order, with its default.
    struct Entry {
        const char *property; ///< the member and QML property name
        const char *key; ///< the key in the configuration's "appstrings"
        const char *defaultText; ///< the built-in text (UTF-8)
    };
    /// All entries, one per text in declaration order; `count` (optional) receives how many.
    static const Entry *entries(int *count);

    /// Every text equal.
    bool operator==(const PartyStrings &) const = default;

    /// A user-visible text, named after where it shows; entries() gives its configuration key and default.
    /// It may hold "%@" placeholders, filled with fillTemplate().
    ///@{
    QString startPartyPrimaryMessage;
    QString joinPartyPrimaryMessage;
    QString rejoinSelfPartyPrimaryMessage;
    QString rejoinOthersPartyPrimaryMessage;
    QString startJoinPartySecondaryMessage;
    QString rejoinSelfPartySecondaryMessage;
    QString rejoinOthersPartySecondaryMessage;
    QString confirmInputNameLabel;
    QString enterYourNameLabel;
    QString startNewPartyLabel;
    QString termsConditionLabel;
    QString confirmNameLabel;
    QString yourNameLabel;
    QString startPartyButtonLabel;
    QString joinPartyButtonLabel;
    QString rejoinPartyButtonLabel;
    QString nameFieldRequiredError;
    QString nameFieldSpecialCharError;
    QString nameFieldMinTwoCharError;
    QString nameFieldMaxTwoSpacesError;
    QString nameFieldCharLimitError;
    QString someThingWentWrongError;
    QString pleaseTryAgainError;
    QString partyLinkExpiredError;
    QString partyLinkExpiredSecondaryError;
    QString partyFullError;
    QString partyFullSecondaryError;
    QString startingPartyLabel;
    QString joiningPartyLabel;
    QString leavePartyPrimaryMessage;
    QString leavePartySecondaryMessage;
    QString leavePartyButtonLabel;
    QString menuLabel;
    QString settingsLabel;
    QString mediaVolumeLabel;
    QString partyVolumeLabel;
    QString participantsLabel;
    QString addParticipantsLabel;
    QString addParticipantsMessage;
    QString partyFullMessage;
    QString gifsLabel;
    QString searchGifsLabel;
    QString searchingGifsLabel;
    QString searchLabel;
    QString cancel;
    QString youLabel;
    QString chatLabel;
    QString messageLabel;
    QString shareInviteHeaderLabel;
    QString shareInviteSecondaryLabel;
    QString shareInviteButtonLabel;
    QString youJoinPartyLabel;
    QString userJoinPartyLabel;
    QString youLeftPartyLabel;
    QString userLeftPartyLabel;
    QString micCameraPermissionHeaderLabel;
    QString micCameraPermissionMessageLabel;
    QString micCameraPermissionErrorLabel;
    QString partyLimitExceedPrimaryError;
    QString partyLimitExceedSecondaryError;
    QString speakingOnMutePrimaryLabel;
    QString speakingOnMuteSecondaryLabel;
    QString noInternetPrimaryLabel;
    QString noInternetSecondaryLabel;
    QString leavingPartyLabel;
    ///@}
};

/// Fills each "%@" of `text` with the next value, left to right; placeholders beyond the values show nothing.
QString fillTemplate(const QString &text, const QStringList &values);

} // namespace wp

Q_DECLARE_METATYPE(wp::PartyStrings)
