#pragma once

#include "meeting/cv_types.h"
#include "webrtc_peer.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>

#include <memory>

namespace wp {

class JanusConnection;

/// This participant's publishing in the video room, for one join: the handle it joined the room with
/// and the connection its camera and microphone go out on. `connectAnew()` replaces that connection
/// when its path is lost: the old one goes, the server lets it go, and `readyToPublishAgain()` asks
/// for a new one on the same handle, sent under the old one's synchronisation sources.
class JanusPublisher : public QObject
{
    Q_OBJECT

public:
    /// Makes a publishing connection with `options` (a child of the publisher).
    using MakePeer = std::function<WebRtcPeer *(const WebRtcPeer::Options &options, QObject *parent)>;

    /// Publishes on `handle`, a handle of `connection` that has joined the video room as a publisher.
    JanusPublisher(JanusConnection *connection, qint64 handle, MakePeer makePeer, QObject *parent = nullptr);
    ~JanusPublisher() override;

    /// The handle in the video room.
    qint64 handle() const { return m_handle; }
    /// The publishing connection; null while a new one waits for the old one to go.
    WebRtcPeer *peer() const { return m_current.peer; }
    /// The server receives the current connection's media (its "webrtcup").
    bool isPublishing() const { return m_current.publishing; }
    /// The published media's ICE is connected (as last reported; true until a connection says otherwise).
    bool isConnected() const { return m_connected; }
    /// Between connectAnew() and the media flowing again (or giving up after a join's deadline).
    bool isConnectingAnew() const { return m_anew != nullptr; }
    /// The addresses the current connection was offered.
    QList<QHostAddress> offeredAddresses() const { return m_current.offered; }

    /// A publishing connection made with `options` (the synchronisation sources the replaced one sent
    /// under, if any) and offered to the server; returned so that its owner sets what it sends before
    /// it starts (`start()`).
    WebRtcPeer *publish(WebRtcPeer::Options options);
    /// Starts the connection publish() made: its offer goes out.
    void start();
    /// The current connection goes, and a new one follows once the server has let it go.
    void connectAnew();
    /// Ends it (the party was left): nothing its connection still says is acted on, nothing more is sent.
    void letGo();
    /// A message of the server's for the handle ("trickle", "hangup", "webrtcup"); false when it is
    /// none of these (a video-room event, for the owner).
    bool handleEvent(const QString &kind, const QJsonObject &message);

signals:
    /// The first connection's offer refused: the join cannot go on.
    void refused(const CVMeetingJoinError &error, const QString &why);
    /// The server receives the media.
    void mediaUp();
    /// The server ended the connection without being asked.
    void hungUp();
    /// The connection is ready for a new publishing connection (after connectAnew()).
    void readyToPublishAgain();
    /// The published media's ICE came up or went down.
    void connectedChanged(bool connected);
    /// The microphone's level, as the connection reports it.
    void localAudioLevel(int level);
    /// The publishing connection cannot go on.
    void failed(const QString &why);

private:
    void onLocalDescription(const QString &type, const QString &sdp);
    void onLocalCandidate(int mLineIndex, const QString &candidate);
    void onConnectedChanged(bool connected);
    void answered(WebRtcPeer *peer, bool again, const QJsonObject &reply);
    /// Asks for the next connection once the old one has gone.
    void publishAgainWhenGone();
    void endConnectingAnew();
    void dropPeer();

    QPointer<JanusConnection> m_connection;
    qint64 m_handle;
    MakePeer m_makePeer;
    /// One publishing connection and how far it got; a new one starts afresh.
    struct Connection {
        WebRtcPeer *peer = nullptr;
        bool offerSent = false;  ///< its offer went out
        bool publishing = false; ///< its media reaches the server
        QList<QHostAddress> offered;
        QPair<quint32, quint32> ssrcs; ///< what it was made with
    };
    Connection m_current;
    bool m_connected = true;
    QPair<quint32, quint32> m_replacedSsrcs; ///< the replaced connection's, for its successor
    /// One connecting anew: its timers and replies end with it.
    struct Anew;
    std::unique_ptr<Anew> m_anew;
};

} // namespace wp
