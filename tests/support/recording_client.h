#pragma once

#include "meeting/cv_client.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace wp::test {

/// A meeting client that only records what it was asked; tests answer in its place.
class RecordingClient : public CVClient
{
    Q_OBJECT
public:
    /// Every client built while a factory is installed, oldest first (entries become null when deleted).
    static QList<QPointer<RecordingClient>> &instances();
    /// Makes CVClient::create() build RecordingClients for the lifetime of the returned guard.
    static std::shared_ptr<void> install();
    static RecordingClient *latest() { return instances().isEmpty() ? nullptr : instances().last().data(); }

    QStringList calls; ///< operation names in call order
    QList<QVariantMap> parameters;
    std::optional<CVJoinMeetingData> joinData;
    std::optional<CVJoinMeetingConfig> joinConfig;
    CVClientDelegate *delegate = nullptr;
    /// Whether something followed the chat messages and the join's outcome when joinMeeting() was called.
    bool chatFollowedAtJoin = false;
    bool joinFollowedAtJoin = false;
    CVChatClientDelegate *chatDelegate = nullptr;
    QUuid chatIdentifier;
    QList<bool> audioMutes, videoMutes;
    QList<float> playbackVolumes;
    QStringList subscribedAudio, subscribedVideo, reactions;
    QStringList sentTexts;
    /// Playback messages sent, with the participant each was sent to (empty: the party).
    QList<QPair<PartyPlaybackMessage, QString>> sentPlayback;
    QList<QStringList> sentAttachments; ///< messageText, fileID, fileName, fileSize, fileURL
    ThreadCompletion threadCompletion;
    MessagesCompletion messagesCompletion;
    QString requestedThreadId;
    QList<MessageCompletion> messageCompletions;
    QString serverHost = QStringLiteral("127.0.0.1");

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
    void sendPlaybackMessage(const PartyPlaybackMessage &message, const QString &toUserId) override;
    void getMainChatThread(ThreadCompletion completion) override;
    void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) override;
    void sendChatTextMessage(const QString &message, MessageCompletion completion) override;
    void sendAttachmentMessage(const QString &messageText, const QString &fileID, const QString &fileName,
                               const QString &fileSize, const QString &fileURL,
                               MessageCompletion completion) override;
};

/// A meeting snapshot with the given participants; the first one is the local participant.
CVMeeting meetingWith(const QList<CVMeetingUserRef> &participants);
CVMeetingUserRef makeUser(const QString &id, const QString &name = {}, const QString &guestId = {});

} // namespace wp::test
