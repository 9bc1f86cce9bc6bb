#include "session/party_session.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "session/analytics.h"
#include "session/persisted_keys.h"

namespace wp
{

void PartySession::setUserType(const KTPartyUserType &type)
{
    if (type.isGuest()) {
        setIsUserTavuGuest(true);
        setCurrentUserName(PersistedSettings::text(kCurrentUserNameKey).value_or(QString()));
    } else {
        setIsUserTavuGuest(false);
        setCurrentUserName(type.userName());
    }
}

void PartySession::setUserType(bool isGuestUser)
{
    setIsUserTavuGuest(isGuestUser);
    logLine(QStringLiteral("WatchParty"),
            QStringLiteral("Setting User Type ") +
                (isGuestUser ? QStringLiteral("Guest") : QStringLiteral("Loggined")));
}

void PartySession::setMeetingData(const QString &meetingID, const QString &meetingPIN,
                                           const QString &ownerName)
{
    // Another party's invitation: the owner secret of the party created before is not for it.
    if (meetingID != m_meetingID)
        m_partyOwnerSecret.clear();
    setMeetingID(meetingID);
    setMeetingPIN(meetingPIN);
    setPartyOwnerName(ownerName);
    if (!meetingID.isEmpty()) {
        setCurrentScreen(PartyCurrentScreen::nameInput);
        setJoiningCase(PartyJoinCase::joinParty);
    }
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Setting MeetingID ") + meetingID);
    // The PIN opens the room: only its length goes to the log.
    logLine(QStringLiteral("WatchParty"),
            QStringLiteral("Setting MeetingPIN [hidden, %1 characters]").arg(meetingPIN.size()));
}

void PartySession::setcustomParameters(const QVariantMap &params)
{
    // Kept for the life of the view model; handed to every new meeting client in this order.
    m_customParameters.append(params);
    m_chat->setHostParameters(m_customParameters);
}

void PartySession::forceLeaveCurrentWatchParty(std::function<void(bool)> completion)
{
    setForceExitPartyCompletion(completion);
    setIsForcePartyExit(true);
    leaveMeeting(true);
    resetData();
}

void PartySession::sendShareInvitationNotification(OverlayScreen screen)
{
    m_host->requestShareInvite();
    switch (screen) {
    case OverlayScreen::partyMenu:
        reportInParty(PartyAnalyticEvent::menuInviteShared);
        break;
    case OverlayScreen::chat:
        report(PartyAnalyticEvent::chatInviteShared);
        break;
    default:
        report(PartyAnalyticEvent::videoInviteShared);
        break;
    }
}

void PartySession::openAppSettings()
{
    // The platform layer reports no per-application settings page on desktop systems, and has no
    // opener for one; the request is logged and ends here.
    if (!canOpenAppSettings())
        logLine(QStringLiteral("WatchParty"),
                QStringLiteral("No application settings page on this platform"));
}

} // namespace wp
