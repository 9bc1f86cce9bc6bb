/*
 * Checks which HS256 tokens Jwt::verifyHs256 accepts and which error text it gives for the others.
 * The cases start from one published token and vary its spelling or its header. Where the header
 * or claims change, the helpers sign them again with the same key, so a refusal must come from the
 * change itself. Where expiry must not be the reason, a time just before it is passed in.
 */
#include "meeting/jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QtTest>

using namespace wp;

namespace {

// RFC 7515, appendix A.1: an HS256 token and its key; it expires at 1300819380.
const QByteArray kRfcToken = "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9"
                             ".eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ"
                             ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const QByteArray kRfcKey = QByteArray::fromBase64(
    "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow",
    QByteArray::Base64UrlEncoding);
// Sixty seconds early, at 1300819320, so expiry cannot be what refuses a token.
const QDateTime kBeforeRfcExpiry = QDateTime::fromSecsSinceEpoch(1300819380 - 60, Qt::UTC);

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Any header and claims text, correctly signed with the RFC key.
QByteArray signedParts(const QByteArray &header, const QByteArray &claims)
{
    // The signature covers the text exactly as given, padding included, so even a badly spelled
    // part arrives with a matching signature.
    const QByteArray input = header + '.' + claims;
    return input + '.' + QMessageAuthenticationCode::hash(input, kRfcKey, QCryptographicHash::Sha256).toBase64(kBase64Url);
}

// A token with any header, correctly signed with the RFC key.
QByteArray signedWithHeader(const QByteArray &headerJson)
{
    return signedParts(headerJson.toBase64(kBase64Url), kRfcToken.split('.')[1]);
}

// The token must not be empty, since the write goes to size() - 1.
QByteArray withLastCharacter(const QByteArray &token, char c)
{
    QByteArray out = token;
    out[out.size() - 1] = c;
    return out;
}

} // namespace

class TestJwt : public QObject
{
    Q_OBJECT

private slots:
    void rfcExampleIsExpiredToday()
    {
        const Jwt::Verification result = Jwt::verifyHs256(kRfcToken, kRfcKey);
        QVERIFY(!result.valid);
        QCOMPARE(result.error, QStringLiteral("expired"));
    }

    void rfcExampleIsAcceptedBeforeItsExpiry()
    {
        const Jwt::Verification result = Jwt::verifyHs256(kRfcToken, kRfcKey, kBeforeRfcExpiry);
        QVERIFY2(result.valid, qPrintable(result.error));
        QCOMPARE(result.claims.value(QStringLiteral("iss")).toString(), QStringLiteral("joe"));
    }

    void otherSpellingsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("error");
        // The signature ends in "k": its last two bits are unused, so "l", "m" and "n" decode alike.
        QTest::newRow("padding on the signature") << kRfcToken + "=" << "bad signature";
        // In base64url k is 36 (100100) and l, m, n are 37 to 39; all four begin with 1001, the
        // bits that complete the 32nd byte.
        QTest::newRow("last character l") << withLastCharacter(kRfcToken, 'l') << "bad signature";
        QTest::newRow("last character m") << withLastCharacter(kRfcToken, 'm') << "bad signature";
        QTest::newRow("last character n") << withLastCharacter(kRfcToken, 'n') << "bad signature";
        // Only the signature of this token contains - and _, so the header and claims stay as they
        // were.
        QTest::newRow("standard alphabet") << QByteArray(kRfcToken).replace('-', '+').replace('_', '/') << "bad signature";
        QTest::newRow("padding on the claims") << signedParts(kRfcToken.split('.')[0], kRfcToken.split('.')[1] + "==")
                                               << "malformed token";
        QTest::newRow("crit") << signedWithHeader(R"({"alg":"HS256","crit":["x"]})") << "unsupported critical header";
        // The presence of crit is enough for a refusal, even when it lists nothing.
        QTest::newRow("empty crit") << signedWithHeader(R"({"alg":"HS256","crit":[]})") << "unsupported critical header";
        // This and the next two rows are still signed with SHA-256, so the refusal rests on the
        // alg value alone.
        QTest::newRow("HS512") << signedWithHeader(R"({"alg":"HS512"})") << "unsupported algorithm";
        QTest::newRow("alg none") << signedWithHeader(R"({"alg":"none"})") << "unsupported algorithm";
        QTest::newRow("alg not a text") << signedWithHeader(R"({"alg":["HS256"]})") << "unsupported algorithm";
    }

    void otherSpellingsAreRefused()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, error);
        const Jwt::Verification result = Jwt::verifyHs256(token, kRfcKey, kBeforeRfcExpiry);
        QVERIFY(!result.valid);
        // Comparing the text catches a token that is refused, but for another reason than its row
        // intends.
        QCOMPARE(result.error, error);
    }

    void aPlainHeaderSignedAlikeIsAccepted()
    {
        // The check on the variants above refuses their spelling, not the key or the claims.
        QVERIFY(Jwt::verifyHs256(signedWithHeader(R"({"alg":"HS256"})"), kRfcKey, kBeforeRfcExpiry).valid);
    }
};

QTEST_GUILESS_MAIN(TestJwt)
#include "tst_jwt.moc"
