/*
 * Writes and checks compact tokens of three base64url parts: a header, the claims and an
 * HMAC-SHA256 over the first two. issue() fills in the subject and times and leaves the signing to
 * signHs256(). verifyHs256() takes a token apart, recomputes the signature over the text as
 * received, and only then judges the times. Nothing is kept between calls: the secret and the
 * current time are passed in, and a refusal comes back as a result with its reason.
 */
#include "jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace wp::Jwt {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encode(const QByteArray &bytes)
{
    return bytes.toBase64(kBase64Url);
}

// Only the one spelling we would write: unpadded base64url whose unused trailing bits are zero. A
// lenient decoder lets one token be written several ways.
std::optional<QByteArray> decode(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again exposes other spellings. "QQ" stands for the byte "A" and comes
    // back the same, while "QQ==" comes back as "QQ" and is refused.
    if (!result || encode(*result) != text)
        return std::nullopt;
    return *result;
}

std::optional<QJsonObject> decodeObject(const QByteArray &text)
{
    const auto bytes = decode(text);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Valid JSON is not enough: an array at the top level is refused like broken text.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray signature(const QByteArray &signingInput, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
}

// Compares without leaking where the first difference is.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Only the lengths can end the comparison early. An HMAC-SHA256 is 32 bytes, so its text is
    // always 43 characters long.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // A differing bit stays set in the sum, and the loop runs to the end wherever it was found.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Verification refuse(const QString &why)
{
    return {false, why, {}};
}

} // namespace

QByteArray signHs256(const QJsonObject &claims, const QByteArray &secret)
{
    // An empty secret gives an empty token, which verifyHs256() refuses.
    if (secret.isEmpty())
        return {};
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray signingInput = encode(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                    encode(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return signingInput + '.' + encode(signature(signingInput, secret));
}

QByteArray issue(const QString &subject, const QByteArray &secret, qint64 lifetimeSeconds, const QDateTime &now)
{
    // With now at 1000 and a lifetime of 60, iat is 1000 and exp is 1060. The token is accepted at
    // 1059.999 and refused from 1060 on.
    const qint64 issuedAt = now.toSecsSinceEpoch();
    return signHs256({{QStringLiteral("sub"), subject},
                      {QStringLiteral("iat"), issuedAt},
                      {QStringLiteral("exp"), issuedAt + lifetimeSeconds}},
                     secret);
}

Verification verifyHs256(const QByteArray &token, const QByteArray &secret, const QDateTime &now)
{
    if (secret.isEmpty())
        return refuse(QStringLiteral("no secret configured"));
    if (token.isEmpty())
        return refuse(QStringLiteral("empty token"));
    // Empty parts are kept by the split, so "a..c" has three parts and fails later, when its empty
    // middle is not a JSON object.
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return refuse(QStringLiteral("malformed token"));
    const auto header = decodeObject(parts[0]);
    const auto claims = decodeObject(parts[1]);
    if (!header || !claims)
        return refuse(QStringLiteral("malformed token"));
    // Only the one algorithm we sign with; never "none".
    if (header->value(QStringLiteral("alg")) != QJsonValue(QStringLiteral("HS256")))
        return refuse(QStringLiteral("unsupported algorithm"));
    // We understand no critical extension, so any listed one must be refused.
    if (header->contains(QStringLiteral("crit")))
        return refuse(QStringLiteral("unsupported critical header"));
    // The canonical text of the expected MAC against the given text: any other spelling differs.
    if (!equalInConstantTime(encode(signature(parts[0] + '.' + parts[1], secret)), parts[2]))
        return refuse(QStringLiteral("bad signature"));
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    // An expiry is required and must be a number; the text "1060" is refused as if it were
    // missing.
    if (!exp.isDouble())
        return refuse(QStringLiteral("no expiry"));
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    if (exp.toDouble() <= nowSeconds)
        return refuse(QStringLiteral("expired"));
    const QJsonValue nbf = claims->value(QStringLiteral("nbf"));
    // Unlike the expiry this claim may be absent, but one that is present and not a number is
    // refused. A token is valid from the exact moment it names.
    if (!nbf.isUndefined() && (!nbf.isDouble() || nbf.toDouble() > nowSeconds))
        return refuse(QStringLiteral("not valid yet"));
    return {true, {}, *claims};
}

} // namespace wp::Jwt
