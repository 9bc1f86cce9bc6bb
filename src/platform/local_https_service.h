#pragma once

#include "http_request_parser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>

class QTcpServer;

namespace wp {

/// An answer of a local service.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    static HttpResponse json(const QJsonObject &object, int status = 200);
    /// An empty answer with only a status.
    static HttpResponse withStatus(int status) { return {status, {}, {}}; }
};

/// A web service on this machine, for the demo, the tests and the party server: HTTPS on 127.0.0.1 (or
/// the address set with `setListenAddress()`) at a port the system chooses, with a certificate made at start that is its own authority. Subclasses answer requests in
/// `handle()`.
///
/// Connections are served within `HttpLimits`: bodies, heads and header counts are bounded before
/// they are kept (413, 431), a request must arrive in full within a time limit (408, then closed), idle
/// kept-alive connections are closed, and at the connection cap the connection that has waited longest
/// for a request makes room for each new one (a new one is closed at once only when all are busy
/// answering), so that one client cannot starve the others or make the service hold much memory.
class LocalHttpsService : public QObject
{
    Q_OBJECT

public:
    ~LocalHttpsService() override;

    /// Generates the certificate and listens. False (with `errorString()`) when either fails.
    bool start();
    QString errorString() const { return m_error; }
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    /// "<address>:<port>", the form of the host settings that point the module at a service.
    QString hostText() const;
    /// Listen on this address instead of 127.0.0.1 (before `start()`), for a service other machines
    /// reach; the certificate then names it too.
    void setListenAddress(const QHostAddress &address) { m_address = address; }
    /// Listen on this port instead of one the system chooses (before `start()`).
    void setListenPort(quint16 port) { m_requestedPort = port; }
    /// Serve with this certificate and key instead of making them at start (before `start()`), so
    /// that copies of a service behind one address show the same certificate.
    void setIdentity(const QSslCertificate &certificate, const QSslKey &key)
    {
        m_certificate = certificate;
        m_privateKey = key;
    }
    /// The certificate to trust (it is its own authority).
    QSslCertificate certificate() const { return m_certificate; }

    const HttpLimits &limits() const { return m_limits; }
    /// Applies to connections accepted from then on.
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    /// Connections open now (handshaking, reading, answering or idle).
    int openConnections() const { return m_openConnections; }
    /// The balancers in front of this service: a connection from one of them may begin with a PROXY
    /// protocol header (version 1 or 2), and its requests' `X-Forwarded-For` counts, so that a
    /// request's `peerAddress` is the client's. From anyone else neither is believed. None by default.
    void setTrustedBalancers(QList<QHostAddress> balancers) { m_balancers = std::move(balancers); }
    const QList<QHostAddress> &trustedBalancers() const { return m_balancers; }

signals:
    /// A request was answered with `status` (refusals by the limits included).
    void requestHandled(int status);

protected:
    LocalHttpsService(QString logArea, QObject *parent);
    /// Whether the service is configured well enough to start; `why` says what is missing.
    virtual bool canStart(QString *why) const;
    /// The answer to one complete request that kept within the limits.
    virtual HttpResponse handle(const HttpRequest &request) = 0;
    using Responder = std::function<void(const HttpResponse &response)>;
    /// For an answer that needs to wait for something (another service): `respond` may be called
    /// later, on this thread, once; the connection reads its next request only then. Unanswered
    /// within the request time limit, the client gets 503. By default answers with `handle()` at once.
    virtual void handleLater(const HttpRequest &request, Responder respond);
    const QString &logArea() const { return m_logArea; }

private:
    friend class LocalHttpsConnection;
    friend class PendingProxyHeader;
    class Listener;
    void accept(qintptr descriptor);
    /// A connection whose client is known: TLS and requests from here on.
    void serve(qintptr descriptor, const QHostAddress &client);
    /// Closes the open connection that has waited longest for a request; false when every one is answering.
    bool evictLongestWaiting();
    void connectionClosed();

    QString m_logArea;
    HttpLimits m_limits;
    QTcpServer *m_listener = nullptr;
    QHostAddress m_address{QHostAddress::LocalHost};
    QList<QHostAddress> m_balancers;
    QSslCertificate m_certificate;
    QSslKey m_privateKey;
    quint16 m_port = 0;
    quint16 m_requestedPort = 0;
    QString m_error;
    int m_openConnections = 0;
    int m_peakConnections = 0; ///< since the last time all connections were gone after a burst
    bool m_atConnectionCap = false;
};

} // namespace wp
