#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The host's back end, as far as the party needs it: it signs the tokens the create-party service
// takes. A real back end keeps the secret on its servers and hands the app only a token, after its own
// login; this stand-in runs in the app so that the example needs no server of its own.
//
// The service's contract: POST https://<party service>/api/thirdparty/validateExtTokenAndProvisionRoom
// with the token, as it is (no "Bearer "), in the "Authorization" header. The token is a compact JWT
// signed with HS256 under the secret the back end shares with the service: header
// {"alg":"HS256","typ":"JWT"} (no "crit"), claims with a numeric "exp" (seconds since 1970) still in
// the future and, when present, an "nbf" already reached; each part unpadded base64url. The module
// sends the body ({"name", "lname", "uniqueId"}) itself.
class ExampleBackEnd
{
public:
    /// How long a token is good for: enough for the one create request it is asked for.
    static constexpr qint64 kTokenLifetimeSeconds = 300;

    /// A back end without a secret signs nothing (there is no party service to sign for).
    explicit ExampleBackEnd(QByteArray secret = {}) : m_secret(std::move(secret)) {}

    bool canSign() const { return !m_secret.isEmpty(); }
    /// The token for `user` at `nowSeconds`: claims "sub", "iat" and "exp"; empty without a secret.
    QByteArray tokenFor(const QString &user, qint64 nowSeconds = QDateTime::currentSecsSinceEpoch()) const;

private:
    QByteArray m_secret;
};
