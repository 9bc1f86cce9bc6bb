#include "local_tls.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace wp {

LocalTlsIdentity generateLocalTlsIdentity(const QHostAddress &address)
{
    QString names = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    if (!address.isNull() && address != QHostAddress(QHostAddress::LocalHost))
        names += QStringLiteral(",IP:") + address.toString();
    LocalTlsIdentity identity;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        identity.error = QStringLiteral("no temporary folder for the certificate");
        return identity;
    }
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   names, QStringLiteral("-addext"),
                   QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                   QStringLiteral("keyUsage=critical,digitalSignature,keyCertSign"), QStringLiteral("-keyout"),
                   keyPath, QStringLiteral("-out"), certPath});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        identity.error = QStringLiteral("openssl could not make a certificate: ") +
                         QString::fromLocal8Bit(openssl.readAllStandardError()).trimmed() + openssl.errorString();
        return identity;
    }
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
        identity.error = QStringLiteral("the generated certificate could not be read");
        return identity;
    }
    identity.privateKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    identity.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    if (identity.certificate.isNull() || identity.privateKey.isNull())
        identity.error = QStringLiteral("the generated certificate could not be parsed");
    return identity;
}

} // namespace wp
