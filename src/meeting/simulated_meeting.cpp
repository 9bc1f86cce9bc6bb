#include "simulated_meeting.h"

namespace wp {

SimulatedMeetingClient::SimulatedMeetingClient(QObject *parent) : CVClient(parent) {}
void SimulatedMeetingClient::setParameters(const QVariantMap &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        m_params.insert(it.key(), it.value());
}
CVApiServer SimulatedMeetingClient::getServerEnvironment() const
{
    return CVApiServer(QStringLiteral("127.0.0.1"));
}
void SimulatedMeetingClient::joinMeeting(const CVJoinMeetingData &, const CVJoinMeetingConfig &, CVClientDelegate *) {}
void SimulatedMeetingClient::leaveMeeting(CVUserLeftReason) {}
void SimulatedMeetingClient::addChatDelegate(CVChatClientDelegate *, const QUuid &) {}
void SimulatedMeetingClient::muteLocalAudio(bool) {}
void SimulatedMeetingClient::muteLocalVideo(bool) {}
void SimulatedMeetingClient::switchCamera() {}
void SimulatedMeetingClient::setRemoteUsersPlaybackVolumeLevel(float) {}
void SimulatedMeetingClient::subscribeParticipantAudio(const QString &) {}
void SimulatedMeetingClient::subscribeParticipantVideo(const QString &) {}
void SimulatedMeetingClient::sendReactionType(const QString &) {}
void SimulatedMeetingClient::getMainChatThread(ThreadCompletion) {}
void SimulatedMeetingClient::getChatThreadMessages(const QString &, MessagesCompletion) {}
void SimulatedMeetingClient::sendChatTextMessage(const QString &, MessageCompletion) {}
void SimulatedMeetingClient::sendAttachmentMessage(const QString &, const QString &, const QString &, const QString &,
                                                   const QString &, MessageCompletion)
{
}

} // namespace wp
