#pragma once

#include "meeting/cv_client.h"
#include "janus_connection.h"
#include "meeting/party_access.h"
#include "meeting/party_signal_limits.h"
#include "meeting/party_data_message.h"
#include "meeting/programme_sound.h"
#include "network_watch.h"
#include "party_sound.h"
#include "webrtc_peer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace wp {

class JanusPublisher;
class JanusSubscription;
class PartyMediaKeys;
class JanusTextRoomOpening;

/// A meeting client for parties across machines, over a Janus media server: the video room carries
/// everyone's camera and microphone (one publisher per participant, one subscription per remote
/// participant), the text room carries chat, reactions and each participant's microphone and camera
/// state (the video room does not announce them). Media runs through GStreamer's WebRTC stack.
///
/// Parameters it reads besides those every client reads (`getConfigOnLoad`, "cv_config_file",
/// `apiServerHost`):
/// - "cv_media_server_url": the server's WebSocket address (ws:// or wss://), else the environment
///   variable WP_MEDIA_SERVER_URL, else "ws://127.0.0.1:8188/". A wss address is verified against the
///   module's trust setting; certificate errors are never ignored.
/// - "cv_ice_address": bind ICE to this one local address (else WP_ICE_ADDRESS; empty: every usable
///   address the machine has when each connection is made).
/// - "cv_audio_output": the GStreamer element that plays received sound (else WP_AUDIO_OUTPUT,
///   else "autoaudiosink").
/// - "cv_reconnect_limit": seconds a lost signalling connection (closed, or silent for
///   `JanusConnection::kSilenceLimitMs`) is tried again, its session claimed back, before the party
///   ends with `connectionLost` (default 30). Meanwhile the network is reported
///   down; the media and the text room go on, and the others see no leave. The media server must keep
///   sessions at least as long (`reclaim_session_timeout`).
/// - "cv_video_frame_rate": pictures a second the camera sends, 1 to 15 (else WP_VIDEO_FRAME_RATE;
///   else, or out of range, 15), for a machine that runs many participants at once.
/// - "cv_echo_cancellation", "cv_noise_suppression", "cv_gain_control": Booleans, each true unless set
///   false (else WP_ECHO_CANCELLATION, WP_NOISE_SUPPRESSION, WP_GAIN_CONTROL set to 0), for a host whose
///   platform already cleans the microphone.
///
/// A change of network: the client follows the machine's addresses (`NetworkWatch`). When the address
/// the media or the signalling goes out from goes away, or an address comes while the media is down
/// (`respondToAddresses`), the signalling is reopened and its session claimed back at once, and the
/// media is connected anew at once (`kMediaPathSilence` is not waited for); nobody sees a leave.
///
/// Sound: one `PartySound` per party, made before publishing and kept until the party is left: every
/// received voice and the host's programme (`setProgrammeSound`) play mixed through one output, and the
/// microphone is cleaned of what that output plays. The local speaking level is the cleaned
/// microphone's, and counts only while its voice detector hears a voice.
///
/// Joining: the invitation (party identifier and PIN) is first exchanged at the party service
/// (`apiServerHost`) for the rooms' name and key on the media server (`requestRoomAccess`); only
/// then is the media server reached. Join failures:
/// | what happened                                  | reported as                |
/// |------------------------------------------------|----------------------------|
/// | the service does not know the invitation       | `invalidMeetingDetails`    |
/// | the service refuses for too many attempts      | `other`, asking to wait    |
/// | 426 no such room, and the party's expiry marker is there | `meetingExpired` |
/// | 426 no such room, no marker                    | `invalidMeetingDetails`    |
/// | 433 unauthorised                               | `invalidMeetingDetails`    |
/// | 432 too many publishers (at publish time)      | `maxParticipantsLimit`, after leaving the room |
/// | no service, no server, no session, no answer in time, not joined within `joinDeadline()` | `failedToJoinCall` with the reason |
/// | any other error                                | `other` with the server's text |
///
/// Who is who: each participant picks a random text-room name and joins the video room under its
/// SHA-256 (`participantIdFor`). The name stays secret until its owner has taken it in the text room,
/// so nobody can take it first, and every text-room sender maps to exactly one participant: the
/// sender of a chat message, reaction or microphone state is the text room's word, bound to the
/// roster. The roster holds everyone in either room (a member who subscribes must have joined the
/// video room, which tells everyone of every join), so nobody receives the party unseen.
///
/// What a server can make it keep is bounded (the oldest go first): `kMaxRemotes` participants,
/// `kMaxHistory` chat messages, `kMaxSeenMessageIds` message identifiers. Every reply is checked
/// before use, and no reply or event is acted on after the party it belongs to was left.
///
/// Events and completions arrive queued on the main thread, like every meeting client's.
class JanusMeetingClient : public CVClient
{
    Q_OBJECT

public:
    /// Key of one of the parameters described above ("cv_media_server_url", "cv_ice_address", "cv_audio_output",
    /// "cv_reconnect_limit", "cv_video_frame_rate").
    ///@{
    static const QString kServerUrlParameter;
    static const QString kIceAddressParameter;
    static const QString kAudioOutputParameter;
    static const QString kReconnectLimitParameter;
    static const QString kVideoFrameRateParameter;
    static const QString kEchoCancellationParameter;
    static const QString kNoiseSuppressionParameter;
    static const QString kGainControlParameter;
    ///@}
    /// Seconds a lost signalling connection is tried again when "cv_reconnect_limit" is not set.
    static constexpr int kDefaultReconnectLimitSeconds = 30;

    /// A bound on what a server can make the client keep (the oldest go first).
    ///@{
    static constexpr qsizetype kMaxRemotes = 32;
    static constexpr qsizetype kMaxHistory = 200;
    static constexpr qsizetype kMaxSeenMessageIds = 1000;
    ///@}
    /// joinDeadline() until set otherwise; also the longest a reconnection of the media may take.
    static constexpr std::chrono::milliseconds kDefaultJoinDeadline{30'000};
    /// After each party message, this many empty probes follow, `kTailProbeInterval` apart. The text
    /// channel repeats a lost packet at once when the packets behind it arrive (three reports of the
    /// gap), but a message at the end of a burst has nothing behind it and would wait for the
    /// retransmission timer, a second at least. Six, so that three get through at any likely loss.
    /// The probes are whispers to everyone in the room: they travel the way to the server and each
    /// way from it, and the room keeps no whisper in its history.
    static constexpr int kTailProbes = 6;
    /// The media counts as cut off when the server has sent no report over the published media's path
    /// for this long, while signalling has been up for `kSettleAfterResume`: then every media
    /// connection (publishing, the text room, each subscription) is made anew, as after a change of
    /// network. The peers cannot restart ICE on a connection, so new connections take their place.
    static constexpr std::chrono::milliseconds kMediaPathSilence{5'000};
    /// A subscription that the server refuses (no handle, no offer), whose participant has the camera on
    /// but whose tile has shown no picture for `kPictureSilence` this long after it was asked for (ICE,
    /// DTLS or the offer lost on the way, pictures that stopped), or whose server reports fall silent for
    /// `kMediaPathSilence` while the published media's path is heard, is set up again: after 1 s, then
    /// twice as long each time up to `kMaxSubscriptionBackOff`, for as long as its participant publishes.
    static constexpr std::chrono::milliseconds kSubscriptionDeadline = std::chrono::seconds(6);
    /// The longest wait before a subscription is set up again.
    static constexpr std::chrono::milliseconds kMaxSubscriptionBackOff = std::chrono::seconds(8);
    /// How long a tile whose participant has the camera on may show no new picture (past
    /// `kSubscriptionDeadline`): the server's reports can go on while the pictures have stopped.
    static constexpr std::chrono::milliseconds kPictureSilence = std::chrono::seconds(4);
    /// How long signalling must have been back before silent media counts as cut off.
    static constexpr std::chrono::milliseconds kSettleAfterResume{2'000};
    /// When the media is connected anew: the longest wait for the server to let the old publishing connection go.
    static constexpr std::chrono::milliseconds kOldConnectionWait{4'000};
    /// When the server has let the old publishing connection go: the pause before publishing again. The
    /// server's hangup comes once its video room has stopped the old publishing, and the server itself
    /// holds a new offer on the handle until the old connection is cleared up; a second here was most of
    /// the time a change of network took.
    static constexpr std::chrono::milliseconds kOldConnectionClearUp{100};
    /// The spacing of the probes after a party message (see kTailProbes).
    static constexpr std::chrono::milliseconds kTailProbeInterval{10};
    /// textRoomWait() until set otherwise. Under loss a channel's set-up can stall for good (its
    /// channel never opens, or the room never hears the join) while a new one comes up in a second.
    static constexpr std::chrono::milliseconds kDefaultTextRoomWait = std::chrono::seconds(8);
    /// How long the signalling may be away before the party service is asked whether the party moved
    /// to another media server (its own died), and how often it is asked again while it stays away.
    ///@{
    static constexpr std::chrono::milliseconds kMoveCheckDelay{1'000};
    static constexpr std::chrono::milliseconds kMoveCheckInterval{3'000};
    ///@}
    /// After a move, how long the others have to arrive at the new server before those still missing
    /// are taken to have left.
    static constexpr std::chrono::milliseconds kMoveGrace = std::chrono::seconds(20);
    /// Newcomers to the text room within this long are told the microphone and camera state once.
    static constexpr std::chrono::milliseconds kStateCoalescing{200};
    /// At most this many openings of the text room per join, and per connecting anew of the media.
    static constexpr int kTextRoomAttempts = 3;

    /// What the client is made of besides its own logic; each empty member takes the real one.
    struct Backends {
        JanusConnection::Factory connection; ///< makes the signalling connection to the media server
        WebRtcPeer::Factory peer; ///< makes each media connection (publishing, the text room, each subscription)
        /// Makes the party's sound; by default the real one, or none when `peer` is replaced without it.
        std::function<std::shared_ptr<PartySound>(const PartySound::Options &options)> sound;
        /// Exchanges an invitation for room credentials (default: `requestRoomAccess` at `apiServerHost`).
        std::function<void(const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done)>
            roomAccess;
        NetworkWatch::Factory networkWatch; ///< follows the machine's addresses (made at the first join)
    };

    /// A client with the real signalling, media and party-service access.
    explicit JanusMeetingClient(QObject *parent = nullptr);
    /// A client with some of its parts replaced (tests); empty members of `backends` take the real ones.
    explicit JanusMeetingClient(Backends backends, QObject *parent = nullptr);
    ~JanusMeetingClient() override;

    /// A participant's video-room identifier for its text-room name: SHA-256, 64 hexadecimal digits.
    static QString participantIdFor(const QString &textName);

    /// How long a join may take, from `joinMeeting` to joined, before it fails.
    std::chrono::milliseconds joinDeadline() const { return m_joinDeadline; }
    /// Changes joinDeadline() for the joins that follow.
    void setJoinDeadline(std::chrono::milliseconds deadline) { m_joinDeadline = deadline; }
    /// How long after opening the text room the client waits to be in it before it opens the room
    /// again: a new handle and channel under the same name (kTextRoomAttempts openings at most).
    std::chrono::milliseconds textRoomWait() const { return m_textRoomWait; }
    /// Changes textRoomWait() for the openings that follow.
    void setTextRoomWait(std::chrono::milliseconds wait) { m_textRoomWait = wait; }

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
    void setProgrammeSound(ProgrammeSound *programme) override;
    void getMainChatThread(ThreadCompletion completion) override;
    void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) override;
    void sendChatTextMessage(const QString &message, MessageCompletion completion) override;
    void sendAttachmentMessage(const QString &messageText, const QString &fileID, const QString &fileName,
                               const QString &fileSize, const QString &fileURL,
                               MessageCompletion completion) override;

    /// The server address this client uses.
    QUrl serverUrl() const;
    /// Whether the client is in a room (from the local-joined event to the local-left event).
    bool isJoined() const { return m_phase == Phase::joined; }
    /// The bitrate the published video aims at now (bits a second; 0 while nothing is published).
    int publishedVideoBitrate() const;
    /// In an encrypted party, the frames sent, and those received from participant `id` (all zero when
    /// nothing is published, or received from them).
    ///@{
    WebRtcPeer::FrameCounts sentFrames() const;
    WebRtcPeer::FrameCounts receivedFrames(const QString &id) const;
    ///@}

private:
    enum class Phase { idle, joining, joined, leaving };
    struct PendingPlayback {
        QByteArray json;
        bool announce = false; ///< the owner's to the whole party
    };
    struct HeldPlayback {
        QString from;
        PartyPlaybackMessage message;
        bool attested = false;
    };
    struct Remote {
        CVMeetingUserRef user;
        /// Its media received: asked for, being set up or up; none while nothing is received.
        JanusSubscription *subscription = nullptr;
        bool announced = false;   ///< its remote-joined event has been delivered
        bool inVideoRoom = false;
        bool inTextRoom = false;
        bool publishing = false;  ///< the video room has its media
        int subscriptionRetries = 0;   ///< set-ups again since its media last flowed
        bool retryPending = false;     ///< a set-up again waits for its back-off
        QString textName;         ///< in the text room, once it has been seen there
        /// Playback messages sent before it was seen in the text room (to it alone or to the party):
        /// sent to it once it is (at most kMaxPendingPlayback, the newest); the owner's to the party
        /// go again as announcements, since an announcement cannot be sent to one participant.
        QList<PendingPlayback> pendingPlayback;
    };
    static constexpr qsizetype kMaxPendingPlayback = 8;
    /// Playback messages that arrived live while the join was being completed: delivered once it is.
    QList<HeldPlayback> m_heldPlayback;
    /// The owner secret given by the parameter (kPartyOwnerSecretParameter), or empty.
    QString ownerSecret() const;

    QString parameter(const QString &key, const char *environment, const QString &fallback = {}) const;
    /// A Boolean parameter: false only when set false (or its environment variable to 0).
    bool switchedOn(const QString &key, const char *environment) const;
    PartySound::Options soundOptions() const;
    /// The party's sound, made once per party, before publishing.
    void startSound();
    /// The host's programme to the party's sound, or back to the host.
    void routeProgramme();
    WebRtcPeer::Options peerOptions() const;
    WebRtcPeer::Options publisherOptions() const;
    CVMeeting meeting() const;

    /// `action` wrapped so that it does nothing once the join it was made for has been torn down.
    template<typename F>
    auto whileCurrent(F action)
    {
        return [this, join = QPointer<QObject>(m_join.get()), action = std::move(action)](auto &&...args) {
            if (join && join == m_join.get())
                action(std::forward<decltype(args)>(args)...);
        };
    }
    /// Stops listening to `piece` and deletes it once control returns to the event loop (it may be
    /// the one whose signal brought us here).
    void dispose(QObject *piece);

    // Joining, step by step.
    void accessGranted(const RoomAccess &access);
    void joinRoom();
    void videoRoomAttached(qint64 handle, const QString &error);
    void videoRoomJoined(const QJsonObject &reply);
    void failUnknownRoom();
    void publish();
    void publisherFailed(const QString &why);
    void openTextRoom();
    void textRoomUnreachable(const QString &why);
    void textRoomStalled();
    void textRoomFailed(const QString &why);
    void textRoomJoined(const QJsonObject &reply);
    /// The text room's handle and channel let go and the room opened anew, under the same name.
    void reopenTextRoom();
    void joinTextRoom();
    /// In the text room (its join confirmed), by the opening in use.
    bool inTextRoom() const;
    /// The text room's join went out on the opening in use: the party's messages can go.
    bool textRoomJoinSent() const;
    /// Whether the text room is being opened: while joining, or in the party while out of it.
    bool openingTextRoom() const;
    void completeJoinWhenReady();
    void completeJoin();
    void failJoin(const CVMeetingJoinError &error, const QString &why);

    // The video room.
    void publisherEvent(const QJsonObject &message);
    void addPublishers(const QJsonArray &publishers);
    void addAttendees(const QJsonArray &attendees);
    Remote *ensureRemote(const QString &id, const QString &name);
    void announceRemote(const QString &id);
    void subscribe(const QString &id);
    void unsubscribe(Remote &remote);
    /// Subscriptions that never came up or fell silent, set up again with back-off.
    void watchSubscriptions();
    void subscribeAgain(const QString &id, const QString &why);
    void subscriptionAttached(const QString &id);
    void leftRoom(const QString &id, bool videoRoom);
    void removeRemote(const QString &id, CVUserLeftReason reason);
    void updateLoudest(const QString &id);
    /// After a reconnection: the rooms' own lists of who is in them, in place of the events missed.
    void reconcileRoster();
    void askTextRoomWhoIsIn();
    void routeEvent(qint64 handle, const QJsonObject &message);

    // The text room.
    void textRoomEvent(const QJsonObject &event);
    void textParticipantJoined(const QJsonObject &participant);
    void rememberMessage(const CVChatMessage &message);
    void sendToRoom(const PartyDataMessage &message, std::function<void(bool ok)> done = {});
    void sendTailProbe();
    /// A playback message read from `from` (a participant of the party) in `payload`, delivered unless
    /// it is our own echo or the room's replay; false when `payload` is not one.
    bool receivePlaybackFrom(const QString &from, const QString &payload, bool history, bool attested = false);
    /// A text room announcement: only the owner secret's holder can make one.
    void receiveAnnouncement(const QString &payload);
    /// Emits a playback message of `from` if it is a participant reported to the receiver.
    void deliverPlayback(const QString &from, const PartyPlaybackMessage &message, bool attested);
    /// Sends a playback message's JSON to the text room, to the participant `textName` alone when given.
    void sendPlaybackText(const QByteArray &json, const QString &textName);
    /// `json` to the whole party as the text room's announcement, with the owner secret.
    void announcePlayback(const QByteArray &json);
    void receiveFrom(const QString &from, const QString &text, const QDateTime &date);
    void announceState();
    void announceStateSoon();
    void sendChat(PartyDataMessage message, MessageCompletion completion);
    CVChatMessage chatMessage(const PartyDataMessage &message, const QString &from, const QDateTime &date) const;

    // The media's paths.
    bool settingUp() const; ///< joining, or connecting the media again
    void watchMediaPath();
    /// Every media connection made anew (publishing, the text room, each subscription).
    void restartMedia();
    void publishAgain();
    void publishedMediaUp();
    void publishedMediaConnected(bool connected);
    void localAudioLevel(int level);
    /// The host's ICE address ("cv_ice_address", else WP_ICE_ADDRESS); empty when none is set.
    QString configuredIceAddress() const;
    /// The addresses a media connection made now is offered.
    QList<QHostAddress> offerableAddresses() const;
    /// The machine's addresses (or the host's ICE address) changed: the connections that lost theirs,
    /// or that a new one can bring back, are made anew.
    void followAddresses();

    void connectionLost(const QString &why);
    // Moving the party to another media server, when its own is gone.
    void checkForMove();
    void moveAnswered(const RoomAccess &access);
    void moveTo(const RoomCredentials &credentials);
    void letGoOfTheServer();
    /// Every subscription, the publisher and the text room let go of (the remotes stay).
    void letGoOfRoomPieces();
    void completeMove();
    void dropThoseWhoDidNotMove();
    /// The owner's: the recent chat to the new server's text room, which knows nothing of it.
    void handHistoryOver();
    /// A handoff announced in the text room: its messages join the history, each once.
    bool receiveHandoff(const QString &payload);
    /// The connection to the media server named by `m_room` (or the setting), its signals followed.
    void connectToServer();
    /// The signalling dropped and is being reopened; and back, its session claimed.
    ///@{
    void signallingInterrupted(const QString &why);
    void signallingResumed();
    ///@}
    void finishLeave(CVUserLeftReason reason);
    void teardown();
    void setNetwork(bool connected);
    std::chrono::milliseconds reconnectLimit() const;

    Backends m_backends;
    QVariantMap m_params;
    std::chrono::milliseconds m_joinDeadline = kDefaultJoinDeadline;
    QTimer m_joinTimer;

    Phase m_phase = Phase::idle;
    /// Made at each join, gone at its teardown: what was made for that join checks it is still there.
    std::unique_ptr<QObject> m_join;
    JanusConnection *m_connection = nullptr;
    CVJoinMeetingData m_data;
    CVJoinMeetingConfig m_config;
    RoomCredentials m_room;
    QString m_localId;   ///< in the video room
    QString m_textName;  ///< in the text room; its hash is `m_localId`
    CVMeetingUserRef m_local;
    JanusPublisher *m_publisher = nullptr;     ///< once the video room has been attached to
    JanusTextRoomOpening *m_textRoom = nullptr; ///< the text room's opening in use
    std::shared_ptr<PartySound> m_sound;
    std::shared_ptr<PartyMediaKeys> m_mediaKeys; ///< an encrypted party's, for this join
    QPointer<ProgrammeSound> m_programme;
    /// The text room's refusal of the join, held while the video room's answer to it is still out.
    struct HeldRefusal {
        CVMeetingJoinError error;
        QString why;
    };
    /// What one join goes through, begun afresh at each.
    struct Progress {
        qint64 privateId = 0; ///< the video room's proof that this participant is in it
        bool voiceHeard = false; ///< the cleaned microphone's voice detector
        /// The microphone and camera state (the local participant's, so always the latest) could not go
        /// to the text room: it goes once the room is joined again.
        bool stateWaits = false;
        std::optional<HeldRefusal> heldTextRefusal;
        int textRoomAttempts = 0; ///< openings since the join or the media's connecting anew began
        QString loudestId;
        bool networkConnected = true;
        int tailProbesLeft = 0;
        bool stateSoon = false; ///< the state goes to the text room in a moment, for every newcomer till then
        ArrivalDamping arrivals;
    };
    Progress m_progress;
    std::chrono::milliseconds m_textRoomWait = kDefaultTextRoomWait;
    QList<QString> m_order; ///< remote ids in the order they were first seen
    QHash<QString, Remote> m_remotes;
    float m_playbackVolume = 1.0f;

    QTimer m_tailProbeTimer;
    QTimer m_moveCheck;
    /// The party is being joined again on another media server: nobody left, nobody is new.
    bool m_moving = false;
    /// Chat that reached the new server's text room before this participant had moved: shown once it has.
    QList<CVChatMessage> m_heldChat;
    QTimer m_mediaWatch;
    QElapsedTimer m_signallingUp; ///< since the signalling connection was last (re)established
    NetworkWatch *m_networkWatch = nullptr;
    QList<CVChatMessage> m_history; ///< oldest first
    QSet<QString> m_seenMessageIds;
    QQueue<QString> m_seenOrder;    ///< the same, oldest first
};

} // namespace wp
