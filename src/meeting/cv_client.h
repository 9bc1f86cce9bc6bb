#pragma once

#include "cv_chat.h"
#include "cv_meeting.h"
#include "cv_types.h"

#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace wp {

/// Events of the meeting room. Every event has a default that does nothing.
class CVClientDelegate
{
public:
    virtual ~CVClientDelegate() = default;

    virtual void didLocalUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) {}
    virtual void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &) {}
    virtual void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason) {}
    virtual void didRemoteUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) {}
    virtual void didRemoteUserLeftMeeting(const CVMeeting &, const CVMeetingUserRef &, CVUserLeftReason) {}
    virtual void didRemoteUserMicStatusUpdated(const CVMeeting &, const CVMeetingUserRef &, bool /*isMuted*/) {}
    virtual void didRemoteUserVideoStatusUpdated(const CVMeeting &, const CVMeetingUserRef &, bool /*isMuted*/) {}
    virtual void didLocalUserMicStatusUpdated(const CVMeeting &, bool /*muted*/) {}
    virtual void didLocalUserVideoStatusUpdated(const CVMeeting &, bool /*muted*/) {}
    /// `user` may be null.
    virtual void didLoudestSpeakerUpdated(const CVMeeting &, const CVMeetingUserRef & /*user*/) {}
    virtual void didLocalSpeakerVolumeChanges(const CVMeeting &, int /*volume*/, bool /*localUserSpeaking*/) {}
    virtual void didMeetingDataRefreshed(const CVMeeting &, CVMeetingRefreshReason) {}
    virtual void didNetworkConnectedStateUpdated(const CVMeeting &, bool /*connected*/) {}
    virtual void didRecieveReaction(const CVMeeting &, const CVMeetingUserRef & /*user*/,
                                    const QString & /*reactionsType*/)
    {
    }
};

/// Events of the meeting's chat.
class CVChatClientDelegate
{
public:
    virtual ~CVChatClientDelegate() = default;
    virtual void didRecieveNewChatMessage(const CVChatMessage &) {}
    virtual void didRecievePrivateChatMessage(const CVChatMessage &) {}
    virtual void didChatMessagesRefreshed() {}
};

/// The meeting client: joins a room and carries its media, chat and reactions.
/// Events and completions arrive later on the main thread, never inside the call that caused them.
class CVClient : public QObject
{
    Q_OBJECT

public:
    using ThreadCompletion = std::function<void(std::optional<CVChatThread>, std::optional<CVApiRequestError>)>;
    using MessagesCompletion =
        std::function<void(std::optional<CVThreadChatMessages>, std::optional<CVApiRequestError>)>;
    using MessageCompletion = std::function<void(std::optional<CVChatMessage>, std::optional<CVApiRequestError>)>;
    using Factory = std::function<std::unique_ptr<CVClient>()>;

    explicit CVClient(QObject *parent = nullptr) : QObject(parent) {}

    /// Builds the current implementation (the in-process meeting unless a factory was installed).
    static std::unique_ptr<CVClient> create();
    /// Replaces the process-wide factory; an empty factory restores the default.
    static void setFactory(Factory factory);

    virtual void setParameters(const QVariantMap &params) = 0;
    virtual CVApiServer getServerEnvironment() const = 0;
    virtual void joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                             CVClientDelegate *delegate) = 0;
    virtual void leaveMeeting(CVUserLeftReason reason) = 0;
    virtual void addChatDelegate(CVChatClientDelegate *delegate, const QUuid &identifier) = 0;
    virtual void muteLocalAudio(bool isMute) = 0;
    virtual void muteLocalVideo(bool isMute) = 0;
    virtual void switchCamera() = 0;
    virtual void setRemoteUsersPlaybackVolumeLevel(float newLevel) = 0;
    virtual void subscribeParticipantAudio(const QString &uid) = 0;
    virtual void subscribeParticipantVideo(const QString &uid) = 0;
    virtual void sendReactionType(const QString &type) = 0;
    virtual void getMainChatThread(ThreadCompletion completion) = 0;
    virtual void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) = 0;
    virtual void sendChatTextMessage(const QString &message, MessageCompletion completion) = 0;
    virtual void sendAttachmentMessage(const QString &messageText, const QString &fileID, const QString &fileName,
                                       const QString &fileSize, const QString &fileURL,
                                       MessageCompletion completion) = 0;
};

/// Deletes a client once control returns to the event loop, so that a client may be released
/// from inside one of its own callbacks.
struct CVClientDeleter {
    void operator()(CVClient *client) const
    {
        if (client)
            client->deleteLater();
    }
};
using CVClientPtr = std::unique_ptr<CVClient, CVClientDeleter>;

} // namespace wp
