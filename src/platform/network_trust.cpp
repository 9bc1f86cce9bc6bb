#include "network_trust.h"

#include "log.h"

#include <QFile>
#include <QMutex>
#include <QNetworkRequest>

namespace wp::NetworkTrust {
namespace {
QMutex mutex;
QList<QSslCertificate> &extra()
{
    static QList<QSslCertificate> list = [] {
        QList<QSslCertificate> fromEnvironment;
        const QString path = qEnvironmentVariable("WP_TRUSTED_CA_FILE");
        if (!path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                fromEnvironment = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            if (fromEnvironment.isEmpty())
                logLine(QStringLiteral("Network"), QStringLiteral("No certificate could be read from WP_TRUSTED_CA_FILE"));
        }
        return fromEnvironment;
    }();
    return list;
}
} // namespace

void addTrustedCertificate(const QSslCertificate &certificate)
{
    QMutexLocker lock(&mutex);
    if (!certificate.isNull() && !extra().contains(certificate))
        extra().append(certificate);
}

void clearTrustedCertificates()
{
    QMutexLocker lock(&mutex);
    extra().clear();
}

QList<QSslCertificate> trustedCertificates()
{
    QMutexLocker lock(&mutex);
    return extra();
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> added = trustedCertificates();
    if (!added.isEmpty()) {
        QList<QSslCertificate> all = config.caCertificates();
        all.append(added);
        config.setCaCertificates(all);
    }
    return config;
}

void apply(QNetworkRequest &request)
{
    request.setSslConfiguration(sslConfiguration());
}

} // namespace wp::NetworkTrust
