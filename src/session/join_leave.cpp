#include "session/kt_watch_party_view_model.h"

#include "platform/log.h"
#include "platform/settings.h"
#include "session/analytics.h"
#include "session/persisted_keys.h"
#include "session/watch_party.h"

#include <QPointer>

namespace wp {

void KTWatchPartyViewModel::validateDataAndStartMeetingProcess()
{
    // Only refreshes the name's error state; a reset start proceeds with any name.
    validateUserDisplayName();

    if (m_isUserTavuGuest && m_guestAccessCounts >= m_guestUserAccessLimit) {
        NotificationCenter::defaultCenter().post(rawValue(KTWatchPartyNotificationName::loginRequest));
        return;
    }

    QPointer<KTWatchPartyViewModel> weak(this);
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
            NotificationCenter::defaultCenter().post(rawValue(KTWatchPartyNotificationName::requestForJwtToken));
        else
            weak->joinMeeting();
    });
}

void KTWatchPartyViewModel::joinMeeting()
{
    const CVJoinMeetingData data{m_meetingID, m_meetingPIN, m_currentUserName};
    const CVJoinMeetingConfig config{CVUserRole::speaker, true, true};

    // Every join gets a fresh client.
    m_corvaneClient.reset();
    m_corvaneClient = CVClientPtr(CVClient::create().release());
    m_corvaneClient->setParameters({{rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")}});
    m_corvaneClient->setParameters({{rawValue(CVClientConstants::maxParticipantsLimit), 8}});
    m_corvaneClient->setParameters({{QStringLiteral("cv_leave_chat_thread_on_leave"), true}});
    for (const QVariantMap &params : std::as_const(m_customParameters))
        m_corvaneClient->setParameters(params);
    // Chat events must find their receiver from the first moment in the room.
    m_corvaneClient->addChatDelegate(this, m_identifier);
    m_corvaneClient->joinMeeting(data, config, this);
    m_partyJoinStartTime = QDateTime::currentDateTimeUtc();
}

void KTWatchPartyViewModel::leaveMeeting(bool isForce)
{
    if (m_corvaneClient)
        m_corvaneClient->leaveMeeting(CVUserLeftReason::leaveMeeting);
    if (!isForce) {
        sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyLeave/watchPartyCancel"),
                                             {{QStringLiteral("partyID"), m_meetingID}}));
    }
}

void KTWatchPartyViewModel::didLocalUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user)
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
    setIsLocalUserMicMuted(joined->audioTrack().isMuted);
    setIsLocalUserVideoMuted(joined->videoTrack().isMuted);
    setLocalUser(joined);
    setAllUsers(meeting.allParticipants);
    setCurrentUserGuestIDS(m_currentUserGuestIDS + QStringList{joined->getUserGuestID()});
    getChatMessages();
    getPartyGIFs();
    PersistedSettings::setValue(kCurrentUserNameKey, joined->displayName());
    if (m_isUserTavuGuest) {
        setGuestAccessCounts(m_guestAccessCounts + 1);
        PersistedSettings::setValue(kGuestAccessCountKey, m_guestAccessCounts);
    }
    sendPartyStartLoadTimeAnalyticEvent();
    switch (m_joiningCase) {
    case PartyJoinCase::startParty:
        sendPartyCreatedAndJoinedAnalyticEvent();
        break;
    case PartyJoinCase::joinParty:
        sendPartyJoinedAnalyticEvent();
        break;
    case PartyJoinCase::rejoinSelfParty:
    case PartyJoinCase::rejoinOthersParty:
        sendPartyRejoinedAnalyticEvent();
        break;
    }
}

void KTWatchPartyViewModel::didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error)
{
    if (error.kind() == CVMeetingJoinError::Kind::failedToJoinCall || error.kind() == CVMeetingJoinError::Kind::other)
        logPlain(error.text());
    setPartyJoinError(partyJoinErrorFor(error));
    setCurrentScreen(PartyCurrentScreen::nameInput);
    if (m_partyJoinError == PartyJoinError::partyExpired)
        sendPartyExpiredAnalyticEvent();
    else if (m_partyJoinError == PartyJoinError::participantLimit)
        sendPartyFullErrorAnalyticEvent();
}

void KTWatchPartyViewModel::didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason)
{
    setAllUsers({});
    setCurrentOverlayScreen(OverlayScreen::none);
    setPartyJoinError(PartyJoinError::noError);
    setCurrentScreen(PartyCurrentScreen::nameInput);
    if (!m_isForcePartyExit)
        setJoiningCase(joiningCaseAfterLeaving(m_joiningCase));
    setIsForcePartyExit(false);
    setUnreadMessageCount(0);
    setCurrentPartyVolume(0.25f);
    // A copy: the completion may start another forced leave, which replaces the stored one.
    if (const auto completion = m_forceExitPartyCompletion)
        completion(true);
    setIsUserSpeakingOnMute(false);
    sendExitPartyAnalyticEvent();
    setCurrentMediaPlayerVolume(1.0f);
    sendMediaPlayerVolumeNotification(1.0f, false);
}

} // namespace wp
