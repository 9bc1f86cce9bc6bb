#include "janus_text_room_opening.h"

#include "janus_client_support.h"
#include "janus_connection.h"

namespace wp {

using namespace janus_client;

JanusTextRoomOpening::JanusTextRoomOpening(JanusConnection *connection, QString room, MakePeer makePeer,
                                           std::chrono::milliseconds wait, QObject *parent)
    : QObject(parent), m_connection(connection), m_room(std::move(room)), m_makePeer(std::move(makePeer))
{
    m_watch.setSingleShot(true);
    connect(&m_watch, &QTimer::timeout, this, &JanusTextRoomOpening::stalled);
    m_watch.start(wait);
    QPointer<JanusTextRoomOpening> self(this);
    QPointer<JanusConnection> reached(connection);
    connection->attach(kTextRoom, [self, reached](qint64 handle, const QString &error) {
        if (self && !self->m_ended)
            self->attached(handle, error);
        else if (handle != 0 && reached) // given up meanwhile
            reached->detach(handle);
    });
}

void JanusTextRoomOpening::attached(qint64 handle, const QString &error)
{
    if (handle == 0 || !m_connection) {
        emit unreachable(error);
        return;
    }
    m_handle = handle;
    m_peer = m_makePeer(this);
    m_channel = new JanusTextRoomChannel(m_room, [peer = QPointer<WebRtcPeer>(m_peer)](const QString &text) {
        return peer && peer->sendText(text);
    }, this);
    connect(m_channel, &JanusTextRoomChannel::event, this, &JanusTextRoomOpening::event);
    connect(m_peer, &WebRtcPeer::localDescription, this, &JanusTextRoomOpening::onLocalDescription);
    connect(m_peer, &WebRtcPeer::localCandidate, this, &JanusTextRoomOpening::onLocalCandidate);
    connect(m_peer, &WebRtcPeer::dataChannelOpened, this, &JanusTextRoomOpening::channelOpened);
    connect(m_peer, &WebRtcPeer::textReceived, m_channel, &JanusTextRoomChannel::receive);
    connect(m_peer, &WebRtcPeer::failed, this, &JanusTextRoomOpening::failed);
    m_peer->start();
    m_connection->message(handle, {{QStringLiteral("request"), QStringLiteral("setup")}}, {},
                          [self = QPointer<JanusTextRoomOpening>(this)](const QJsonObject &reply) {
                              if (self)
                                  self->offered(reply);
                          });
}

void JanusTextRoomOpening::offered(const QJsonObject &reply)
{
    if (m_ended)
        return;
    const std::optional<JanusConnection::Description> offer = JanusConnection::sessionDescription(reply, QStringLiteral("offer"));
    if (!offer) {
        const QString why = JanusConnection::errorText(reply);
        emit unreachable(why.isEmpty() ? QStringLiteral("no usable offer") : why);
        return;
    }
    m_peer->setRemoteDescription(offer->type, offer->sdp);
}

void JanusTextRoomOpening::onLocalDescription(const QString &type, const QString &sdp)
{
    if (m_connection)
        m_connection->message(m_handle, {{QStringLiteral("request"), QStringLiteral("ack")}}, jsep(type, sdp));
}

void JanusTextRoomOpening::onLocalCandidate(int mLineIndex, const QString &candidate)
{
    if (m_connection && m_connection->isOpen())
        m_connection->trickle(m_handle, mLineIndex, candidate);
}

void JanusTextRoomOpening::join(QJsonObject fields, JanusTextRoomChannel::Reply reply)
{
    if (m_joinSent || !m_channel)
        return;
    m_joinSent = true;
    m_channel->request(QStringLiteral("join"), std::move(fields), std::move(reply));
}

void JanusTextRoomOpening::confirmIn()
{
    m_in = true;
    m_watch.stop();
}

void JanusTextRoomOpening::letGo(bool onServer)
{
    m_ended = true;
    m_watch.stop();
    if (const qint64 handle = std::exchange(m_handle, 0); onServer && handle != 0 && m_connection)
        m_connection->detach(handle);
    if (m_peer)
        m_peer->disconnect(); // nothing it still says reaches its owner, or the channel
    m_connection = nullptr;
}

} // namespace wp
