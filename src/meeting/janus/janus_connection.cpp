#include "janus_connection.h"

#include "platform/log.h"
#include "platform/network_trust.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QWebSocketHandshakeOptions>

namespace wp {

namespace {

const QString kArea = QStringLiteral("MediaServer");
// A message larger than this from the server is not read (a whole room's answer is a few KiB).
constexpr qint64 kMaxMessageBytes = 1024 * 1024;
// Reconnecting: the first pause, the longest, and how much is kept to send once reconnected.
constexpr int kFirstRetryMs = 200;
constexpr int kLongestRetryMs = 2000;
constexpr qsizetype kMaxQueued = 1000;

QString compact(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QJsonObject errorReply(const QString &reason)
{
    return {{QStringLiteral("janus"), QStringLiteral("error")},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("reason"), reason}}}};
}

} // namespace

JanusConnection::JanusConnection(QObject *parent) : QObject(parent)
{
    m_socket.setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    m_heartbeat.setInterval(kHeartbeatMs / 2);
    connect(&m_heartbeat, &QTimer::timeout, this, &JanusConnection::heartbeat);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_reconnecting && !m_closing) {
            m_connectDeadline.start();
            openTransport(m_url);
        }
    });
    m_connectDeadline.setSingleShot(true);
    m_connectDeadline.setInterval(kConnectTimeoutMs);
    // A reconnection counts once the session is claimed back: an attempt that has not got that far in
    // time (its packets lost in a dark link) is dropped and the next one tried.
    connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
        if (!m_reconnecting || m_closing)
            return;
        logLine(kArea, QStringLiteral("No reconnection within %1 ms; trying again").arg(kConnectTimeoutMs));
        dropAttempt();
        retryLater();
    });
    connect(&m_socket, &QWebSocket::connected, this, &JanusConnection::transportConnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &JanusConnection::received);
    // Certificate errors are reported and never ignored: the connection fails.
    connect(&m_socket, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        QStringList reasons;
        for (const QSslError &error : errors)
            reasons << error.errorString();
        logLine(kArea, QStringLiteral("The server's certificate is not trusted: ") + reasons.join(QStringLiteral("; ")));
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        transportClosed(QStringLiteral("connection closed (%1)")
                            .arg(m_socket.closeReason().isEmpty() ? m_socket.errorString() : m_socket.closeReason()));
    });
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            transportClosed(m_socket.errorString());
    });
}

void JanusConnection::openTransport(const QUrl &url)
{
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("janus-protocol")});
    m_socket.setSslConfiguration(NetworkTrust::sslConfiguration()); // wss: verified, never ignored
    m_socket.open(QNetworkRequest(url), options);
}

void JanusConnection::sendText(const QString &text)
{
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.sendTextMessage(text);
        return;
    }
    // The connection dropped and has not said so yet: a session's request waits for the reconnection.
    if (m_sessionId != 0 && !m_closing && m_queued.size() < kMaxQueued)
        m_queued.append(text);
}

void JanusConnection::closeTransport()
{
    m_socket.flush();
    m_socket.close();
}

void JanusConnection::abortTransport()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

void JanusConnection::heartbeat()
{
    if (m_reconnecting || m_closing || m_sessionId == 0)
        return;
    if (m_heard.elapsed() >= kSilenceLimitMs) {
        // Reported as lost first, so the socket's own report of the abort finds a reconnection under way.
        transportClosed(QStringLiteral("nothing heard from the server for %1 ms").arg(m_heard.elapsed()));
        abortTransport();
        return;
    }
    if (m_heard.elapsed() >= kHeartbeatMs && !m_keepaliveOut) {
        m_keepaliveOut = true;
        sendRequest({{QStringLiteral("janus"), QStringLiteral("keepalive")}}, {});
    }
}

void JanusConnection::transportConnected()
{
    m_heard.start();
    if (m_reconnecting) {
        claimSession();
        return;
    }
    sendRequest({{QStringLiteral("janus"), QStringLiteral("create")}}, [this](const QJsonObject &reply) {
        const qint64 id = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        if (reply.value(QStringLiteral("janus")).toString() != QLatin1String("success") || id <= 0) {
            fail(QStringLiteral("no session: ") + errorText(reply));
            return;
        }
        m_sessionId = id;
        m_heartbeat.start();
        emit opened();
    });
}

void JanusConnection::transportClosed(const QString &why)
{
    if (m_closing)
        return;
    if (m_reconnectLimit.count() <= 0 || m_sessionId == 0) {
        fail(why);
        return;
    }
    if (!m_reconnecting) {
        m_reconnecting = true;
        m_interruptedFor.start();
        m_retryDelayMs = kFirstRetryMs;
        logLine(kArea, QStringLiteral("Connection lost (%1); reconnecting").arg(why));
        emit interrupted(why);
    }
    retryLater();
}

void JanusConnection::retryLater()
{
    if (m_retry.isActive() || m_closing)
        return; // a retry is on its way already
    if (m_interruptedFor.elapsed() >= m_reconnectLimit.count()) {
        m_reconnecting = false;
        fail(QStringLiteral("no connection for %1 s").arg(m_reconnectLimit.count() / 1000.0));
        return;
    }
    m_retry.start(m_retryDelayMs);
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLongestRetryMs);
}

void JanusConnection::dropAttempt()
{
    if (auto claim = m_pending.find(std::exchange(m_claimTransaction, {})); claim != m_pending.end()) {
        claim->timer->stop();
        claim->timer->deleteLater();
        m_pending.erase(claim);
    }
    abortTransport();
}

void JanusConnection::reconnectNow(const QString &why)
{
    if (m_closing || m_sessionId == 0 || m_reconnectLimit.count() <= 0)
        return;
    if (!m_reconnecting) {
        // Reported as lost first, so the socket's own report of the abort finds a reconnection under way.
        transportClosed(why);
        abortTransport();
    } else {
        logLine(kArea, QStringLiteral("Reconnecting at once (%1)").arg(why));
        m_connectDeadline.stop();
        dropAttempt();
    }
    if (!m_reconnecting)
        return; // given up: closed() has been emitted
    m_retry.start(0);
}

QHostAddress JanusConnection::localAddress() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState ? m_socket.localAddress() : QHostAddress();
}

void JanusConnection::claimSession()
{
    // Sent ahead of anything queued: the server must know the session is this connection's first.
    const QString transaction = QString::number(m_nextTransaction++);
    m_claimTransaction = transaction;
    expectReply(transaction, [this](const QJsonObject &reply) {
        m_claimTransaction.clear();
        m_connectDeadline.stop();
        m_reconnecting = false;
        if (reply.value(QStringLiteral("janus")).toString() != QLatin1String("success")) {
            fail(QStringLiteral("the session could not be claimed back: ") + errorText(reply));
            return;
        }
        logLine(kArea, QStringLiteral("Reconnected after %1 ms").arg(m_interruptedFor.elapsed()));
        const QStringList queued = std::exchange(m_queued, {});
        for (const QString &text : queued)
            sendText(text);
        emit resumed();
    });
    sendText(compact({{QStringLiteral("janus"), QStringLiteral("claim")},
                      {QStringLiteral("session_id"), m_sessionId},
                      {QStringLiteral("transaction"), transaction}}));
}

JanusConnection::~JanusConnection()
{
    // Nothing can be waited for now: the session's end goes out and the connection closes at once.
    m_destroying = true;
    m_deleteWhenDone = false;
    close();
    transportDone();
}

void JanusConnection::open(const QUrl &url)
{
    m_closing = false;
    m_url = url;
    openTransport(url);
}

void JanusConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_heartbeat.stop();
    m_retry.stop();
    m_connectDeadline.stop();
    if (std::exchange(m_reconnecting, false)) {
        m_sessionId = 0; // no connection to end it over: the server lets it go
        m_queued.clear();
    }
    const qint64 session = std::exchange(m_sessionId, 0);
    failPending(QStringLiteral("connection closed"));
    if (session == 0) {
        transportDone();
        return;
    }
    m_endTransaction = QString::number(m_nextTransaction++);
    sendText(compact({{QStringLiteral("janus"), QStringLiteral("destroy")},
                      {QStringLiteral("session_id"), session},
                      {QStringLiteral("transaction"), m_endTransaction}}));
    if (!m_destroying)
        QTimer::singleShot(kSessionEndMs, this, &JanusConnection::transportDone);
}

void JanusConnection::finish()
{
    m_deleteWhenDone = true;
    if (m_transportDone)
        deleteLater();
    else
        close();
}

void JanusConnection::transportDone()
{
    if (m_transportDone)
        return;
    m_transportDone = true;
    closeTransport();
    if (m_deleteWhenDone)
        deleteLater();
}

void JanusConnection::attach(const QString &plugin, std::function<void(qint64, const QString &)> done)
{
    sendRequest({{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("plugin"), plugin}},
                [done = std::move(done)](const QJsonObject &reply) {
                    const qint64 handle =
                        reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
                    if (reply.value(QStringLiteral("janus")).toString() == QLatin1String("success") && handle != 0)
                        done(handle, {});
                    else
                        done(0, errorText(reply));
                });
}

void JanusConnection::detach(qint64 handle)
{
    if (isOpen())
        sendRequest({{QStringLiteral("janus"), QStringLiteral("detach")}, {QStringLiteral("handle_id"), handle}}, {});
}

void JanusConnection::message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep, Reply reply)
{
    QJsonObject request{{QStringLiteral("janus"), QStringLiteral("message")},
                        {QStringLiteral("handle_id"), handle},
                        {QStringLiteral("body"), body}};
    if (!jsep.isEmpty())
        request.insert(QStringLiteral("jsep"), jsep);
    sendRequest(std::move(request), std::move(reply));
}

void JanusConnection::trickle(qint64 handle, int mLineIndex, const QString &candidate)
{
    const QJsonObject entry = candidate.isEmpty()
                                  ? QJsonObject{{QStringLiteral("completed"), true}}
                                  : QJsonObject{{QStringLiteral("sdpMLineIndex"), mLineIndex},
                                                {QStringLiteral("candidate"), candidate}};
    sendRequest({{QStringLiteral("janus"), QStringLiteral("trickle")},
                 {QStringLiteral("handle_id"), handle},
                 {QStringLiteral("candidate"), entry}},
                {});
}

std::optional<JanusConnection::Description> JanusConnection::sessionDescription(const QJsonObject &message,
                                                                               const QString &expectedType)
{
    constexpr qsizetype kMaxDescriptionLength = 64 * 1024;
    const QJsonValue jsep = message.value(QStringLiteral("jsep"));
    if (!jsep.isObject())
        return std::nullopt;
    const QJsonValue type = jsep.toObject().value(QStringLiteral("type"));
    const QJsonValue sdp = jsep.toObject().value(QStringLiteral("sdp"));
    if (type.toString() != expectedType || !sdp.isString())
        return std::nullopt;
    const QString text = sdp.toString();
    if (!text.startsWith(QLatin1String("v=0")) || text.size() > kMaxDescriptionLength)
        return std::nullopt;
    return Description{expectedType, text};
}

QJsonObject JanusConnection::pluginData(const QJsonObject &message)
{
    return message.value(QStringLiteral("plugindata")).toObject().value(QStringLiteral("data")).toObject();
}

int JanusConnection::errorCode(const QJsonObject &message)
{
    if (message.value(QStringLiteral("janus")).toString() == QLatin1String("error"))
        return message.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
    return pluginData(message).value(QStringLiteral("error_code")).toInt();
}

QString JanusConnection::errorText(const QJsonObject &message)
{
    if (message.value(QStringLiteral("janus")).toString() == QLatin1String("error"))
        return message.value(QStringLiteral("error")).toObject().value(QStringLiteral("reason")).toString();
    return pluginData(message).value(QStringLiteral("error")).toString();
}

void JanusConnection::sendRequest(QJsonObject request, Reply reply)
{
    const QString transaction = QString::number(m_nextTransaction++);
    request.insert(QStringLiteral("transaction"), transaction);
    if (m_sessionId != 0)
        request.insert(QStringLiteral("session_id"), m_sessionId);
    if (reply)
        expectReply(transaction, std::move(reply));
    if (!m_reconnecting) {
        sendText(compact(request));
        return;
    }
    // Goes out, in order, once the session is back; the oldest goes first when too much waits.
    if (m_queued.size() >= kMaxQueued)
        m_queued.removeFirst();
    m_queued.append(compact(request));
}

void JanusConnection::expectReply(const QString &transaction, Reply reply)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, transaction] {
        const Pending pending = m_pending.take(transaction);
        if (pending.timer)
            pending.timer->deleteLater();
        if (pending.reply)
            pending.reply(errorReply(QStringLiteral("no answer in time")));
    });
    timer->start(kReplyTimeoutMs);
    m_pending.insert(transaction, {std::move(reply), timer});
}

void JanusConnection::received(const QString &text)
{
    m_heard.start();
    m_keepaliveOut = false;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        logLine(kArea, QStringLiteral("A message that is not a JSON object was ignored"));
        return;
    }
    const QJsonObject message = document.object();
    const QString kind = message.value(QStringLiteral("janus")).toString();
    const QString transaction = message.value(QStringLiteral("transaction")).toString();
    if (m_closing) {
        // Only the answer to the session's end matters now.
        if (!m_endTransaction.isEmpty() && transaction == m_endTransaction && kind != QLatin1String("ack"))
            transportDone();
        return;
    }
    if (kind == QLatin1String("ack"))
        return;
    if (!transaction.isEmpty() && m_pending.contains(transaction)) {
        const Pending pending = m_pending.take(transaction);
        pending.timer->stop();
        pending.timer->deleteLater();
        pending.reply(message);
        return;
    }
    if (kind == QLatin1String("timeout")) {
        fail(QStringLiteral("session timed out"));
        return;
    }
    const qint64 sender = message.value(QStringLiteral("sender")).toInteger();
    if (sender != 0)
        emit handleEvent(sender, message);
}

void JanusConnection::fail(const QString &why)
{
    if (m_closing)
        return;
    m_closing = true;
    m_transportDone = true;
    m_heartbeat.stop();
    m_retry.stop();
    m_connectDeadline.stop();
    m_queued.clear();
    m_sessionId = 0;
    logLine(kArea, QStringLiteral("Disconnected: ") + why);
    failPending(why);
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
    emit closed(why);
    if (m_deleteWhenDone)
        deleteLater();
}

void JanusConnection::failPending(const QString &why)
{
    const QHash<QString, Pending> pending = std::exchange(m_pending, {});
    for (const Pending &entry : pending) {
        entry.timer->stop();
        entry.timer->deleteLater();
    }
    for (const Pending &entry : pending)
        entry.reply(errorReply(why));
}

} // namespace wp
