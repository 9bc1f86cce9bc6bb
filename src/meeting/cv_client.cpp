#include "cv_client.h"

namespace wp {
namespace {

void disconnectAll(QList<QMetaObject::Connection> &connections)
{
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        QObject::disconnect(connection);
    connections.clear();
}

/// What connections to a delegate are tied to: the delegate itself when it is a QObject, so that its
/// destruction ends them, else the client.
template <typename Delegate>
QObject *lifetimeOf(Delegate *delegate, QObject *client)
{
    auto *object = dynamic_cast<QObject *>(delegate);
    return object ? object : client;
}

} // namespace

void CVClient::routeEventsTo(CVClientDelegate *delegate)
{
    disconnectAll(m_delegateConnections);
    if (!delegate)
        return;
    QObject *context = lifetimeOf(delegate, this);
    auto &c = m_delegateConnections;
    auto *d = delegate;
    c << connect(this, &CVClient::didLocalUserJoinedMeeting, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u) { d->didLocalUserJoinedMeeting(m, u); });
    c << connect(this, &CVClient::didLocalUserFailedToJoinMeeting, context,
                 [d](const CVMeetingJoinError &e) { d->didLocalUserFailedToJoinMeeting(e); });
    c << connect(this, &CVClient::didLocalUserLeftMeeting, context,
                 [d](const CVMeeting &m, CVUserLeftReason r) { d->didLocalUserLeftMeeting(m, r); });
    c << connect(this, &CVClient::didRemoteUserJoinedMeeting, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u) { d->didRemoteUserJoinedMeeting(m, u); });
    c << connect(this, &CVClient::didRemoteUserLeftMeeting, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u, CVUserLeftReason r) {
                     d->didRemoteUserLeftMeeting(m, u, r);
                 });
    c << connect(this, &CVClient::didRemoteUserMicStatusUpdated, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u, bool muted) {
                     d->didRemoteUserMicStatusUpdated(m, u, muted);
                 });
    c << connect(this, &CVClient::didRemoteUserVideoStatusUpdated, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u, bool muted) {
                     d->didRemoteUserVideoStatusUpdated(m, u, muted);
                 });
    c << connect(this, &CVClient::didLocalUserMicStatusUpdated, context,
                 [d](const CVMeeting &m, bool muted) { d->didLocalUserMicStatusUpdated(m, muted); });
    c << connect(this, &CVClient::didLocalUserVideoStatusUpdated, context,
                 [d](const CVMeeting &m, bool muted) { d->didLocalUserVideoStatusUpdated(m, muted); });
    c << connect(this, &CVClient::didLoudestSpeakerUpdated, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u) { d->didLoudestSpeakerUpdated(m, u); });
    c << connect(this, &CVClient::didLocalSpeakerVolumeChanges, context,
                 [d](const CVMeeting &m, int volume, bool speaking) {
                     d->didLocalSpeakerVolumeChanges(m, volume, speaking);
                 });
    c << connect(this, &CVClient::didMeetingDataRefreshed, context,
                 [d](const CVMeeting &m, CVMeetingRefreshReason r) { d->didMeetingDataRefreshed(m, r); });
    c << connect(this, &CVClient::didNetworkConnectedStateUpdated, context,
                 [d](const CVMeeting &m, bool connected) { d->didNetworkConnectedStateUpdated(m, connected); });
    c << connect(this, &CVClient::didRecieveReaction, context,
                 [d](const CVMeeting &m, const CVMeetingUserRef &u, const QString &type) {
                     d->didRecieveReaction(m, u, type);
                 });
}

void CVClient::addChatDelegate(CVChatClientDelegate *delegate, const QUuid &identifier)
{
    auto &c = m_chatConnections[identifier];
    disconnectAll(c);
    if (!delegate) {
        m_chatConnections.remove(identifier);
        return;
    }
    QObject *context = lifetimeOf(delegate, this);
    auto *d = delegate;
    c << connect(this, &CVClient::didRecieveNewChatMessage, context,
                 [d](const CVChatMessage &m) { d->didRecieveNewChatMessage(m); });
    c << connect(this, &CVClient::didRecievePrivateChatMessage, context,
                 [d](const CVChatMessage &m) { d->didRecievePrivateChatMessage(m); });
    c << connect(this, &CVClient::didChatMessagesRefreshed, context, [d] { d->didChatMessagesRefreshed(); });
}

} // namespace wp
