#pragma once

#include "cv_chat.h"
#include "cv_meeting.h"
#include "cv_types.h"
#include "party_data_message.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace wp {

class ProgrammeSound;

/// Events of the meeting room, for a receiver that prefers overriding members to connecting to the
/// client's signals of the same names. Every event has a default that does nothing.
class CVClientDelegate
{
public:
    virtual ~CVClientDelegate() = default;

    /// The local user is in the meeting; `meeting` lists everybody present, the local user included.
    virtual void didLocalUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) {}
    /// The join asked for ended without a meeting.
    virtual void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &) {}
    /// The local user is out of the meeting: after leaveMeeting(), or because the meeting or connection ended.
    virtual void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason) {}
    /// Another participant arrived (also once for each one already present when the local user joined).
    virtual void didRemoteUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) {}
    /// Another participant left; `meeting` no longer lists them.
    virtual void didRemoteUserLeftMeeting(const CVMeeting &, const CVMeetingUserRef &, CVUserLeftReason) {}
    /// Another participant's microphone went off (`isMuted`) or on.
    virtual void didRemoteUserMicStatusUpdated(const CVMeeting &, const CVMeetingUserRef &, bool /*isMuted*/) {}
    /// Another participant's camera went off (`isMuted`) or on.
    virtual void didRemoteUserVideoStatusUpdated(const CVMeeting &, const CVMeetingUserRef &, bool /*isMuted*/) {}
    /// The local user's microphone went off (`muted`) or on, as asked with CVClient::muteLocalAudio().
    virtual void didLocalUserMicStatusUpdated(const CVMeeting &, bool /*muted*/) {}
    /// The local user's camera went off (`muted`) or on, as asked with CVClient::muteLocalVideo().
    virtual void didLocalUserVideoStatusUpdated(const CVMeeting &, bool /*muted*/) {}
    /// Another participant speaks loudest now, or nobody does (`user` null); CVMeetingUser::isLoudest() tells the same.
    virtual void didLoudestSpeakerUpdated(const CVMeeting &, const CVMeetingUserRef & /*user*/) {}
    /// A sample of the local microphone's level (0 to 100); `localUserSpeaking` when it counts as speech.
    virtual void didLocalSpeakerVolumeChanges(const CVMeeting &, int /*volume*/, bool /*localUserSpeaking*/) {}
    /// The meeting's participants or their state changed in a way no other event names.
    virtual void didMeetingDataRefreshed(const CVMeeting &, CVMeetingRefreshReason) {}
    /// The connection to the meeting service was lost (`connected` false) or is back.
    virtual void didNetworkConnectedStateUpdated(const CVMeeting &, bool /*connected*/) {}
    /// Another participant sent a reaction; `reactionsType` is the sender's text, a reaction number for this module.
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
    /// A message arrived in the meeting's chat, from another participant or a joined/left record.
    virtual void didRecieveNewChatMessage(const CVChatMessage &) {}
    /// A message addressed to the local user alone; no client of this module sends one.
    virtual void didRecievePrivateChatMessage(const CVChatMessage &) {}
    /// The chat history should be read again; no client of this module sends it.
    virtual void didChatMessagesRefreshed() {}
};

/// The meeting client: joins a room and carries its media, chat and reactions.
/// Events and completions arrive later on the main thread, never inside the call that caused them.
class CVClient : public QObject
{
    Q_OBJECT

public:
    /// The main chat thread, or the error that prevented it.
    using ThreadCompletion = std::function<void(std::optional<CVChatThread>, std::optional<CVApiRequestError>)>;
    /// A thread's history, or the error that prevented it.
    using MessagesCompletion =
        std::function<void(std::optional<CVThreadChatMessages>, std::optional<CVApiRequestError>)>;
    /// The message as the meeting recorded it, or the error that prevented sending it.
    using MessageCompletion = std::function<void(std::optional<CVChatMessage>, std::optional<CVApiRequestError>)>;
    /// Builds a new client each time it is called.
    using Factory = std::function<std::unique_ptr<CVClient>()>;

    /// A client that joins nothing until joinMeeting().
    explicit CVClient(QObject *parent = nullptr) : QObject(parent) {}

    /// Builds the current implementation (the in-process meeting unless a factory was installed).
    static std::unique_ptr<CVClient> create();
    /// Replaces the process-wide factory; an empty factory restores the default.
    static void setFactory(Factory factory);

    /// Adds `params` to those set so far (a key given again takes the new value). With `getConfigOnLoad`
    /// true the client announces the configuration; see CVClientConstants and each client for the keys.
    virtual void setParameters(const QVariantMap &params) = 0;
    /// The party service's host, from the `apiServerHost` parameter (default "127.0.0.1").
    virtual CVApiServer getServerEnvironment() const = 0;
    /// Joins the room of `data`. The outcome and every later event of the room are this client's signals;
    /// `delegate`, when given, receives them too (see routeEventsTo()).
    virtual void joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                             CVClientDelegate *delegate) = 0;
    /// Leaves the room; didLocalUserLeftMeeting() follows. Outside a room nothing is reported.
    virtual void leaveMeeting(CVUserLeftReason reason) = 0;
    /// Adds a receiver of the chat signals under `identifier` (the same identifier replaces the receiver; null
    /// removes it). A receiver that is a QObject is dropped when it is destroyed.
    virtual void addChatDelegate(CVChatClientDelegate *delegate, const QUuid &identifier);
    /// Turns the local microphone off (`isMute`) or on; the status event follows.
    virtual void muteLocalAudio(bool isMute) = 0;
    /// Turns the local camera off (`isMute`) or on; the status event follows.
    virtual void muteLocalVideo(bool isMute) = 0;
    /// Changes to the other camera (front or back) where there is one.
    virtual void switchCamera() = 0;
    /// The volume of every other participant's sound, 0 to 1.
    virtual void setRemoteUsersPlaybackVolumeLevel(float newLevel) = 0;
    /// Starts receiving the sound of the participant `uid` (CVMeetingUser::id()).
    virtual void subscribeParticipantAudio(const QString &uid) = 0;
    /// Starts receiving the picture of the participant `uid` (CVMeetingUser::id()).
    virtual void subscribeParticipantVideo(const QString &uid) = 0;
    /// Sends a reaction to the other participants (their clients emit didRecieveReaction()).
    virtual void sendReactionType(const QString &type) = 0;
    /// Sends a playback message to the party's other participants, or to the participant `toUserId`
    /// alone (CVMeetingUser::id()) when given. The party's owner (a client given the party's owner
    /// secret) sends to the whole party as the owner, so that the others receive it attested. Outside a meeting, to someone not in it, or for a message
    /// that cannot travel (PartyPlaybackMessage::fits()), it is logged and dropped.
    virtual void sendPlaybackMessage(const PartyPlaybackMessage &message, const QString &toUserId = {}) = 0;
    /// The host's programme sound, for a client that plays the party's sound: it takes the sound
    /// (ProgrammeSound::setPlayer) while it can play it and hands it back when it cannot. Null: none.
    /// A client without sound leaves it with the host.
    virtual void setProgrammeSound(ProgrammeSound * /*programme*/) {}
    /// Looks up the meeting's main chat thread.
    virtual void getMainChatThread(ThreadCompletion completion) = 0;
    /// Reads the history of the thread `threadId`.
    virtual void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) = 0;
    /// Sends a text to the chat; the completion gets the recorded message.
    virtual void sendChatTextMessage(const QString &message, MessageCompletion completion) = 0;
    /// Sends a message with one attached file (a GIF: see CVChatMessageAttachment for the fields).
    virtual void sendAttachmentMessage(const QString &messageText, const QString &fileID, const QString &fileName,
                                       const QString &fileSize, const QString &fileURL,
                                       MessageCompletion completion) = 0;

signals:
    // The events of the room, emitted on the main thread in the order they happened, never inside the
    // call that caused them.
    /// As CVClientDelegate::didLocalUserJoinedMeeting().
    void didLocalUserJoinedMeeting(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user);
    /// As CVClientDelegate::didLocalUserFailedToJoinMeeting().
    void didLocalUserFailedToJoinMeeting(const wp::CVMeetingJoinError &error);
    /// As CVClientDelegate::didLocalUserLeftMeeting().
    void didLocalUserLeftMeeting(const wp::CVMeeting &meeting, wp::CVUserLeftReason reason);
    /// As CVClientDelegate::didRemoteUserJoinedMeeting().
    void didRemoteUserJoinedMeeting(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user);
    /// As CVClientDelegate::didRemoteUserLeftMeeting().
    void didRemoteUserLeftMeeting(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user,
                                  wp::CVUserLeftReason reason);
    /// As CVClientDelegate::didRemoteUserMicStatusUpdated().
    void didRemoteUserMicStatusUpdated(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user, bool isMuted);
    /// As CVClientDelegate::didRemoteUserVideoStatusUpdated().
    void didRemoteUserVideoStatusUpdated(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user, bool isMuted);
    /// As CVClientDelegate::didLocalUserMicStatusUpdated().
    void didLocalUserMicStatusUpdated(const wp::CVMeeting &meeting, bool muted);
    /// As CVClientDelegate::didLocalUserVideoStatusUpdated().
    void didLocalUserVideoStatusUpdated(const wp::CVMeeting &meeting, bool muted);
    /// As CVClientDelegate::didLoudestSpeakerUpdated().
    void didLoudestSpeakerUpdated(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user);
    /// As CVClientDelegate::didLocalSpeakerVolumeChanges().
    void didLocalSpeakerVolumeChanges(const wp::CVMeeting &meeting, int volume, bool localUserSpeaking);
    /// As CVClientDelegate::didMeetingDataRefreshed().
    void didMeetingDataRefreshed(const wp::CVMeeting &meeting, wp::CVMeetingRefreshReason reason);
    /// As CVClientDelegate::didNetworkConnectedStateUpdated().
    void didNetworkConnectedStateUpdated(const wp::CVMeeting &meeting, bool connected);
    /// As CVClientDelegate::didRecieveReaction().
    void didRecieveReaction(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &user,
                            const QString &reactionsType);
    /// A playback message from another participant. `sender` is who sent it as the meeting knows the
    /// participant, whatever the message says; a message the client could not read is never delivered.
    /// `attested` when the meeting vouches that the party's owner sent it to the whole party (it came
    /// with the owner secret, see kPartyOwnerSecretParameter): the client decides it from how the
    /// message travelled, never from what it says.
    void didReceivePlaybackMessage(const wp::CVMeeting &meeting, const wp::CVMeetingUserRef &sender,
                                   const wp::PartyPlaybackMessage &message, bool attested);
    // The chat's events, as the CVChatClientDelegate members of the same names.
    /// As CVChatClientDelegate::didRecieveNewChatMessage().
    void didRecieveNewChatMessage(const wp::CVChatMessage &message);
    /// As CVChatClientDelegate::didRecievePrivateChatMessage().
    void didRecievePrivateChatMessage(const wp::CVChatMessage &message);
    /// As CVChatClientDelegate::didChatMessagesRefreshed().
    void didChatMessagesRefreshed();

protected:
    /// Hands every room signal to `delegate` as well, in place of the one given before (null: to none).
    /// A delegate that is a QObject is dropped when it is destroyed; any other must outlive the client.
    /// Every client calls this from joinMeeting().
    void routeEventsTo(CVClientDelegate *delegate);

private:
    QList<QMetaObject::Connection> m_delegateConnections;
    QHash<QUuid, QList<QMetaObject::Connection>> m_chatConnections;
};

/// Deletes a client once control returns to the event loop, so that a client may be released
/// from inside one of its own callbacks.
struct CVClientDeleter {
    /// Schedules `client` for deletion; null is ignored.
    void operator()(CVClient *client) const
    {
        if (client)
            client->deleteLater();
    }
};
/// Owns a meeting client and deletes it safely (see CVClientDeleter).
using CVClientPtr = std::unique_ptr<CVClient, CVClientDeleter>;

} // namespace wp
