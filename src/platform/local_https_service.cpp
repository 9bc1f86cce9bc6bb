#include "local_https_service.h"

#include "forwarded_client.h"
#include "local_tls.h"
#include "log.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace wp {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Answers a client has not taken yet; above this its further requests wait.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// Open connections at once that count as a burst: once they are all gone, freed memory goes back to the system.
constexpr int kBurstConnections = 8;
constexpr int kTrimDelayMs = 500;
// A closing connection: at most this long for the client to take the last answer,
constexpr int kClosingGraceMs = 2'000;
// and once the answer is sent, this long in which what the client still sends is read and dropped
// (closing on unread bytes would reset the connection and could lose the answer).
constexpr int kLingerMs = 300;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

QByteArray serialise(const HttpResponse &response, bool keepAlive, bool withBody)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (withBody)
        out += response.body;
    return out;
}

} // namespace

HttpResponse HttpResponse::json(const QJsonObject &object, int status)
{
    return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

/// Accepts connections for the service, which decides on each at once.
class LocalHttpsService::Listener : public QTcpServer
{
public:
    explicit Listener(LocalHttpsService *service) : QTcpServer(service), m_service(service)
    {
        // Out of descriptors: a pending connection that cannot be taken would wake the loop for ever.
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            logLine(m_service->logArea(), QStringLiteral("Cannot accept a connection (%1); pausing").arg(errorString()));
            pauseAccepting();
            QTimer::singleShot(200, this, [this] { resumeAccepting(); });
        });
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_service->accept(descriptor); }

private:
    LocalHttpsService *m_service;
};

/// One client connection: TLS, then requests read within the service's limits and answered in order.
class LocalHttpsConnection : public QObject
{
    Q_OBJECT

public:
    LocalHttpsConnection(LocalHttpsService *service, qintptr descriptor, const QHostAddress &client)
        : QObject(service), m_service(service), m_limits(service->limits()), m_parser(m_limits), m_client(client)
    {
        m_socket = new QSslSocket(this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &LocalHttpsConnection::timedOut);
        if (!m_socket->setSocketDescriptor(descriptor)) {
            QMetaObject::invokeMethod(this, &LocalHttpsConnection::finish, Qt::QueuedConnection);
            return;
        }
        m_socket->setReadBufferSize(4 * kReadChunk); // beyond it the kernel holds the client back
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(service->m_certificate);
        tls.setPrivateKey(service->m_privateKey);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        m_socket->setSslConfiguration(tls);
        connect(m_socket, &QSslSocket::readyRead, this, &LocalHttpsConnection::readRequests);
        connect(m_socket, &QSslSocket::bytesWritten, this, &LocalHttpsConnection::readRequests);
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] {
            if (m_closing)
                lingerIfSent();
        });
        connect(m_socket, &QSslSocket::disconnected, this, &LocalHttpsConnection::finish);
        connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                finish();
        });
        // The handshake and the first request share one time limit.
        m_timer.start(m_limits.requestTimeoutMs);
        m_socket->startServerEncryption();
    }

    /// Whether the connection may be closed to make room for a new one: it is not answering or closing.
    bool isWaiting() const { return !m_closing && !m_finished && !m_awaiting; }
    /// Since when it has waited for a request to arrive whole (since it opened, or since its last answer).
    qint64 waitingSince() const { return m_waitingSince; }
    /// Closes it to make room for a newer connection.
    void evict() { finish(); }

private:
    void readRequests()
    {
        if (m_closing) {
            m_socket->readAll();
            lingerIfSent();
            return;
        }
        m_reading = true;
        const auto notReading = qScopeGuard([this] { m_reading = false; });
        while (!m_awaiting && m_socket->bytesToWrite() <= kMaxUnsentBytes) {
            if (m_pending.isEmpty())
                m_pending = m_socket->read(kReadChunk);
            if (m_pending.isEmpty())
                return;
            const bool wasInRequest = m_parser.inRequest();
            m_pending.remove(0, m_parser.feed(m_pending));
            if (!wasInRequest && m_parser.inRequest())
                m_timer.start(m_limits.requestTimeoutMs); // from its first byte, a request has this long
            if (m_parser.expectsContinue() && !m_continueSent) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continueSent = true;
            }
            if (m_parser.state() == HttpRequestParser::State::failed) {
                refuse(m_parser.errorStatus(), m_parser.error());
                return;
            }
            if (m_parser.state() != HttpRequestParser::State::complete)
                continue;
            HttpRequest request = m_parser.takeRequest();
            request.peerAddress = forwardedClient(m_client.isNull() ? m_socket->peerAddress() : m_client,
                                                  request.header("x-forwarded-for"), m_service->trustedBalancers())
                                      .toString();
            m_continueSent = false;
            m_waitingSince = QDeadlineTimer::current().deadline();
            // Requests on one connection are answered in order: the next is read once this one is answered.
            m_awaiting = true;
            m_timer.start(m_limits.requestTimeoutMs);
            QPointer<LocalHttpsConnection> self(this);
            const bool keepAlive = request.keepAlive;
            const bool withBody = request.method != "HEAD";
            m_service->handleLater(request, [self, keepAlive, withBody](const HttpResponse &response) {
                if (self && self->m_awaiting)
                    self->answered(response, keepAlive, withBody);
            });
            if (m_awaiting || m_closing)
                return;
        }
    }

    void answered(const HttpResponse &response, bool keepAlive, bool withBody)
    {
        m_awaiting = false;
        answer(response, keepAlive, withBody);
        if (m_closing)
            return;
        m_timer.start(m_limits.idleTimeoutMs);
        if (!m_reading) // answered after the reading loop returned: read on from the event loop
            QMetaObject::invokeMethod(this, &LocalHttpsConnection::readRequests, Qt::QueuedConnection);
    }

    void answer(const HttpResponse &response, bool keepAlive, bool withBody)
    {
        m_socket->write(serialise(response, keepAlive, withBody));
        emit m_service->requestHandled(response.status);
        if (!keepAlive)
            close();
    }

    void refuse(int status, const QString &why)
    {
        logLine(m_service->logArea(), QStringLiteral("Request refused (%1): %2").arg(status).arg(why));
        m_pending.clear();
        answer(HttpResponse::withStatus(status), false, true);
    }

    // Sends what is queued, then closes; a client that does not take it is cut off.
    void close()
    {
        m_closing = true;
        m_pending.clear();
        m_timer.start(kClosingGraceMs);
        lingerIfSent();
    }

    void lingerIfSent()
    {
        if (m_lingering || m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0)
            return;
        m_lingering = true;
        m_timer.start(kLingerMs);
    }

    void timedOut()
    {
        if (m_awaiting) {
            m_awaiting = false;
            logLine(m_service->logArea(), QStringLiteral("No answer to a request in %1 ms").arg(m_limits.requestTimeoutMs));
            answer(HttpResponse::withStatus(503), false, true);
        } else if (m_closing || !m_socket->isEncrypted()) {
            finish();
        } else if (m_parser.inRequest()) {
            refuse(408, QStringLiteral("request not received in %1 ms").arg(m_limits.requestTimeoutMs));
        } else {
            close(); // idle, or connected without ever sending a request
        }
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        m_socket->abort();
        m_service->connectionClosed();
        deleteLater();
    }

    LocalHttpsService *m_service;
    HttpLimits m_limits;
    HttpRequestParser m_parser;
    QHostAddress m_client; ///< who the connection is from, as a balancer's PROXY header said; null: the peer
    QSslSocket *m_socket = nullptr;
    QTimer m_timer;
    QByteArray m_pending;
    qint64 m_waitingSince = QDeadlineTimer::current().deadline();
    bool m_continueSent = false;
    bool m_awaiting = false;      ///< a request is with the service, not answered yet
    bool m_reading = false;       ///< inside the loop that reads requests
    bool m_closing = false;
    bool m_lingering = false;
    bool m_finished = false;
};

/// A connection from a trusted balancer before TLS: the PROXY header it may begin with is read off the
/// socket (and only it: the handshake's bytes stay for TLS), then the connection is served as the
/// client's it names.
class PendingProxyHeader : public QObject
{
public:
    PendingProxyHeader(LocalHttpsService *service, qintptr descriptor, QHostAddress peer)
        : QObject(service), m_service(service), m_descriptor(descriptor), m_peer(std::move(peer)),
          m_notifier(descriptor, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &PendingProxyHeader::readable);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { drop(QStringLiteral("no PROXY header or handshake in time")); });
        m_timer.start(service->limits().requestTimeoutMs);
    }
    ~PendingProxyHeader() override
    {
        if (m_descriptor >= 0) // the service went first
            ::close(int(m_descriptor));
    }

private:
    void readable()
    {
        char buffer[ProxyHeader::kMaxLength];
        const ssize_t peeked = ::recv(int(m_descriptor), buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (peeked <= 0) {
            drop({});
            return;
        }
        const ProxyHeader header = ProxyHeader::read(QByteArrayView(buffer, peeked));
        switch (header.state) {
        case ProxyHeader::State::incomplete:
            if (peeked >= ProxyHeader::kMaxLength)
                drop(QStringLiteral("a PROXY header longer than any"));
            return;
        case ProxyHeader::State::invalid:
            drop(QStringLiteral("a PROXY header that is not one"));
            return;
        case ProxyHeader::State::none:
            handOver(m_peer);
            return;
        case ProxyHeader::State::complete:
            if (::recv(int(m_descriptor), buffer, size_t(header.length), MSG_DONTWAIT) != ssize_t(header.length)) {
                drop(QStringLiteral("the PROXY header could not be taken off the connection"));
                return;
            }
            handOver(header.source.isNull() ? m_peer : header.source);
            return;
        }
    }

    void handOver(const QHostAddress &client)
    {
        m_notifier.setEnabled(false);
        m_timer.stop();
        m_service->serve(std::exchange(m_descriptor, -1), client);
        deleteLater();
    }

    void drop(const QString &why)
    {
        if (!why.isEmpty())
            logLine(m_service->logArea(), QStringLiteral("Connection from balancer %1 closed: %2").arg(m_peer.toString(), why));
        m_notifier.setEnabled(false);
        m_timer.stop();
        ::close(int(std::exchange(m_descriptor, -1)));
        m_service->connectionClosed();
        deleteLater();
    }

    LocalHttpsService *m_service;
    qintptr m_descriptor;
    QHostAddress m_peer;
    QSocketNotifier m_notifier;
    QTimer m_timer;
};

LocalHttpsService::LocalHttpsService(QString logArea, QObject *parent) : QObject(parent), m_logArea(std::move(logArea))
{
}

LocalHttpsService::~LocalHttpsService()
{
    // Connections report their end to this object, so they go while it is still whole.
    delete m_listener;
    m_listener = nullptr;
    qDeleteAll(findChildren<LocalHttpsConnection *>(Qt::FindDirectChildrenOnly));
}

void LocalHttpsService::handleLater(const HttpRequest &request, Responder respond)
{
    respond(handle(request));
}

bool LocalHttpsService::canStart(QString *) const
{
    return true;
}

bool LocalHttpsService::start()
{
    if (isListening())
        return true;
    if (!canStart(&m_error))
        return false;
    if (m_certificate.isNull() || m_privateKey.isNull()) {
        const LocalTlsIdentity identity = generateLocalTlsIdentity(m_address);
        if (!identity.isValid()) {
            m_error = identity.error;
            return false;
        }
        m_certificate = identity.certificate;
        m_privateKey = identity.privateKey;
    }
    auto *listener = new Listener(this);
    if (!listener->listen(m_address, m_requestedPort)) {
        m_error = QStringLiteral("could not listen on %1: ").arg(m_address.toString()) + listener->errorString();
        delete listener;
        return false;
    }
    m_listener = listener;
    m_port = listener->serverPort();
    logLine(m_logArea, QStringLiteral("Listening on https://%1").arg(hostText()));
    return true;
}

QString LocalHttpsService::hostText() const
{
    const QString address = m_address.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(m_address.toString())
                                : m_address.toString();
    return QStringLiteral("%1:%2").arg(address).arg(m_port);
}

void LocalHttpsService::accept(qintptr descriptor)
{
    if (m_openConnections >= m_limits.maxConnections && !evictLongestWaiting()) {
        // Every connection is busy answering: the new one is closed at once rather than kept waiting.
        QTcpSocket refused;
        if (refused.setSocketDescriptor(descriptor))
            refused.abort();
        return;
    }
    ++m_openConnections;
    m_peakConnections = std::max(m_peakConnections, m_openConnections);
    if (!m_balancers.isEmpty()) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        QHostAddress from;
        if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            from.setAddress(reinterpret_cast<const sockaddr *>(&peer));
        if (isBalancer(from, m_balancers)) {
            new PendingProxyHeader(this, descriptor, from);
            return;
        }
    }
    serve(descriptor, {});
}

void LocalHttpsService::serve(qintptr descriptor, const QHostAddress &client)
{
    new LocalHttpsConnection(this, descriptor, client);
}

bool LocalHttpsService::evictLongestWaiting()
{
    // A client holding many connections open without finishing a request must not keep others out: the
    // connection that has waited longest for its request makes room, so a newcomer is always let in.
    LocalHttpsConnection *longest = nullptr;
    for (LocalHttpsConnection *connection : findChildren<LocalHttpsConnection *>(Qt::FindDirectChildrenOnly)) {
        if (connection->isWaiting() && (!longest || connection->waitingSince() < longest->waitingSince()))
            longest = connection;
    }
    if (!m_atConnectionCap)
        logLine(m_logArea, QStringLiteral("%1 connections open; %2")
                               .arg(m_openConnections)
                               .arg(longest ? QStringLiteral("closing the one waiting longest for each new one")
                                            : QStringLiteral("closing new ones")));
    m_atConnectionCap = true;
    if (!longest)
        return false;
    longest->evict();
    return true;
}

void LocalHttpsService::connectionClosed()
{
    --m_openConnections;
    if (m_openConnections == 0 && m_peakConnections >= kBurstConnections) {
        m_peakConnections = 0;
        // Once the closed connections' objects are gone (they are deleted from the event loop).
        QTimer::singleShot(kTrimDelayMs, this, [] {
#ifdef __GLIBC__
            malloc_trim(0); // the allocator would otherwise keep a burst's buffers for good
#endif
        });
    }
    // Logged once per burst: an eviction drops the count below the cap only for a moment.
    if (m_atConnectionCap && m_openConnections <= m_limits.maxConnections / 2) {
        m_atConnectionCap = false;
        logLine(m_logArea, QStringLiteral("Well below the connection cap again"));
    }
}

} // namespace wp

#include "local_https_service.moc"
