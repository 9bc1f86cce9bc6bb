#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

class QNetworkRequest;

namespace wp {

/// The module's explicit trust setting: certificate authorities trusted in addition to the system's.
/// Services on this machine (the demo's, the tests') are trusted only through it; certificate errors
/// are never ignored. The environment variable WP_TRUSTED_CA_FILE may name a PEM file of extra authorities.
namespace NetworkTrust {
void addTrustedCertificate(const QSslCertificate &certificate);
void clearTrustedCertificates();
QList<QSslCertificate> trustedCertificates();
/// The TLS configuration for the module's requests: system authorities plus the trusted ones.
QSslConfiguration sslConfiguration();
/// Applies sslConfiguration() to a request.
void apply(QNetworkRequest &request);
} // namespace NetworkTrust

} // namespace wp
