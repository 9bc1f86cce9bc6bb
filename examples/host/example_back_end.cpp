#include "example_back_end.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray compact(const QJsonObject &object)
{
    return base64Url(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QByteArray ExampleBackEnd::tokenFor(const QString &user, qint64 nowSeconds) const
{
    if (!canSign())
        return {};
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{{QStringLiteral("sub"), user},
                             {QStringLiteral("iat"), nowSeconds},
                             {QStringLiteral("exp"), nowSeconds + kTokenLifetimeSeconds}};
    const QByteArray signingInput = compact(header) + '.' + compact(claims);
    return signingInput + '.'
        + base64Url(QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256));
}
