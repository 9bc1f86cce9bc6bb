#include "screen_texts.h"

#include "meeting/party_configuration.h"

namespace wp {

QString ownerFirstName(const QString &partyOwnerName)
{
    return partyOwnerName.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
}

QString homePrimaryMessage(const PartyStrings &strings, PartyJoinCase joiningCase, const QString &partyOwnerName)
{
    switch (joiningCase) {
    case PartyJoinCase::startParty:
        return strings.startPartyPrimaryMessage;
    case PartyJoinCase::joinParty:
        return fillTemplate(strings.joinPartyPrimaryMessage, {ownerFirstName(partyOwnerName)});
    case PartyJoinCase::rejoinSelfParty:
        return strings.rejoinSelfPartyPrimaryMessage;
    case PartyJoinCase::rejoinOthersParty:
        return strings.rejoinOthersPartyPrimaryMessage;
    }
    return {};
}

QString homeSecondaryMessage(const PartyStrings &strings, PartyJoinCase joiningCase, const QString &partyOwnerName)
{
    switch (joiningCase) {
    case PartyJoinCase::startParty:
    case PartyJoinCase::joinParty:
        return strings.startJoinPartySecondaryMessage;
    case PartyJoinCase::rejoinSelfParty:
        return strings.rejoinSelfPartySecondaryMessage;
    case PartyJoinCase::rejoinOthersParty:
        return fillTemplate(strings.rejoinOthersPartySecondaryMessage,
                            {ownerFirstName(partyOwnerName), QStringLiteral("\n")});
    }
    return {};
}

QString homeNameHelperLabelText(const PartyStrings &strings, PartyJoinCase joiningCase)
{
    const bool rejoin = joiningCase == PartyJoinCase::rejoinSelfParty || joiningCase == PartyJoinCase::rejoinOthersParty;
    return rejoin ? strings.yourNameLabel : strings.confirmNameLabel;
}

QString homeStartButtonText(const PartyStrings &strings, PartyJoinCase joiningCase)
{
    switch (joiningCase) {
    case PartyJoinCase::startParty:
        return strings.startPartyButtonLabel;
    case PartyJoinCase::joinParty:
        return strings.joinPartyButtonLabel;
    case PartyJoinCase::rejoinSelfParty:
    case PartyJoinCase::rejoinOthersParty:
        return strings.rejoinPartyButtonLabel;
    }
    return {};
}

QStringList joinErrorMessage(const PartyStrings &strings, PartyJoinError error)
{
    switch (error) {
    case PartyJoinError::failedToJoin:
    case PartyJoinError::failedToCreate:
    case PartyJoinError::unknownError:
        return {strings.someThingWentWrongError, strings.pleaseTryAgainError};
    case PartyJoinError::participantLimit:
        return {strings.partyFullError, strings.partyFullSecondaryError};
    case PartyJoinError::partyExpired:
    case PartyJoinError::invalidData:
        return {strings.partyLinkExpiredError, strings.partyLinkExpiredSecondaryError};
    case PartyJoinError::partyLimitReached:
        return {strings.partyLimitExceedPrimaryError, strings.partyLimitExceedSecondaryError};
    case PartyJoinError::noError:
        break;
    }
    return {QString(), QString()};
}

QString participantInfoMessage(const PartyStrings &strings, int participantCount)
{
    return participantCount == PartyConfiguration::kPartyCapacity ? strings.partyFullMessage
                                                                   : strings.addParticipantsMessage;
}

QString menuSettingsTitle(const PartyStrings &strings)
{
    return strings.settingsLabel.toUpper();
}

QString participantCountText(int participantCount)
{
    return QStringLiteral("%1/%2").arg(participantCount).arg(PartyConfiguration::kPartyCapacity);
}

ChatTexts chatTexts(const PartyStrings &strings)
{
    return {strings.youLabel, strings.youJoinPartyLabel, strings.userJoinPartyLabel, strings.youLeftPartyLabel,
            strings.userLeftPartyLabel, strings.pleaseTryAgainError};
}

} // namespace wp
