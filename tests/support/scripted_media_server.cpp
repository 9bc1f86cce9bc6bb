#include "scripted_media_server.h"

#include "meeting/video_frame_source.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QImage>
#include <QTimer>

namespace wp::test {

namespace {

const QString kVideoRoom = QStringLiteral("janus.plugin.videoroom");
const QString kTextRoom = QStringLiteral("janus.plugin.textroom");
const QString kStandInSdp = QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject pluginEvent(const QString &plugin, const QString &transaction, qint64 sender, const QJsonObject &data)
{
    QJsonObject event{{QStringLiteral("janus"), QStringLiteral("event")},
                      {QStringLiteral("session_id"), 1},
                      {QStringLiteral("sender"), sender},
                      {QStringLiteral("plugindata"), QJsonObject{{QStringLiteral("plugin"), plugin}, {QStringLiteral("data"), data}}}};
    if (!transaction.isEmpty())
        event.insert(QStringLiteral("transaction"), transaction);
    return event;
}

QJsonObject withJsep(QJsonObject message, const QString &type)
{
    message.insert(QStringLiteral("jsep"), QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("sdp"), kStandInSdp}});
    return message;
}

} // namespace

/// The client's connection: what it sends goes to the server object, what the server says comes back
/// on the next turn of the event loop, as from a socket.
class ScriptedConnection : public JanusConnection
{
public:
    ScriptedConnection(ScriptedMediaServer *server, QObject *parent) : JanusConnection(parent), m_server(server) {}
    void deliver(const QString &text) { received(text); }
    void drop() { transportClosed(QStringLiteral("connection reset")); }
    QHostAddress localAddress() const override { return m_localAddress; }

protected:
    void openTransport(const QUrl &) override
    {
        m_localAddress = {};
        if (m_server)
            for (const LocalAddress &local : std::as_const(m_server->machineAddresses))
                if (local.usable) {
                    m_localAddress = local.address;
                    break;
                }
        QTimer::singleShot(0, this, [this] { transportConnected(); });
    }
    void sendText(const QString &text) override
    {
        if (m_server)
            m_server->received(this, text);
    }
    void closeTransport() override {}

private:
    QPointer<ScriptedMediaServer> m_server;
    QHostAddress m_localAddress;
};

/// The machine's addresses as the server's test sets them.
class ScriptedNetworkWatch : public NetworkWatch
{
public:
    ScriptedNetworkWatch(QList<LocalAddress> addresses, QObject *parent)
        : NetworkWatch(FollowingNothing{}, std::move(addresses), parent)
    {
    }
    void change(const QList<LocalAddress> &addresses) { setAddresses(addresses); }
};

/// A peer without media: it answers an offer at once, opens its data channel when it has one, and
/// hands the text room's requests to the server.
class StandInPeer : public WebRtcPeer
{
public:
    StandInPeer(ScriptedMediaServer *server, Kind kind, Options options, QObject *parent)
        : WebRtcPeer(kind, std::move(options), WithoutMedia{}, parent), m_server(server)
    {
        if (kind != Kind::subscriber)
            return;
        m_pictures.setInterval(200);
        connect(&m_pictures, &QTimer::timeout, this, [this] {
            if (m_server && m_server->subscriberPicturesFlow) {
                QImage picture(4, 4, QImage::Format_RGB32);
                picture.fill(Qt::darkGray);
                receivedVideo()->swapFrame(std::move(picture));
            }
        });
        m_pictures.start();
    }

    void start() override
    {
        if (kind() == Kind::publisher)
            QTimer::singleShot(0, this, [this] { emit localDescription(QStringLiteral("offer"), kStandInSdp); });
    }
    void setRemoteDescription(const QString &type, const QString &) override
    {
        if (type != QLatin1String("offer"))
            return;
        QTimer::singleShot(0, this, [this] {
            emit localDescription(QStringLiteral("answer"), kStandInSdp);
            if (kind() != Kind::data)
                return;
            if (m_server && m_server->textChannelsThatStall > 0)
                --m_server->textChannelsThatStall;
            else
                emit dataChannelOpened();
        });
    }
    void addRemoteCandidate(int, const QString &) override {}
    QString usedLocalAddress() const override
    {
        return options().iceAddress.isEmpty() ? options().localAddresses.value(0) : options().iceAddress;
    }
    std::chrono::milliseconds reportSilence() const override
    {
        if (!m_server)
            return std::chrono::milliseconds(0);
        return kind() == Kind::publisher ? m_server->publisherReportSilence : m_server->subscriberReportSilence;
    }
    void setAudioSending(bool) override {}
    void setVideoSending(bool) override {}
    void setPlaybackVolume(double) override {}
    bool sendText(const QString &text) override
    {
        if (kind() != Kind::data || !m_server)
            return false;
        m_server->receivedText(this, text);
        return true;
    }
    void deliver(const QString &text) { emit textReceived(text); }

private:
    QPointer<ScriptedMediaServer> m_server;
    QTimer m_pictures;
};

ScriptedMediaServer::ScriptedMediaServer(QObject *parent) : QObject(parent)
{
    answer = [this](const QJsonObject &request) { return defaultAnswers(request); };
    answerText = [this](const QJsonObject &request) { return defaultTextAnswers(request); };
}

ScriptedMediaServer::~ScriptedMediaServer() = default;

JanusMeetingClient::Backends ScriptedMediaServer::backends()
{
    JanusMeetingClient::Backends backends;
    QPointer<ScriptedMediaServer> self(this);
    backends.connection = [self](QObject *parent) -> JanusConnection * {
        auto *connection = new ScriptedConnection(self, parent);
        if (self)
            self->m_connection = connection;
        return connection;
    };
    backends.peer = [self](WebRtcPeer::Kind kind, WebRtcPeer::Options options, QObject *parent) -> WebRtcPeer * {
        if (self && kind == WebRtcPeer::Kind::publisher)
            self->publishersOffered.append(options.iceAddress.isEmpty() ? options.localAddresses : QStringList{options.iceAddress});
        return new StandInPeer(self, kind, std::move(options), parent);
    };
    backends.networkWatch = [self](QObject *parent) -> NetworkWatch * {
        auto *watch = new ScriptedNetworkWatch(self ? self->machineAddresses : QList<LocalAddress>{}, parent);
        if (self)
            self->m_watch = watch;
        return watch;
    };
    backends.roomAccess = [self](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
        RoomAccess access = RoomCredentials{data.meetingId, data.meetingPin};
        if (self && self->accessRefusal)
            access = *self->accessRefusal;
        QTimer::singleShot(0, context, [done, access] { done(access); });
    };
    return backends;
}

void ScriptedMediaServer::received(ScriptedConnection *connection, const QString &text)
{
    m_connection = connection;
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    requests.append(request);
    deliver(answer(request));
}

void ScriptedMediaServer::receivedText(StandInPeer *peer, const QString &text)
{
    m_textPeer = peer;
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    requests.append(request);
    if (request.value(QStringLiteral("textroom")).toString() == QLatin1String("join"))
        m_textName = request.value(QStringLiteral("username")).toString();
    for (const QJsonObject &event : answerText(request))
        injectText(event);
}

void ScriptedMediaServer::deliver(const QList<QJsonObject> &messages)
{
    for (const QJsonObject &message : messages)
        injectEvent(message);
}

void ScriptedMediaServer::injectEvent(const QJsonObject &message)
{
    injectRaw(compact(message));
}

void ScriptedMediaServer::injectRaw(const QString &text)
{
    QPointer<ScriptedConnection> connection = m_connection;
    QTimer::singleShot(0, this, [connection, text] {
        if (connection)
            connection->deliver(text);
    });
}

void ScriptedMediaServer::injectText(const QJsonObject &event)
{
    QPointer<StandInPeer> peer = m_textPeer;
    const QString text = compact(event);
    QTimer::singleShot(0, this, [peer, text] {
        if (peer)
            peer->deliver(text);
    });
}

void ScriptedMediaServer::changeAddresses(const QList<LocalAddress> &addresses)
{
    machineAddresses = addresses;
    if (m_watch)
        m_watch->change(addresses);
}

void ScriptedMediaServer::dropConnection()
{
    if (m_connection)
        m_connection->drop();
}

QJsonObject ScriptedMediaServer::videoRoomEvent(const QJsonObject &fields) const
{
    QJsonObject data = fields;
    data.insert(QStringLiteral("videoroom"), QStringLiteral("event"));
    return pluginEvent(kVideoRoom, {}, m_publisherHandle, data);
}

QJsonObject ScriptedMediaServer::lastTextRequest(const QString &kind) const
{
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->value(QStringLiteral("textroom")).toString() == kind)
            return *it;
    return {};
}

QList<QJsonObject> ScriptedMediaServer::defaultAnswers(const QJsonObject &request)
{
    const QString kind = request.value(QStringLiteral("janus")).toString();
    const QString transaction = request.value(QStringLiteral("transaction")).toString();
    const qint64 handle = request.value(QStringLiteral("handle_id")).toInteger();
    auto success = [&](const QJsonObject &data) {
        QJsonObject reply{{QStringLiteral("janus"), QStringLiteral("success")}, {QStringLiteral("transaction"), transaction}};
        if (!data.isEmpty())
            reply.insert(QStringLiteral("data"), data);
        return reply;
    };
    if (kind == QLatin1String("create"))
        return {success({{QStringLiteral("id"), sessionId()}})};
    if (kind == QLatin1String("attach")) {
        const qint64 id = m_nextHandle++;
        m_plugins.insert(id, request.value(QStringLiteral("plugin")).toString());
        return {success({{QStringLiteral("id"), id}})};
    }
    if (kind == QLatin1String("detach") || kind == QLatin1String("destroy") || kind == QLatin1String("claim"))
        return {success({})};
    if (kind != QLatin1String("message"))
        return {QJsonObject{{QStringLiteral("janus"), QStringLiteral("ack")}, {QStringLiteral("transaction"), transaction}}};

    const QJsonObject body = request.value(QStringLiteral("body")).toObject();
    const QString what = body.value(QStringLiteral("request")).toString();
    const QString plugin = m_plugins.value(handle);
    if (plugin == kTextRoom) {
        if (what == QLatin1String("setup"))
            return {withJsep(pluginEvent(kTextRoom, transaction, handle, {{QStringLiteral("textroom"), QStringLiteral("event")},
                                                                         {QStringLiteral("result"), QStringLiteral("ok")}}),
                             QStringLiteral("offer"))};
        if (what == QLatin1String("exists"))
            return {pluginEvent(kTextRoom, transaction, handle, {{QStringLiteral("textroom"), QStringLiteral("success")},
                                                                 {QStringLiteral("exists"), false}})};
        return {pluginEvent(kTextRoom, transaction, handle, {{QStringLiteral("textroom"), QStringLiteral("event")},
                                                             {QStringLiteral("result"), QStringLiteral("ok")}})};
    }
    if (what == QLatin1String("listparticipants")) {
        QJsonArray participants;
        for (const QJsonValue &publisher : std::as_const(publishers)) {
            QJsonObject entry = publisher.toObject();
            entry.insert(QStringLiteral("publisher"), true);
            participants.append(entry);
        }
        for (const QJsonValue &attendee : std::as_const(attendees)) {
            QJsonObject entry = attendee.toObject();
            entry.insert(QStringLiteral("publisher"), false);
            participants.append(entry);
        }
        const QJsonObject data{{QStringLiteral("videoroom"), QStringLiteral("participants")},
                               {QStringLiteral("participants"), participants}};
        return {{{QStringLiteral("janus"), QStringLiteral("success")},
                 {QStringLiteral("transaction"), transaction},
                 {QStringLiteral("plugindata"), QJsonObject{{QStringLiteral("plugin"), kVideoRoom}, {QStringLiteral("data"), data}}}}};
    }
    if (what == QLatin1String("join") && body.value(QStringLiteral("ptype")).toString() == QLatin1String("publisher")) {
        m_publisherHandle = handle;
        return {pluginEvent(kVideoRoom, transaction, handle,
                            {{QStringLiteral("videoroom"), QStringLiteral("joined")},
                             {QStringLiteral("room"), body.value(QStringLiteral("room"))},
                             {QStringLiteral("id"), body.value(QStringLiteral("id"))},
                             {QStringLiteral("private_id"), 4242},
                             {QStringLiteral("publishers"), publishers},
                             {QStringLiteral("attendees"), attendees}})};
    }
    if (what == QLatin1String("join"))
        return {withJsep(pluginEvent(kVideoRoom, transaction, handle, {{QStringLiteral("videoroom"), QStringLiteral("attached")}}),
                         QStringLiteral("offer"))};
    if (what == QLatin1String("publish")) {
        QList<QJsonObject> answers{withJsep(pluginEvent(kVideoRoom, transaction, handle,
                                                        {{QStringLiteral("videoroom"), QStringLiteral("event")},
                                                         {QStringLiteral("configured"), QStringLiteral("ok")}}),
                                            QStringLiteral("answer"))};
        if (mediaComesUp)
            answers.append({{QStringLiteral("janus"), QStringLiteral("webrtcup")}, {QStringLiteral("sender"), handle}});
        return answers;
    }
    if (what == QLatin1String("unpublish"))
        return {pluginEvent(kVideoRoom, transaction, handle, {{QStringLiteral("videoroom"), QStringLiteral("event")},
                                                              {QStringLiteral("unpublished"), QStringLiteral("ok")}}),
                {{QStringLiteral("janus"), QStringLiteral("hangup")}, {QStringLiteral("sender"), handle},
                 {QStringLiteral("reason"), QStringLiteral("Unpublished")}}};
    if (what == QLatin1String("leave"))
        return {pluginEvent(kVideoRoom, transaction, handle, {{QStringLiteral("videoroom"), QStringLiteral("event")},
                                                              {QStringLiteral("leaving"), QStringLiteral("ok")}})};
    return {pluginEvent(kVideoRoom, transaction, handle, {{QStringLiteral("videoroom"), QStringLiteral("event")},
                                                          {QStringLiteral("started"), QStringLiteral("ok")}})};
}

QList<QJsonObject> ScriptedMediaServer::defaultTextAnswers(const QJsonObject &request)
{
    const QString kind = request.value(QStringLiteral("textroom")).toString();
    const QJsonValue transaction = request.value(QStringLiteral("transaction"));
    if (kind == QLatin1String("join"))
        return {{{QStringLiteral("textroom"), QStringLiteral("success")},
                 {QStringLiteral("transaction"), transaction},
                 {QStringLiteral("participants"), textParticipants}}};
    if (kind == QLatin1String("listparticipants")) {
        QJsonArray everyone = textParticipants;
        everyone.append(QJsonObject{{QStringLiteral("username"), m_textName}});
        return {{{QStringLiteral("transaction"), transaction}, {QStringLiteral("participants"), everyone}}}; // as the room answers
    }
    if (kind == QLatin1String("message")) {
        QList<QJsonObject> events;
        if (request.value(QStringLiteral("ack")).toBool())
            events.append({{QStringLiteral("textroom"), QStringLiteral("success")}, {QStringLiteral("transaction"), transaction}});
        // The room sends every message to everyone in it, the sender too.
        events.append({{QStringLiteral("textroom"), QStringLiteral("message")},
                       {QStringLiteral("room"), request.value(QStringLiteral("room"))},
                       {QStringLiteral("from"), m_textName},
                       {QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                       {QStringLiteral("text"), request.value(QStringLiteral("text"))}});
        return events;
    }
    return {{{QStringLiteral("textroom"), QStringLiteral("success")}, {QStringLiteral("transaction"), transaction}}};
}

} // namespace wp::test
