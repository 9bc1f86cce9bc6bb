#pragma once

#include <QHttpServer>
#include <QObject>
#include <QSslCertificate>
#include <QString>

namespace wp {

/// A web service on this machine, for the demo and for tests: HTTPS on 127.0.0.1 at a port the system
/// chooses, with a certificate made at start that is its own authority. Subclasses add their routes
/// to `server()` in their constructor.
class LocalHttpsService : public QObject
{
    Q_OBJECT

public:
    /// Generates the certificate and listens. False (with `errorString()`) when either fails.
    bool start();
    QString errorString() const { return m_error; }
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    /// "127.0.0.1:<port>", the form of the host settings that point the module at a service.
    QString hostText() const;
    /// The certificate to trust (it is its own authority).
    QSslCertificate certificate() const { return m_certificate; }

signals:
    /// A request was answered with `status`.
    void requestHandled(int status);

protected:
    LocalHttpsService(QString logArea, QObject *parent);
    /// Whether the service is configured well enough to start; `why` says what is missing.
    virtual bool canStart(QString *why) const;
    QHttpServer &server() { return m_server; }
    const QString &logArea() const { return m_logArea; }

private:
    QString m_logArea;
    QHttpServer m_server;
    QSslCertificate m_certificate;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace wp
