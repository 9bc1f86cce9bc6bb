#include "party_roster.h"

#include "media/roster_rules.h"
#include "platform/log.h"

namespace wp {

namespace {
const QString kRosterArea = QStringLiteral("Roster");
} // namespace

PartyRoster::PartyRoster(QObject *parent)
    : ObservableObject(parent), m_participants(new ParticipantModel(this))
{
    m_participants->setLocalUserId(m_localUser->id());
    // Only the number of tiles moves them; a mute or a rename leaves the grid alone.
    connect(m_participants, &ParticipantModel::countChanged, this, &PartyRoster::videoGridChanged);
}

void PartyRoster::listenTo(CVClient *client)
{
    m_client = client;
    connect(client, &CVClient::didRemoteUserJoinedMeeting, this, &PartyRoster::didRemoteUserJoinedMeeting);
    connect(client, &CVClient::didRemoteUserLeftMeeting, this, &PartyRoster::didRemoteUserLeftMeeting);
    connect(client, &CVClient::didRemoteUserMicStatusUpdated, this, &PartyRoster::didParticipantStatusUpdated);
    connect(client, &CVClient::didRemoteUserVideoStatusUpdated, this, &PartyRoster::didParticipantStatusUpdated);
    connect(client, &CVClient::didMeetingDataRefreshed, this, &PartyRoster::didParticipantStatusUpdated);
    connect(client, &CVClient::didLoudestSpeakerUpdated, this, &PartyRoster::didLoudestSpeakerUpdated);
    connect(client, &CVClient::didLocalSpeakerVolumeChanges, this, &PartyRoster::didLocalSpeakerVolumeChanges);
    connect(client, &CVClient::didNetworkConnectedStateUpdated, this,
            [this](const CVMeeting &, bool connected) { didNetworkConnectedStateUpdated(connected); });
    connect(client, &CVClient::didLocalUserMicStatusUpdated, this, [this](const CVMeeting &meeting, bool muted) {
        didLocalUserStatusUpdated(meeting, QStringLiteral("Microphone"));
        localMicrophoneChanged(muted);
    });
    connect(client, &CVClient::didLocalUserVideoStatusUpdated, this,
            [this](const CVMeeting &meeting, bool) { didLocalUserStatusUpdated(meeting, QStringLiteral("Camera")); });
}

void PartyRoster::didLocalUserStatusUpdated(const CVMeeting &meeting, const QString &what)
{
    if (meeting.localParticipant)
        setLocalUser(meeting.localParticipant);
    else
        logLine(kRosterArea, QStringLiteral("%1 status without a local participant; local user kept").arg(what));
    setAllUsers(meeting.allParticipants);
}

void PartyRoster::setScreenSize(const QSizeF &size)
{
    if (size == m_screenSize)
        return;
    m_screenSize = size;
    emit videoGridChanged();
}

VideoGridLayout PartyRoster::videoGrid() const
{
    return layOutVideoGrid(MultiUsersViewModel(m_participants->rowUsers(), m_screenSize), m_screenSize.width());
}

QString PartyRoster::tileNameLabel(const QString &displayName, bool isLocal) const
{
    return wp::tileNameLabel(displayName, isLocal);
}

void PartyRoster::setLocalUser(const CVMeetingUserRef &value)
{
    emit objectWillChange();
    m_localUser = value;
    m_participants->setLocalUserId(value ? value->id() : QString());
    emit localUserChanged();
}

void PartyRoster::setAllUsers(const QList<CVMeetingUserRef> &value)
{
    // Every event republishes the meeting's list; the model turns it into row-level changes.
    emit objectWillChange();
    m_participants->setParticipants(value);
    emit allUsersChanged();
}

void PartyRoster::didRemoteUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user)
{
    setAllUsers(meeting.allParticipants);
    if (!user) {
        logLine(kRosterArea, QStringLiteral("Remote join without a participant; nothing to subscribe"));
        return;
    }
    const QString uid = user->id();
    // Each subscription checks the client again: the first call may have replaced or dropped it.
    if (CVClient *client = m_client)
        client->subscribeParticipantAudio(uid);
    if (CVClient *client = m_client)
        client->subscribeParticipantVideo(uid);
}

void PartyRoster::didRemoteUserLeftMeeting(const CVMeeting &meeting)
{
    setAllUsers(meeting.allParticipants);
}

void PartyRoster::didParticipantStatusUpdated(const CVMeeting &meeting)
{
    setAllUsers(meeting.allParticipants);
}

void PartyRoster::didLoudestSpeakerUpdated(const CVMeeting &meeting)
{
    // The meeting's flags decide, not the participant passed with the event; steady speech by the
    // same participant must not redraw anything.
    const QString loudest = loudestParticipantId(meeting.allParticipants);
    if (loudest == m_loudestUserUid)
        return;
    setLoudestUserUid(loudest);
    setAllUsers(meeting.allParticipants);
}

void PartyRoster::didLocalSpeakerVolumeChanges(const CVMeeting &meeting, int volume)
{
    // Most samples are dropped here, before the meeting is looked at.
    if (!isSpeechSample(m_showSpeakingOnMuteView, volume))
        return;
    if (!meeting.localParticipant) {
        logLine(kRosterArea, QStringLiteral("Volume sample without a local participant; ignored"));
        return;
    }
    const auto hint = speakingOnMuteAfterSample(m_showSpeakingOnMuteView, volume,
                                                meeting.localParticipant->audioTrack().isMuted, m_isUserSpeakingOnMute);
    if (hint)
        setIsUserSpeakingOnMute(*hint);
}

void PartyRoster::didNetworkConnectedStateUpdated(bool connected)
{
    if (const auto state = networkStateAfterReport(m_showNoInternetView, connected, m_isConnectedToNetwork))
        setIsConnectedToNetwork(*state);
}

void PartyRoster::localMicrophoneChanged(bool muted)
{
    if (!muted && m_isUserSpeakingOnMute)
        setIsUserSpeakingOnMute(false);
}

} // namespace wp
