#include "local_https_service.h"

#include "local_tls.h"
#include "log.h"

namespace wp {

LocalHttpsService::LocalHttpsService(QString logArea, QObject *parent) : QObject(parent), m_logArea(std::move(logArea))
{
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
    const LocalTlsIdentity identity = generateLocalTlsIdentity();
    if (!identity.isValid()) {
        m_error = identity.error;
        return false;
    }
    m_server.sslSetup(identity.certificate, identity.privateKey);
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    if (m_port == 0) {
        m_error = QStringLiteral("could not listen on 127.0.0.1");
        return false;
    }
    m_certificate = identity.certificate;
    logLine(m_logArea, QStringLiteral("Listening on https://%1").arg(hostText()));
    return true;
}

QString LocalHttpsService::hostText() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

} // namespace wp
