#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace wp {

/// Compact JSON Web Tokens signed with HMAC-SHA256, the kind the local party service accepts
/// and the demo's local signer issues. The secret is always configured by the caller.
namespace Jwt {

/// Signs `claims` with the header {"alg":"HS256","typ":"JWT"}. Empty for an empty secret.
QByteArray signHs256(const QJsonObject &claims, const QByteArray &secret);

/// A token for `subject` that expires `lifetime` seconds after `now` ("sub", "iat", "exp").
QByteArray issue(const QString &subject, const QByteArray &secret, qint64 lifetimeSeconds = 3600,
                 const QDateTime &now = QDateTime::currentDateTimeUtc());

/// Outcome of a verification; `error` says why a token was refused, without repeating it.
struct Verification {
    bool valid = false;
    QString error;
    QJsonObject claims;
};

/// Accepts only HS256 tokens without "crit", each part in unpadded canonical base64url, the
/// signature exactly the encoded MAC, and a numeric "exp" still in the future (and "nbf", when
/// present, already reached). So an accepted token has one spelling only.
Verification verifyHs256(const QByteArray &token, const QByteArray &secret,
                         const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace Jwt
} // namespace wp
