// Create-party tokens as the local service checks them: the input as a token, and its first two
// parts signed correctly, so that the checks behind the signature are reached too.
#include "fuzz_support.h"
#include "meeting/jwt.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

using namespace wp;

namespace {

const QByteArray kSecret = "fuzzing secret";
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

void checkAccepted(const QByteArray &token, const QDateTime &now)
{
    const QList<QByteArray> parts = token.split('.');
    fuzz::check(parts.size() == 3, "three parts");
    for (const QByteArray &part : parts)
        fuzz::check(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding).toBase64(kBase64Url) == part,
                    "an accepted token re-encodes to the same text");
    const QJsonObject header =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding)).object();
    fuzz::check(header.value(QStringLiteral("alg")).toString() == QStringLiteral("HS256"), "only HS256");
    fuzz::check(!header.contains(QStringLiteral("crit")), "no critical extension");
    fuzz::check(!Jwt::verifyHs256(token + '=', kSecret, now).valid, "padding refused");
    fuzz::check(!Jwt::verifyHs256(token, kSecret + 'x', now).valid, "another secret refused");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    const Jwt::Verification direct = Jwt::verifyHs256(input, kSecret, now);
    fuzz::check(direct.valid == direct.error.isEmpty(), "a refusal says why");
    if (direct.valid)
        checkAccepted(input, now);

    const QList<QByteArray> parts = input.split('.');
    const QByteArray signingInput = parts.value(0) + '.' + parts.value(1);
    const QByteArray resigned =
        signingInput + '.' + QMessageAuthenticationCode::hash(signingInput, kSecret, QCryptographicHash::Sha256).toBase64(kBase64Url);
    const Jwt::Verification signedCheck = Jwt::verifyHs256(resigned, kSecret, now);
    if (signedCheck.valid) {
        checkAccepted(resigned, now);
        fuzz::check(signedCheck.claims.value(QStringLiteral("exp")).toDouble() > now.toSecsSinceEpoch(), "not expired");
    }
    return 0;
}
