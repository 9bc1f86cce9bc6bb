#include "recording_client.h"

#include <QMetaMethod>

namespace wp::test {

QList<QPointer<RecordingClient>> &RecordingClient::instances()
{
    static QList<QPointer<RecordingClient>> list;
    return list;
}

std::shared_ptr<void> RecordingClient::install()
{
    instances().clear();
    CVClient::setFactory([] {
        auto client = std::make_unique<RecordingClient>();
        instances().append(client.get());
        return std::unique_ptr<CVClient>(std::move(client));
    });
    return std::shared_ptr<void>(nullptr, [](void *) { CVClient::setFactory({}); });
}

void RecordingClient::setParameters(const QVariantMap &params)
{
    calls << QStringLiteral("setParameters");
    parameters << params;
}

CVApiServer RecordingClient::getServerEnvironment() const
{
    return CVApiServer(serverHost);
}

void RecordingClient::joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                                  CVClientDelegate *d)
{
    calls << QStringLiteral("joinMeeting");
    joinData = data;
    joinConfig = config;
    delegate = d;
    chatFollowedAtJoin = isSignalConnected(QMetaMethod::fromSignal(&CVClient::didRecieveNewChatMessage));
    joinFollowedAtJoin = isSignalConnected(QMetaMethod::fromSignal(&CVClient::didLocalUserJoinedMeeting))
        && isSignalConnected(QMetaMethod::fromSignal(&CVClient::didLocalUserFailedToJoinMeeting));
}

void RecordingClient::leaveMeeting(CVUserLeftReason)
{
    calls << QStringLiteral("leaveMeeting");
}

void RecordingClient::addChatDelegate(CVChatClientDelegate *d, const QUuid &identifier)
{
    calls << QStringLiteral("addChatDelegate");
    chatDelegate = d;
    chatIdentifier = identifier;
}

void RecordingClient::muteLocalAudio(bool isMute)
{
    calls << QStringLiteral("muteLocalAudio");
    audioMutes << isMute;
}

void RecordingClient::muteLocalVideo(bool isMute)
{
    calls << QStringLiteral("muteLocalVideo");
    videoMutes << isMute;
}

void RecordingClient::switchCamera()
{
    calls << QStringLiteral("switchCamera");
}

void RecordingClient::setRemoteUsersPlaybackVolumeLevel(float newLevel)
{
    calls << QStringLiteral("setRemoteUsersPlaybackVolumeLevel");
    playbackVolumes << newLevel;
}

void RecordingClient::subscribeParticipantAudio(const QString &uid)
{
    calls << QStringLiteral("subscribeParticipantAudio");
    subscribedAudio << uid;
}

void RecordingClient::subscribeParticipantVideo(const QString &uid)
{
    calls << QStringLiteral("subscribeParticipantVideo");
    subscribedVideo << uid;
}

void RecordingClient::sendReactionType(const QString &type)
{
    calls << QStringLiteral("sendReactionType");
    reactions << type;
}

void RecordingClient::sendPlaybackMessage(const PartyPlaybackMessage &message, const QString &toUserId)
{
    calls << QStringLiteral("sendPlaybackMessage");
    sentPlayback.append({message, toUserId});
}

void RecordingClient::getMainChatThread(ThreadCompletion completion)
{
    calls << QStringLiteral("getMainChatThread");
    threadCompletion = std::move(completion);
}

void RecordingClient::getChatThreadMessages(const QString &threadId, MessagesCompletion completion)
{
    calls << QStringLiteral("getChatThreadMessages");
    requestedThreadId = threadId;
    messagesCompletion = std::move(completion);
}

void RecordingClient::sendChatTextMessage(const QString &message, MessageCompletion completion)
{
    calls << QStringLiteral("sendChatTextMessage");
    sentTexts << message;
    messageCompletions << std::move(completion);
}

void RecordingClient::sendAttachmentMessage(const QString &messageText, const QString &fileID,
                                            const QString &fileName, const QString &fileSize,
                                            const QString &fileURL, MessageCompletion completion)
{
    calls << QStringLiteral("sendAttachmentMessage");
    sentAttachments << QStringList{messageText, fileID, fileName, fileSize, fileURL};
    messageCompletions << std::move(completion);
}

CVMeeting meetingWith(const QList<CVMeetingUserRef> &participants)
{
    CVMeeting meeting;
    meeting.meetingId = QStringLiteral("room-1");
    meeting.allParticipants = participants;
    meeting.localParticipant = participants.isEmpty() ? CVMeetingUserRef() : participants.first();
    return meeting;
}

CVMeetingUserRef makeUser(const QString &id, const QString &name, const QString &guestId)
{
    return CVMeetingUserRef::create(id, name.isEmpty() ? id : name, guestId.isEmpty() ? QStringLiteral("g-") + id : guestId);
}

} // namespace wp::test
