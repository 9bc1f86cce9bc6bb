#pragma once

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace wp {

/// A certificate and key for a service on this machine (127.0.0.1 and localhost), made at run time.
/// The certificate is its own authority: a client trusts the service by trusting `certificate`.
struct LocalTlsIdentity {
    QSslCertificate certificate;
    QSslKey privateKey;
    QString error; ///< why generation failed; empty on success

    bool isValid() const { return error.isEmpty() && !certificate.isNull() && !privateKey.isNull(); }
};

/// Generates a fresh identity with the `openssl` tool (valid for two days). Blocks for a moment.
/// `address`, when given, is named in the certificate besides 127.0.0.1 and localhost (a service that
/// other machines reach at that address).
LocalTlsIdentity generateLocalTlsIdentity(const QHostAddress &address = {});

} // namespace wp
