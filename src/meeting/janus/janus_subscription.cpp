#include "janus_subscription.h"

#include "janus_client_support.h"
#include "janus_connection.h"
#include "janus_meeting_client.h"

#include "meeting/video_frame_source.h"

#include <QJsonArray>

namespace wp {

using namespace janus_client;

JanusSubscription::JanusSubscription(JanusConnection *connection, Join join, MakePeer makePeer, QObject *parent)
    : QObject(parent), m_connection(connection), m_join(std::move(join)), m_makePeer(std::move(makePeer))
{
    m_askedFor.start();
    QPointer<JanusSubscription> self(this);
    QPointer<JanusConnection> reached(connection);
    connection->attach(kVideoRoom, [self, reached](qint64 handle, const QString &error) {
        if (self && !self->m_ended)
            self->onAttached(handle, error);
        else if (handle != 0 && reached) // given up meanwhile
            reached->detach(handle);
    });
}

void JanusSubscription::onAttached(qint64 handle, const QString &error)
{
    if (handle == 0 || !m_connection) {
        emit failed(QStringLiteral("the server gave no handle (%1)").arg(error));
        return;
    }
    m_handle = handle;
    m_peer = m_makePeer(this);
    m_pictureSilence.start();
    connect(m_peer->receivedVideo(), &VideoFrameSource::frameChanged, this, [this] { m_pictureSilence.start(); });
    connect(m_peer, &WebRtcPeer::localDescription, this, &JanusSubscription::onLocalDescription);
    connect(m_peer, &WebRtcPeer::localCandidate, this, &JanusSubscription::onLocalCandidate);
    connect(m_peer, &WebRtcPeer::failed, this, &JanusSubscription::failed);
    const QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                           {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                           {QStringLiteral("room"), m_join.room},
                           {QStringLiteral("pin"), m_join.pin},
                           {QStringLiteral("private_id"), m_join.privateId},
                           {QStringLiteral("streams"), QJsonArray{QJsonObject{{QStringLiteral("feed"), m_join.feed}}}}};
    m_connection->message(handle, body, {}, [self = QPointer<JanusSubscription>(this)](const QJsonObject &reply) {
        if (self)
            self->offered(reply);
    });
    emit attached();
}

void JanusSubscription::offered(const QJsonObject &reply)
{
    if (m_ended)
        return;
    const std::optional<JanusConnection::Description> offer = JanusConnection::sessionDescription(reply, QStringLiteral("offer"));
    if (!offer) {
        emit failed(QStringLiteral("no offer: ") + JanusConnection::errorText(reply));
        return;
    }
    m_peer->setRemoteDescription(offer->type, offer->sdp);
}

void JanusSubscription::onLocalDescription(const QString &type, const QString &sdp)
{
    if (m_connection)
        m_connection->message(m_handle, {{QStringLiteral("request"), QStringLiteral("start")}}, jsep(type, sdp));
}

void JanusSubscription::onLocalCandidate(int mLineIndex, const QString &candidate)
{
    if (m_connection && m_connection->isOpen())
        m_connection->trickle(m_handle, mLineIndex, candidate);
}

void JanusSubscription::handleEvent(const QString &kind, const QJsonObject &message)
{
    if (kind == QLatin1String("trickle"))
        addRemoteCandidate(m_peer, message);
}

void JanusSubscription::letGo(bool onServer)
{
    m_ended = true;
    if (const qint64 handle = std::exchange(m_handle, 0); onServer && handle != 0 && m_connection)
        m_connection->detach(handle);
    if (m_peer)
        m_peer->disconnect(); // nothing it still says reaches its owner
    m_connection = nullptr;
}

QString JanusSubscription::fault(bool cameraOn)
{
    if (!m_peer)
        return {};
    if (!cameraOn)
        m_pictureSilence.start(); // no pictures to wait for; counted from when the camera comes on
    // Whether the server's reports have started says little (some connections hear none for long
    // while their media flows): a report silence counts once reports came, pictures always.
    const std::chrono::milliseconds silence = m_peer->reportSilence();
    if (silence >= JanusMeetingClient::kMediaPathSilence)
        return QStringLiteral("no word from the server for %1 ms").arg(silence.count());
    if (framesComeUndecryptable())
        m_pictureSilence.start(); // the path works; setting it up again would not bring other keys
    if (m_askedFor.elapsed() >= JanusMeetingClient::kSubscriptionDeadline.count()
        && m_pictureSilence.elapsed() >= JanusMeetingClient::kPictureSilence.count())
        return QStringLiteral("no picture for %1 ms with the camera on").arg(m_pictureSilence.elapsed());
    return {};
}

bool JanusSubscription::framesComeUndecryptable()
{
    const WebRtcPeer::FrameCounts frames = m_peer->frameCounts();
    const bool refusedMore = frames.refused > m_framesSeen.refused;
    const bool openedMore = frames.openedVideo > m_framesSeen.openedVideo;
    m_framesSeen = frames;
    if (refusedMore && frames.openedVideo == 0 && frames.openedAudio == 0 && !m_toldKeysDiffer) {
        m_toldKeysDiffer = true;
        log(QStringLiteral("Keys do not match for participant %1: none of their %2 frames could be decrypted")
                .arg(m_join.feed)
                .arg(frames.refused));
    }
    return refusedMore && !openedMore;
}

bool JanusSubscription::isFlowing() const
{
    return m_peer && m_peer->reportSilence().count() > 0 && m_pictureSilence.elapsed() < JanusMeetingClient::kPictureSilence.count();
}

} // namespace wp
