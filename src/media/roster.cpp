#include "media/roster_rules.h"
#include "platform/log.h"
#include "session/kt_watch_party_view_model.h"

namespace wp {

namespace {
const QString kRosterArea = QStringLiteral("Roster");
} // namespace

// The roster is always the meeting's own list, republished as a new assignment so that tiles re-read
// per-participant state (loudest flag, track mutes) even when the list itself is unchanged.

void KTWatchPartyViewModel::didRemoteUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user)
{
    setAllUsers(meeting.allParticipants);
    if (!user) {
        logLine(kRosterArea, QStringLiteral("Remote join without a participant; nothing to subscribe"));
        return;
    }
    const QString uid = user->id();
    // Each subscription checks the client again: the first call may have replaced or dropped it.
    if (auto *client = corvaneClient())
        client->subscribeParticipantAudio(uid);
    if (auto *client = corvaneClient())
        client->subscribeParticipantVideo(uid);
}

void KTWatchPartyViewModel::didRemoteUserLeftMeeting(const CVMeeting &meeting, const CVMeetingUserRef &,
                                                     CVUserLeftReason)
{
    setAllUsers(meeting.allParticipants);
}

void KTWatchPartyViewModel::didRemoteUserMicStatusUpdated(const CVMeeting &meeting, const CVMeetingUserRef &, bool)
{
    setAllUsers(meeting.allParticipants);
}

void KTWatchPartyViewModel::didRemoteUserVideoStatusUpdated(const CVMeeting &meeting, const CVMeetingUserRef &, bool)
{
    setAllUsers(meeting.allParticipants);
}

void KTWatchPartyViewModel::didMeetingDataRefreshed(const CVMeeting &meeting, CVMeetingRefreshReason)
{
    setAllUsers(meeting.allParticipants);
}

void KTWatchPartyViewModel::didLocalUserMicStatusUpdated(const CVMeeting &meeting, bool muted)
{
    if (meeting.localParticipant)
        setLocalUser(meeting.localParticipant);
    else
        logLine(kRosterArea, QStringLiteral("Microphone status without a local participant; local user kept"));
    setIsLocalUserMicMuted(muted);
    setAllUsers(meeting.allParticipants);
    if (!muted && m_isUserSpeakingOnMute)
        setIsUserSpeakingOnMute(false);
    sendMicAnalyticEvent(!muted);
}

void KTWatchPartyViewModel::didLocalUserVideoStatusUpdated(const CVMeeting &meeting, bool muted)
{
    if (meeting.localParticipant)
        setLocalUser(meeting.localParticipant);
    else
        logLine(kRosterArea, QStringLiteral("Camera status without a local participant; local user kept"));
    setIsLocalUserVideoMuted(muted);
    setAllUsers(meeting.allParticipants);
    sendVideoAnalyticEvent(!muted);
}

void KTWatchPartyViewModel::didLoudestSpeakerUpdated(const CVMeeting &meeting, const CVMeetingUserRef &)
{
    // The meeting's flags decide, not the participant passed with the event; steady speech by the
    // same participant must not redraw anything.
    const QString loudest = loudestParticipantId(meeting.allParticipants);
    if (loudest == m_loudestUserUid)
        return;
    setLoudestUserUid(loudest);
    setAllUsers(meeting.allParticipants);
}

void KTWatchPartyViewModel::didLocalSpeakerVolumeChanges(const CVMeeting &meeting, int volume, bool)
{
    // Most samples are dropped here, before the meeting is looked at.
    if (!m_showSpeakingOnMuteView || volume <= kSpeechVolumeThreshold)
        return;
    if (!meeting.localParticipant) {
        logLine(kRosterArea, QStringLiteral("Volume sample without a local participant; ignored"));
        return;
    }
    const auto hint = speakingOnMuteAfterSample(m_showSpeakingOnMuteView, volume,
                                                meeting.localParticipant->audioTrack().isMuted,
                                                m_isUserSpeakingOnMute);
    if (hint)
        setIsUserSpeakingOnMute(*hint);
}

void KTWatchPartyViewModel::didNetworkConnectedStateUpdated(const CVMeeting &, bool connected)
{
    if (const auto state = networkStateAfterReport(m_showNoInternetView, connected, m_isConnectedToNetwork))
        setIsConnectedToNetwork(*state);
}

} // namespace wp
