#pragma once

#include "janus_text_room_channel.h"
#include "webrtc_peer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace wp {

class JanusConnection;

/// One opening of the text room: a handle of its own, the data connection the server offers on it,
/// its channel (`JanusTextRoomChannel`) and how far its join went. Opening the room again makes a new
/// one; whatever the old one still hears after it went reaches nothing.
class JanusTextRoomOpening : public QObject
{
    Q_OBJECT

public:
    /// Makes the data connection (a child of the opening).
    using MakePeer = std::function<WebRtcPeer *(QObject *parent)>;

    /// Opens the room `room` over `connection`: attaches, asks for the channel and answers its offer.
    /// Not in the room `wait` after this, it reports `stalled()`.
    JanusTextRoomOpening(JanusConnection *connection, QString room, MakePeer makePeer, std::chrono::milliseconds wait,
                         QObject *parent = nullptr);

    /// The handle on the server (0 until attached).
    qint64 handle() const { return m_handle; }
    /// The data connection (null until attached).
    WebRtcPeer *peer() const { return m_peer; }
    /// The channel's requests (null until the data connection is made).
    JanusTextRoomChannel *channel() const { return m_channel; }
    /// The join went out on the channel.
    bool joinSent() const { return m_joinSent; }
    /// The room confirmed the join.
    bool isIn() const { return m_in; }

    /// Joins the room under `username` (`fields` add the PIN, the display name, whether to replay the
    /// history); `reply` gets the room's answer. Once only.
    void join(QJsonObject fields, JanusTextRoomChannel::Reply reply);
    /// The room confirmed the join: the watch for a stall ends.
    void confirmIn();
    /// Ends it: nothing it still hears is acted on, and with `onServer` its handle is detached (an
    /// opening given up for a new one).
    void letGo(bool onServer = true);

signals:
    /// The channel is open: the room can be joined.
    void channelOpened();
    /// The room cannot be reached this way: no handle, or no usable offer of a channel.
    void unreachable(const QString &why);
    /// Not in the room within the wait: its channel never opened, or its join went unanswered.
    void stalled();
    /// The data connection cannot go on (it failed, or its channel closed).
    void failed(const QString &why);
    /// The room said something that answers no request.
    void event(const QJsonObject &event);

private:
    void attached(qint64 handle, const QString &error);
    void offered(const QJsonObject &reply);
    void onLocalDescription(const QString &type, const QString &sdp);
    void onLocalCandidate(int mLineIndex, const QString &candidate);

    QPointer<JanusConnection> m_connection;
    QString m_room;
    MakePeer m_makePeer;
    QTimer m_watch;
    qint64 m_handle = 0;
    bool m_ended = false; ///< let go: what still comes is not acted on
    WebRtcPeer *m_peer = nullptr;
    JanusTextRoomChannel *m_channel = nullptr;
    bool m_joinSent = false;
    bool m_in = false;
};

} // namespace wp
