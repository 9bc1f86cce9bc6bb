#pragma once

#include "cv_client.h"
#include "janus_connection.h"
#include "party_data_message.h"
#include "webrtc_peer.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>

namespace wp {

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
/// - "cv_ice_address": bind ICE to this one local address (else WP_ICE_ADDRESS; empty: any).
/// - "cv_audio_output": the GStreamer element that plays received sound (else WP_AUDIO_OUTPUT,
///   else "autoaudiosink").
///
/// Join failures, from the server's answers (codes of the video room plugin):
/// | server answer                                  | reported as                |
/// |------------------------------------------------|----------------------------|
/// | 426 no such room, and the party's expiry marker is there | `meetingExpired` |
/// | 426 no such room, no marker                    | `invalidMeetingDetails`    |
/// | 433 unauthorised (wrong PIN)                   | `invalidMeetingDetails`    |
/// | 432 too many publishers (at publish time)      | `maxParticipantsLimit`, after leaving the room |
/// | no server, no session, no answer in time       | `failedToJoinCall` with the reason |
/// | any other error                                | `other` with the server's text |
///
/// Events and completions arrive queued on the main thread, like every meeting client's.
class JanusMeetingClient : public CVClient
{
    Q_OBJECT

public:
    static const QString kServerUrlParameter;
    static const QString kIceAddressParameter;
    static const QString kAudioOutputParameter;

    explicit JanusMeetingClient(QObject *parent = nullptr);
    ~JanusMeetingClient() override;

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

    /// The server address this client uses.
    QUrl serverUrl() const;
    /// Whether the client is in a room (from the local-joined event to the local-left event).
    bool isJoined() const { return m_phase == Phase::joined; }

private:
    enum class Phase { idle, joining, joined, leaving };
    struct Remote {
        CVMeetingUserRef user;
        qint64 handle = 0;
        WebRtcPeer *peer = nullptr;
        bool announced = false;   ///< its remote-joined event has been delivered
        bool subscribing = false; ///< its subscription is being set up
    };
    struct ChatDelegate {
        CVChatClientDelegate *delegate = nullptr;
        QPointer<QObject> object;
        bool isObject = false;
    };

    QString parameter(const QString &key, const char *environment, const QString &fallback = {}) const;
    WebRtcPeer::Options peerOptions() const;
    WebRtcPeer::Options publisherOptions() const;
    CVClientDelegate *delegate() const;
    QList<CVChatClientDelegate *> chatDelegates() const;
    CVMeeting meeting() const;

    // Joining, step by step.
    void joinRoom();
    void failUnknownRoom();
    void publish();
    void openTextRoom();
    void joinTextRoom();
    void completeJoinWhenReady();
    void completeJoin();
    void failJoin(const CVMeetingJoinError &error, const QString &why);

    // The video room.
    void publisherEvent(const QJsonObject &message);
    void addPublishers(const QJsonArray &publishers);
    void subscribe(const QString &id);
    void removeRemote(const QString &id, CVUserLeftReason reason);
    void updateLoudest(const QString &id);
    void wirePeer(WebRtcPeer *peer, qint64 handle);
    void routeEvent(qint64 handle, const QJsonObject &message);

    // The text room.
    void textRoomEvent(const QString &text);
    void sendToRoom(const PartyDataMessage &message, std::function<void(bool ok)> done = {});
    void receiveFrom(const QString &from, const QString &text, const QDateTime &date);
    void announceState();
    void sendChat(PartyDataMessage message, MessageCompletion completion);
    CVChatMessage chatMessage(const PartyDataMessage &message, const QString &from, const QDateTime &date) const;

    void connectionLost(const QString &why);
    void finishLeave(CVUserLeftReason reason);
    void teardown();
    void setNetwork(bool connected);

    QVariantMap m_params;
    CVClientDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QHash<QUuid, ChatDelegate> m_chatDelegates;

    Phase m_phase = Phase::idle;
    JanusConnection *m_connection = nullptr;
    CVJoinMeetingData m_data;
    CVJoinMeetingConfig m_config;
    QString m_localId;
    CVMeetingUserRef m_local;
    qint64 m_publisherHandle = 0;
    WebRtcPeer *m_publisher = nullptr;
    qint64 m_textHandle = 0;
    WebRtcPeer *m_text = nullptr;
    bool m_textJoined = false;  ///< the text room's join was sent
    bool m_inTextRoom = false;  ///< and confirmed
    bool m_publishing = false;  ///< the server receives this participant's media
    QList<QString> m_order; ///< remote ids in the order they were first seen
    QHash<QString, Remote> m_remotes;
    QString m_loudestId;
    bool m_networkConnected = true;
    float m_playbackVolume = 1.0f;

    quint64 m_nextTextTransaction = 1;
    QHash<QString, std::function<void(const QJsonObject &)>> m_textReplies;
    QList<CVChatMessage> m_history; ///< oldest first
    QSet<QString> m_seenMessageIds;
};

} // namespace wp
