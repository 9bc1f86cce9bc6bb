#pragma once

#include "meeting/cv_client.h"
#include "meeting/party_configuration.h"
#include "meeting/synthetic_camera.h"
#include "meeting/video_frame_source.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace wp {

class SimulatedMeetingClient;

/// What the simulated meeting knows about one participant of a room.
struct SimulatedParticipant {
    QString id;          ///< participant id (`CVMeetingUser::id()`)
    QString displayName; ///< the name it joined with
    QString guestId;     ///< `getUserGuestID()`, the `creatorId` of the participant's chat messages
    bool micMuted = false; ///< the microphone is off
    bool cameraOff = false; ///< the camera is off
    bool isLocal = false; ///< joined through a SimulatedMeetingClient of this process (not scripted)
    /// The participant's picture while the camera is on (a synthetic camera's frames); null while off.
    QPointer<VideoFrameSource> video;
};

/// The in-process meeting service: a process-wide registry of rooms, their chat threads and the
/// scripted remote participants. `SimulatedMeetingClient` (the default `CVClient`) joins these rooms.
///
/// Driving it from a test (main thread only):
/// \code
///   auto &meeting = SimulatedMeeting::instance();
///   meeting.clear();                                  // start from no rooms
///   meeting.createRoom("room-1", "1234");             // never expires
///   const QString ana = meeting.addRemoteParticipant("room-1", "Ana Lee");
///   // ... the view model joins "room-1" / "1234" through its client ...
///   meeting.setRemoteMicMuted("room-1", ana, true);   // clients get didRemoteUserMicStatusUpdated
///   meeting.sendRemoteChat("room-1", ana, "hi");      // clients get didRecieveNewChatMessage
///   meeting.setLoudestSpeaker("room-1", ana);         // clients get didLoudestSpeakerUpdated
/// \endcode
///
/// Rules of the simulation:
/// - Joins are decided when `joinMeeting()` is called, in this order: a failure set with
///   `failNextJoin()`; unknown room or wrong PIN → `invalidMeetingDetails`; expiry passed →
///   `meetingExpired`; as many participants as the joining client's limit
///   (`rawValue(CVClientConstants::maxParticipantsLimit)`, default 8) → `maxParticipantsLimit`.
///   Scripted participants count towards that limit but are never refused themselves.
/// - Every event and completion is queued on the main thread: nothing arrives inside the call that
///   caused it, and nothing reaches a client (or a QObject delegate) that has been deleted.
/// - A joining client first gets `didLocalUserJoinedMeeting` with everybody present in
///   `allParticipants`, then one `didRemoteUserJoinedMeeting` for each participant already in the
///   room, so that the receiver subscribes to their audio and video like to any later arrival.
/// - Several clients may be in one room: each is the local participant for itself and a remote
///   participant for the others. Chat messages, reactions, mute/camera changes, joins and leaves
///   reach the other clients as the matching events; the author of a chat message or reaction gets
///   no event for it (a sender learns of its message through the send completion).
/// - The chat history holds text, attachment and system messages (joined/left, with `addedUsers` or
///   `removedUsers` naming the participant's guest id and name), oldest first.
/// - Every participant whose camera is on, scripted or local, is filmed by a `SyntheticCamera`; the
///   clients hand its frame source out as `videoTrack().streamView` (the local user's own included).
///   Turning the camera off or leaving deletes that source; turning it on again starts a new one.
/// - A client deleted while in a room leaves it: the others get `didRemoteUserLeftMeeting` with
///   `connectionLost`. Removing a room ends it for its clients (`didLocalUserLeftMeeting`,
///   `meetingEnded`).
class SimulatedMeeting : public QObject
{
    Q_OBJECT

public:
    /// The one registry of the process (main thread only).
    static SimulatedMeeting &instance();

    /// Adds (or replaces the PIN, expiry and owner secret of) a room. A null expiry means it never
    /// expires. A client that joins with `ownerSecret` as its kPartyOwnerSecretParameter is the
    /// room's owner: what it sends to the whole room arrives attested. No owner secret: nobody is.
    void createRoom(const QString &id, const QString &pin, const QDateTime &expiresAt = {},
                    const QString &ownerSecret = {});
    /// Whether a room `id` exists (expired rooms too, until removed).
    bool hasRoom(const QString &id) const;
    /// Ends the room: its clients get `didLocalUserLeftMeeting` (`meetingEnded`); history is dropped.
    void removeRoom(const QString &id);
    /// Forgets every room and any pending `failNextJoin()` (tests start from here).
    void clear();
    /// The next join of any client fails with this error, whatever the room.
    void failNextJoin(const CVMeetingJoinError &error);

    /// Adds a scripted participant; returns its participant id, or an empty text for an unknown room.
    /// With the room's owner secret, the participant is the room's owner (see createRoom()).
    QString addRemoteParticipant(const QString &roomId, const QString &displayName, const QString &ownerSecret = {});
    /// The participant leaves: a scripted one with `leaveMeeting`, a client's own one as `removedByHost`.
    void removeRemoteParticipant(const QString &roomId, const QString &participantId);
    /// Turns the participant's microphone off (`muted`) or on; every client in the room hears of it.
    void setRemoteMicMuted(const QString &roomId, const QString &participantId, bool muted);
    /// Turns the participant's camera off or on; on, a new synthetic camera films it.
    void setRemoteCameraOff(const QString &roomId, const QString &participantId, bool off);
    /// Marks one participant as loudest (or nobody for an empty id) and tells every client.
    void setLoudestSpeaker(const QString &roomId, const QString &participantId);
    /// A text message from the participant, kept in the room's history.
    void sendRemoteChat(const QString &roomId, const QString &participantId, const QString &text);
    /// A GIF message from a scripted participant: the attachment as a client would send it.
    void sendRemoteAttachment(const QString &roomId, const QString &participantId, const QString &caption,
                              const CVChatMessageAttachment &attachment);
    /// A reaction from the participant (`type`: a reaction number as text).
    void sendRemoteReaction(const QString &roomId, const QString &participantId, const QString &type);
    /// A playback message from the participant to the room's others, or to `toId` alone; a client
    /// receives it as didReceivePlaybackMessage(), a scripted participant through scriptedPlaybackReceived().
    void sendRemotePlayback(const QString &roomId, const QString &participantId, const PartyPlaybackMessage &message,
                            const QString &toId = {});
    /// A microphone level sample (0 to 100; above 20 counts as speaking) for every client in the room.
    void sendLocalSpeakerVolume(const QString &roomId, int volume);
    /// Reports the connection state to every client in the room (and to clients joining later).
    void setNetworkConnected(const QString &roomId, bool connected);
    /// The platform announces a new configuration (queued), as it does after a change on its side.
    void announceConfiguration(const QVariantMap &configuration);

    /// Participants of the room in join order (empty for an unknown room).
    QList<SimulatedParticipant> participants(const QString &roomId) const;
    /// The room's main chat thread, oldest first (empty for an unknown room).
    QList<CVChatMessage> chatHistory(const QString &roomId) const;

signals:
    /// A playback message reached the scripted participant `toId` of `roomId` (from a client or another
    /// scripted participant): whatever plays its part in the party follows it here.
    void scriptedPlaybackReceived(const QString &roomId, const QString &toId, const QString &fromId,
                                  const wp::PartyPlaybackMessage &message);

private:
    friend class SimulatedMeetingClient;

    struct Participant {
        SimulatedParticipant info;
        SimulatedMeetingClient *client = nullptr; ///< null for a scripted participant
        std::shared_ptr<SyntheticCamera> camera;  ///< running while the camera is on
        bool isOwner = false;                     ///< joined with the room's owner secret
    };
    struct Room {
        QString id;
        QString pin;
        QDateTime expiresAt;
        QString ownerSecret; ///< empty: the room has no owner
        QString threadId;
        QList<Participant> participants;
        QList<CVChatMessage> messages;
        QString loudestId;
        bool networkConnected = true;
    };

    SimulatedMeeting() = default;

    static bool ownsRoom(const Room &room, const QString &candidate);
    Room *room(const QString &id);
    Room *roomForScript(const QString &roomId, const QString &operation);
    Participant *participant(Room &room, const QString &participantId);
    Participant *participantForScript(Room &room, const QString &participantId, const QString &operation);

    // Used by the clients; every change fans out to the room's clients as queued events.
    std::optional<CVMeetingJoinError> admit(SimulatedMeetingClient *client, const CVJoinMeetingData &data,
                                            const CVJoinMeetingConfig &config, int limit,
                                            SimulatedParticipant &joined);
    void leave(SimulatedMeetingClient *client, const QString &roomId, CVUserLeftReason reason);
    void applyMic(Room &room, Participant &who, bool muted);
    void applyCamera(Room &room, Participant &who, bool off);
    static void film(Participant &who, bool on);
    void switchCamera(Room &room, Participant &who);
    CVChatMessage postChat(Room &room, const Participant &author, const QString &text,
                           std::optional<CVChatMessageAttachment> attachment);
    void postReaction(Room &room, const Participant &author, const QString &type);
    void postPlayback(Room &room, const Participant &author, const PartyPlaybackMessage &message, const QString &toId);
    void addParticipant(Room &room, Participant participant);
    void dropParticipant(Room &room, const QString &participantId, CVUserLeftReason reason);
    void recordSystemMessage(Room &room, const SimulatedParticipant &who, bool joined);

    QHash<QString, Room> m_rooms;
    std::optional<CVMeetingJoinError> m_nextJoinFailure;
};

/// The in-process meeting client and the default `CVClient`. Parameters it reads:
/// - `rawValue(CVClientConstants::getConfigOnLoad)` true: announces the configuration through
///   "cv_client_get_config_notification" (queued). The configuration is the JSON object of the file
///   named by the client parameter "cv_config_file", else by the environment variable
///   WP_MEETING_CONFIG_FILE, else built-in defaults (`defaultMeetingConfiguration()`); a missing or
///   malformed file is logged and the defaults are announced. The environment variable
///   WP_MEETING_CONFIG_DELAY_MS (at most 10 s) makes the announcement wait, as a slow fetch would.
/// - `rawValue(CVClientConstants::maxParticipantsLimit)`: participant limit checked at join (default 8).
/// - `rawValue(CVClientConstants::apiServerHost)`: `getServerEnvironment()`, a host with an optional
///   ":port" (default "127.0.0.1"; anything else than a plain host is logged and replaced by the default).
///
/// Calls that need a meeting made while not in one: chat calls complete with a `CVApiRequestError`
/// ("Not joined to a meeting"); media and reaction calls are logged and ignored.
class SimulatedMeetingClient : public CVClient
{
    Q_OBJECT

public:
    /// A client in no room; deleted while in one, it leaves it (`connectionLost` for the others).
    explicit SimulatedMeetingClient(QObject *parent = nullptr);
    ~SimulatedMeetingClient() override;

    /// Participants a room admits unless the `maxParticipantsLimit` parameter says otherwise.
    static constexpr int kDefaultParticipantLimit = PartyConfiguration::kPartyCapacity;
    /// CVApiRequestError::code() of a chat call made outside a room.
    static constexpr int kNotJoinedErrorCode = 409;
    /// CVApiRequestError::code() of a history asked for another thread than the room's.
    static constexpr int kUnknownThreadErrorCode = 404;

    void setParameters(const QVariantMap &params) override;
    CVApiServer getServerEnvironment() const override;
    void joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                     CVClientDelegate *delegate) override;
    void leaveMeeting(CVUserLeftReason reason) override;
    void muteLocalAudio(bool isMute) override;
    void muteLocalVideo(bool isMute) override;
    void switchCamera() override;
    void setRemoteUsersPlaybackVolumeLevel(float newLevel) override;
    void subscribeParticipantAudio(const QString &uid) override;
    void subscribeParticipantVideo(const QString &uid) override;
    void sendReactionType(const QString &type) override;
    void sendPlaybackMessage(const PartyPlaybackMessage &message, const QString &toUserId = {}) override;
    void getMainChatThread(ThreadCompletion completion) override;
    void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) override;
    void sendChatTextMessage(const QString &message, MessageCompletion completion) override;
    void sendAttachmentMessage(const QString &messageText, const QString &fileID, const QString &fileName,
                               const QString &fileSize, const QString &fileURL,
                               MessageCompletion completion) override;

    // State a test can inspect.
    /// The room this client is in (from the join call until the leave call), or empty.
    QString roomId() const { return m_roomId; }
    /// This client's participant id while in a room, or empty.
    QString localParticipantId() const { return m_localId; }
    /// The level last set with setRemoteUsersPlaybackVolumeLevel(), clamped to 0 to 1 (default 1).
    float remoteUsersPlaybackVolumeLevel() const { return m_playbackVolume; }
    /// Whether subscribeParticipantAudio() was called for `uid` in the current room.
    bool isSubscribedToAudio(const QString &uid) const { return m_audioSubscriptions.contains(uid); }
    /// Whether subscribeParticipantVideo() was called for `uid` in the current room.
    bool isSubscribedToVideo(const QString &uid) const { return m_videoSubscriptions.contains(uid); }
    /// The camera in use: front at first, the other after each switchCamera().
    bool isUsingFrontCamera() const { return m_frontCamera; }

private:
    friend class SimulatedMeeting;


    bool requireMeeting(const QString &operation) const;
    /// Runs `apply(meeting, room, me)` on this client's own participant, when the client is in a room
    /// (`requireMeeting` logs `operation` ignored otherwise).
    template<typename Apply>
    void withOwnParticipant(const QString &operation, Apply apply);
    /// Posts the local user's message (with its attachment, if any) as `operation` asked, and completes it.
    void postChat(const QString &operation, const QString &text,
                  const std::optional<CVChatMessageAttachment> &attachment, MessageCompletion completion);
    CVMeeting meeting() const;
    CVMeetingUserRef user(const QString &id) const;
    CVMeetingUserRef makeUser(const SimulatedParticipant &p) const;
    void announceConfiguration();

    // Called by the registry; each queues its event and applies it to this client's view on delivery.
    void queueJoinFailed(const CVMeetingJoinError &error);
    void queueLocalJoined(const QString &roomId, const QList<SimulatedParticipant> &present,
                          const QString &localId, const QString &loudestId, bool networkConnected);
    void queueRemoteJoined(const SimulatedParticipant &p);
    void queueRemoteLeft(const QString &id, CVUserLeftReason reason);
    void queueLocalLeft(CVUserLeftReason reason);
    void queueMicStatus(const QString &id, bool muted);
    void queueCameraStatus(const QString &id, bool off, const QPointer<VideoFrameSource> &video);
    void queueRefreshed(CVMeetingRefreshReason reason);
    void queueLoudest(const QString &id);
    void queueSpeakerVolume(int volume);
    void queueNetwork(bool connected);
    void queueReaction(const QString &fromId, const QString &type);
    void queuePlayback(const QString &fromId, const PartyPlaybackMessage &message, bool attested);
    void queueChatMessage(const CVChatMessage &message);
    /// The registry dropped this client (room removed): forget the room now, report the leave later.
    void forgetRoom(CVUserLeftReason reason);

    QVariantMap m_params;

    // Membership as the registry sees it (changes at the call).
    QString m_roomId;
    QString m_localId;
    QString m_threadId;

    // The meeting as this client has reported it so far (changes when events are delivered).
    QString m_viewRoomId;
    QList<CVMeetingUserRef> m_users;
    CVMeetingUserRef m_local;

    void subscribe(const QString &operation, const QString &uid, QSet<QString> &subscriptions);

    float m_playbackVolume = 1.0f;
    QSet<QString> m_audioSubscriptions;
    QSet<QString> m_videoSubscriptions;
    bool m_frontCamera = true;
};

} // namespace wp
