#pragma once

#include "webrtc_peer.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>

#include <chrono>

namespace wp {

class JanusConnection;

/// Receiving one participant's camera and microphone: a handle of its own that joins the video room
/// as a subscriber to their feed, and the connection their media comes in on. One per set-up: when it
/// is set up again, a new one takes its place, and whatever the old one still hears reaches nothing.
class JanusSubscription : public QObject
{
    Q_OBJECT

public:
    /// Makes the receiving connection (a child of the subscription).
    using MakePeer = std::function<WebRtcPeer *(QObject *parent)>;
    /// The subscriber's join: the room, its PIN, the video room's proof of membership, the feed.
    struct Join {
        QString room;
        QString pin;
        qint64 privateId = 0;
        QString feed;
    };

    /// Asks `connection` for a handle and, once given, joins `join.feed` with a connection made by `makePeer`.
    JanusSubscription(JanusConnection *connection, Join join, MakePeer makePeer, QObject *parent = nullptr);

    /// The handle on the server (0 until attached).
    qint64 handle() const { return m_handle; }
    /// The receiving connection (null until attached).
    WebRtcPeer *peer() const { return m_peer; }
    /// Ends it: nothing it still hears is acted on, and with `onServer` its handle is detached.
    void letGo(bool onServer = true);
    /// A message of the server's for the handle: its candidates.
    void handleEvent(const QString &kind, const QJsonObject &message);

    /// Why the subscription needs setting up again, or empty: its server reports fell silent, or, past
    /// its deadline, its tile has shown no new picture for too long while `cameraOn`.
    QString fault(bool cameraOn);
    /// Its media flows: reports come and pictures are new.
    bool isFlowing() const;

signals:
    /// The handle is there and the connection made: its pictures are in `peer()->receivedVideo()`.
    void attached();
    /// The server refused it (no handle, no offer) or its connection cannot go on.
    void failed(const QString &why);

private:
    void onAttached(qint64 handle, const QString &error);
    void offered(const QJsonObject &reply);
    void onLocalDescription(const QString &type, const QString &sdp);
    void onLocalCandidate(int mLineIndex, const QString &candidate);
    /// In an encrypted party: pictures keep coming that cannot be decrypted, and none that can (since
    /// the last call). Says "keys do not match" once when nothing of theirs could ever be.
    bool framesComeUndecryptable();

    QPointer<JanusConnection> m_connection;
    Join m_join;
    MakePeer m_makePeer;
    qint64 m_handle = 0;
    bool m_ended = false; ///< let go: what still comes is not acted on
    WebRtcPeer *m_peer = nullptr;
    QElapsedTimer m_askedFor; ///< since the subscription was asked for
    /// Since its last picture, or since its camera was last seen off: how long its tile has shown nothing new.
    QElapsedTimer m_pictureSilence;
    WebRtcPeer::FrameCounts m_framesSeen; ///< at the last fault()
    bool m_toldKeysDiffer = false;
};

} // namespace wp
