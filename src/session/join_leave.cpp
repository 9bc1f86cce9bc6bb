#include "session/party_session.h"

#include "platform/log.h"
#include "platform/settings.h"
#include "session/analytics.h"
#include "session/persisted_keys.h"
#include "session/watch_party.h"

#include <QPointer>

namespace wp {

void PartySession::validateDataAndStartMeetingProcess()
{
    // Only refreshes the name's error state; a reset start proceeds with any name.
    validateUserDisplayName();

    if (m_isUserTavuGuest && m_guestAccessCounts >= m_configuration->guestUserAccessLimit()) {
        m_host->requestLogin();
        return;
    }

    QPointer<PartySession> weak(this);
    checkMicCameraPermission([weak](bool granted) {
        if (!weak)
            return;
        if (!granted) {
            weak->setCurrentOverlayScreen(OverlayScreen::micCameraError);
            return;
        }
        weak->setCurrentOverlayScreen(OverlayScreen::none);
        weak->setCurrentScreen(PartyCurrentScreen::joining);
        if (weak->joiningCase() == PartyJoinCase::startParty)
            weak->m_host->requestJwtToken();
        else
            weak->joinMeeting();
    });
}

void PartySession::checkMicCameraPermission(std::function<void(bool)> completion)
{
    setCurrentOverlayScreen(OverlayScreen::micCameraPermissionInfo);
    QPointer<PartySession> weak(this);
    MediaControls::getAudioVideoAuthorization(
        [weak, completion = std::move(completion)](bool camera, bool mic, bool cameraPrompted) {
            const bool granted = camera && mic;
            if (cameraPrompted && weak)
                weak->report(PartyAnalyticEvent::cameraMicPermission,
                             {{QStringLiteral("permissionSatus"),
                               granted ? QStringLiteral("whileUsingApp") : QStringLiteral("Deny")}});
            if (completion)
                completion(granted);
        });
}

void PartySession::joinMeeting()
{
    const CVJoinMeetingData data{m_meetingID, m_meetingPIN, m_currentUserName};
    const CVJoinMeetingConfig config{CVUserRole::speaker, true, true};

    // Every join gets a fresh client.
    replaceClient();
    m_corvaneClient->setParameters({{rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")}});
    m_corvaneClient->setParameters({{rawValue(CVClientConstants::maxParticipantsLimit), 8}});
    m_corvaneClient->setParameters({{QStringLiteral("cv_leave_chat_thread_on_leave"), true}});
    for (const QVariantMap &params : std::as_const(m_customParameters))
        m_corvaneClient->setParameters(params);
    // The creator's client joins as the party's owner; nobody else is given the secret.
    if (!m_partyOwnerSecret.isEmpty())
        m_corvaneClient->setParameters({{kPartyOwnerSecretParameter, m_partyOwnerSecret}});
    m_corvaneClient->joinMeeting(data, config, nullptr);
    m_partyJoinStartTime = QDateTime::currentDateTimeUtc();
}

void PartySession::leaveMeeting(bool isForce)
{
    if (m_corvaneClient)
        m_corvaneClient->leaveMeeting(CVUserLeftReason::leaveMeeting);
    if (!isForce) {
        reportInParty(PartyAnalyticEvent::leaveParty);
    }
}

void PartySession::didLocalUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user)
{
    // A client that reports no user still gets a usable local participant rather than a crash.
    CVMeetingUserRef joined = user ? user : meeting.localParticipant;
    if (!joined) {
        logLine(QStringLiteral("WatchParty"), QStringLiteral("Joined event without a local participant"));
        joined = CVMeetingUserRef::create();
    }

    setHasUserJoinedMeeting(true);
    setPartyJoinError(PartyJoinError::noError);
    setCurrentScreen(PartyCurrentScreen::live);
    m_media->setIsLocalUserMicMuted(joined->audioTrack().isMuted);
    m_media->setIsLocalUserVideoMuted(joined->videoTrack().isMuted);
    m_roster->setLocalUser(joined);
    m_roster->setAllUsers(meeting.allParticipants);
    m_chat->setCurrentUserGuestIDS(m_chat->currentUserGuestIDS() + QStringList{joined->getUserGuestID()});
    m_chat->getChatMessages();
    m_chat->getPartyGIFs();
    PersistedSettings::setValue(kCurrentUserNameKey, joined->displayName());
    if (m_isUserTavuGuest) {
        setGuestAccessCounts(m_guestAccessCounts + 1);
        PersistedSettings::setValue(kGuestAccessCountKey, m_guestAccessCounts);
    }
    report(PartyAnalyticEvent::videoPageLoad,
           {{QStringLiteral("videoPageLoadTime"),
             double(m_partyJoinStartTime.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0}});
    reportInParty(joinedEvent(m_joiningCase));
}

void PartySession::didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error)
{
    if (error.kind() == CVMeetingJoinError::Kind::failedToJoinCall || error.kind() == CVMeetingJoinError::Kind::other)
        logPlain(error.text());
    setPartyJoinError(partyJoinErrorFor(error));
    setCurrentScreen(PartyCurrentScreen::nameInput);
    if (m_partyJoinError == PartyJoinError::partyExpired)
        reportInParty(PartyAnalyticEvent::linkExpired);
    else if (m_partyJoinError == PartyJoinError::participantLimit)
        reportInParty(PartyAnalyticEvent::partyFull);
}

void PartySession::didLocalUserLeftMeeting()
{
    m_roster->setAllUsers({});
    setCurrentOverlayScreen(OverlayScreen::none);
    setPartyJoinError(PartyJoinError::noError);
    setCurrentScreen(PartyCurrentScreen::nameInput);
    if (!m_isForcePartyExit)
        setJoiningCase(joiningCaseAfterLeaving(m_joiningCase));
    setIsForcePartyExit(false);
    m_chat->setUnreadMessageCount(0);
    m_media->setCurrentPartyVolume(PartyConfiguration::kDefaultPartyVolume);
    // A copy: the completion may start another forced leave, which replaces the stored one.
    if (const auto completion = m_forceExitPartyCompletion)
        completion(true);
    m_roster->setIsUserSpeakingOnMute(false);
    report(PartyAnalyticEvent::exitParty);
    m_media->restoreMediaPlayerVolume();
}

} // namespace wp
