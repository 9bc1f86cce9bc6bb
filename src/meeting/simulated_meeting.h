#pragma once

#include "cv_client.h"

namespace wp {

/// The in-process meeting client (placeholder until the room registry lands).
class SimulatedMeetingClient : public CVClient
{
    Q_OBJECT
public:
    explicit SimulatedMeetingClient(QObject *parent = nullptr);

    void setParameters(const QVariantMap &params) override;
    CVApiServer getServerEnvironment() const override;
    void joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                     CVClientDelegate *delegate) override;
    void leaveMeeting(CVUserLeftReason reason) override;
    void addChatDelegate(CVChatClientDelegate *delegate, const QUuid &identifier) override;
    void muteLocalAudio(bool isMute) override;
    void muteLocalVideo(bool isMute) override;
    void switchCamera() override;
    void setRemoteUsersPlaybackVolumeLevel(float newLevel) override;
    void subscribeParticipantAudio(const QString &uid) override;
    void subscribeParticipantVideo(const QString &uid) override;
    void sendReactionType(const QString &type) override;
    void getMainChatThread(ThreadCompletion completion) override;
    void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) override;
    void sendChatTextMessage(const QString &message, MessageCompletion completion) override;
    void sendAttachmentMessage(const QString &messageText, const QString &fileID, const QString &fileName,
                               const QString &fileSize, const QString &fileURL,
                               MessageCompletion completion) override;

private:
    QVariantMap m_params;
};

} // namespace wp
