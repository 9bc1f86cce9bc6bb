#include "janus_publisher.h"

#include "janus_client_support.h"
#include "janus_connection.h"
#include "janus_meeting_client.h"

#include <QTimer>

namespace wp {

using namespace janus_client;

struct JanusPublisher::Anew : QObject {
    bool oldGone = false; ///< the server has let the old connection go
};

JanusPublisher::JanusPublisher(JanusConnection *connection, qint64 handle, MakePeer makePeer, QObject *parent)
    : QObject(parent), m_connection(connection), m_handle(handle), m_makePeer(std::move(makePeer))
{
}

JanusPublisher::~JanusPublisher() = default;

WebRtcPeer *JanusPublisher::publish(WebRtcPeer::Options options)
{
    std::tie(options.videoSsrc, options.audioSsrc) = std::exchange(m_replacedSsrcs, {});
    Connection next;
    next.ssrcs = {options.videoSsrc, options.audioSsrc};
    for (const QString &address : options.iceAddress.isEmpty() ? options.localAddresses : QStringList{options.iceAddress})
        next.offered.append(QHostAddress(address));
    next.peer = m_makePeer(options, this);
    m_current = next;
    WebRtcPeer *peer = next.peer;
    connect(peer, &WebRtcPeer::localDescription, this, &JanusPublisher::onLocalDescription);
    connect(peer, &WebRtcPeer::localCandidate, this, &JanusPublisher::onLocalCandidate);
    connect(peer, &WebRtcPeer::connectedChanged, this, &JanusPublisher::onConnectedChanged);
    connect(peer, &WebRtcPeer::localAudioLevel, this, &JanusPublisher::localAudioLevel);
    connect(peer, &WebRtcPeer::failed, this, &JanusPublisher::failed);
    return peer;
}

void JanusPublisher::start()
{
    if (m_current.peer)
        m_current.peer->start();
}

void JanusPublisher::onLocalDescription(const QString &type, const QString &sdp)
{
    if (!m_connection || m_current.offerSent)
        return; // one offer is published; a second is not sent
    m_current.offerSent = true;
    const bool again = isConnectingAnew();
    m_connection->message(m_handle, {{QStringLiteral("request"), QStringLiteral("publish")}}, jsep(type, sdp),
                          [self = QPointer<JanusPublisher>(this), peer = QPointer<WebRtcPeer>(m_current.peer), again](const QJsonObject &reply) {
                              if (self)
                                  self->answered(peer, again, reply);
                          });
}

void JanusPublisher::onLocalCandidate(int mLineIndex, const QString &candidate)
{
    if (m_connection && m_connection->isOpen())
        m_connection->trickle(m_handle, mLineIndex, candidate);
}

void JanusPublisher::onConnectedChanged(bool connected)
{
    m_connected = connected;
    emit connectedChanged(connected);
}

void JanusPublisher::answered(WebRtcPeer *peer, bool again, const QJsonObject &reply)
{
    if (!m_connection || !peer || peer != m_current.peer || (again && !m_anew))
        return; // let go, replaced since, or the connecting anew was given up
    const std::optional<JanusConnection::Description> answer = JanusConnection::sessionDescription(reply, QStringLiteral("answer"));
    if (again) { // published again, on a new path
        if (answer)
            m_current.peer->setRemoteDescription(answer->type, answer->sdp);
        else
            log(QStringLiteral("Publishing again refused: ") + JanusConnection::errorText(reply));
        return;
    }
    if (JanusConnection::errorCode(reply) == kTooManyPublishers) {
        // The room counts publishers: a full room refuses here. Leave it again before reporting.
        if (m_connection)
            m_connection->message(m_handle, {{QStringLiteral("request"), QStringLiteral("leave")}}, {});
        emit refused(CVMeetingJoinError(CVMeetingJoinError::Kind::maxParticipantsLimit), QStringLiteral("the party is full"));
        return;
    }
    if (!answer) {
        const QString why = JanusConnection::errorText(reply);
        emit refused(why.isEmpty() ? CVMeetingJoinError::failedToJoinCall(QStringLiteral("The media server answered wrongly"))
                                   : CVMeetingJoinError::other(why),
                     QStringLiteral("publishing refused: ") + (why.isEmpty() ? QStringLiteral("no usable answer") : why));
        return;
    }
    m_current.peer->setRemoteDescription(answer->type, answer->sdp);
    log(QStringLiteral("Publishing"));
}

bool JanusPublisher::handleEvent(const QString &kind, const QJsonObject &message)
{
    if (kind == QLatin1String("trickle")) {
        addRemoteCandidate(m_current.peer, message);
        return true;
    }
    if (kind == QLatin1String("hangup")) {
        if (!m_anew) {
            emit hungUp();
        } else if (!m_current.peer) { // the old connection, let go on purpose; the server clears it up after
            Anew *anew = m_anew.get();
            QTimer::singleShot(JanusMeetingClient::kOldConnectionClearUp, anew, [this, anew] {
                if (anew != m_anew.get())
                    return;
                anew->oldGone = true;
                publishAgainWhenGone();
            });
        }
        return true;
    }
    if (kind == QLatin1String("webrtcup")) {
        m_current.publishing = true;
        if (m_anew) {
            log(QStringLiteral("The media flows again"));
            endConnectingAnew();
        }
        emit mediaUp();
        return true;
    }
    return false;
}

void JanusPublisher::connectAnew()
{
    if (!m_current.peer || !m_connection)
        return; // the next publishing connection is on its way already
    endConnectingAnew();
    m_anew = std::make_unique<Anew>();
    Anew *anew = m_anew.get();
    // Not for ever: a connecting anew that does not complete lets the next one try.
    QTimer::singleShot(JanusMeetingClient::kDefaultJoinDeadline, anew, [this, anew] {
        if (anew == m_anew.get())
            endConnectingAnew();
    });
    // The old connection goes; the next one sends under the sources it sent under (a connection
    // replaced before it sent has none of its own).
    const QPair<quint32, quint32> sent = m_current.peer->sendingSsrcs();
    m_replacedSsrcs = sent.first != 0 || sent.second != 0 ? sent : m_current.ssrcs;
    dropPeer();
    // The server must have let the old connection go (its "hangup") before it takes a new one on the
    // same handle; a connection that went already is not waited for long.
    QTimer::singleShot(JanusMeetingClient::kOldConnectionWait, anew, [this, anew] {
        if (anew != m_anew.get())
            return;
        if (!anew->oldGone && !m_current.peer)
            log(QStringLiteral("The server has not let the old media connection go; publishing again all the same"));
        anew->oldGone = true;
        publishAgainWhenGone();
    });
    m_connection->message(m_handle, {{QStringLiteral("request"), QStringLiteral("unpublish")}}, {},
                          [self = QPointer<JanusPublisher>(this), anew = QPointer<Anew>(anew)](const QJsonObject &reply) {
                              if (!self || !anew || anew != self->m_anew.get())
                                  return;
                              if (JanusConnection::errorCode(reply) != 0) { // not publishing: nothing to wait for
                                  log(QStringLiteral("Unpublishing: ") + JanusConnection::errorText(reply));
                                  anew->oldGone = true;
                              }
                              self->publishAgainWhenGone();
                          });
}

void JanusPublisher::letGo()
{
    if (m_current.peer)
        m_current.peer->disconnect(this);
    endConnectingAnew();
    m_connection = nullptr;
}

void JanusPublisher::publishAgainWhenGone()
{
    if (m_anew && !m_current.peer && m_anew->oldGone)
        emit readyToPublishAgain();
}

void JanusPublisher::endConnectingAnew()
{
    if (m_anew)
        m_anew.release()->deleteLater(); // it may be the one whose timer brought us here
}

void JanusPublisher::dropPeer()
{
    if (WebRtcPeer *peer = std::exchange(m_current, {}).peer) {
        peer->disconnect(this);
        peer->deleteLater(); // it may be the one whose signal brought us here
    }
}

} // namespace wp
