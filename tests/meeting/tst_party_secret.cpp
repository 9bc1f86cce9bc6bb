#include "meeting/e2ee/party_secret.h"

#include <QtTest>

using namespace wp;

Q_DECLARE_METATYPE(wp::PartyIdentifierError)

namespace {

// Bytes 0, 1, …, 31: its text ends in "8", whose unused low bits are zero; "9", "-" and "_" there would
// spell the same bytes.
PartySecret countingSecret()
{
    QByteArray bytes;
    for (int i = 0; i < PartySecret::kSize; ++i)
        bytes.append(char(i));
    return *PartySecret::fromBytes(bytes);
}

const QString kCountingText = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

} // namespace

class TestPartySecret : public QObject
{
    Q_OBJECT

private slots:
    void newSecretsAre32RandomBytes()
    {
        const PartySecret a = PartySecret::generate();
        const PartySecret b = PartySecret::generate();
        QCOMPARE(a.bytes().size(), 32);
        QVERIFY(!(a == b));
        QCOMPARE(a.toText().size(), PartySecret::kTextLength);
        QVERIFY(PartySecret::fromText(a.toText()) == a);
    }

    void theTextIsUnpaddedBase64Url()
    {
        QCOMPARE(countingSecret().toText(), kCountingText);
        QVERIFY(PartySecret::fromText(kCountingText) == countingSecret());
    }

    void splitAndJoinGiveEachOtherBack_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("encrypted party") << QStringLiteral("m2.5f0c9a") << true;
        QTest::newRow("unencrypted party") << QStringLiteral("m2.5f0c9a") << false;
        QTest::newRow("one character") << QStringLiteral("x") << true;
    }
    void splitAndJoinGiveEachOtherBack()
    {
        QFETCH(QString, service);
        QFETCH(bool, encrypted);
        const std::optional<PartySecret> secret = encrypted ? std::optional(PartySecret::generate()) : std::nullopt;
        const QString identifier = joinPartyIdentifier(service, secret);
        QCOMPARE(identifier.contains(QLatin1Char('#')), encrypted);
        const auto split = splitPartyIdentifier(identifier);
        QVERIFY(std::holds_alternative<PartyIdentifierParts>(split));
        const auto &parts = std::get<PartyIdentifierParts>(split);
        QCOMPARE(parts.serviceIdentifier, service);
        QCOMPARE(parts.secret.has_value(), encrypted);
        QVERIFY(parts == (PartyIdentifierParts{service, secret}));
    }

    void theServicePartNeverHoldsTheSecret()
    {
        const PartySecret secret = PartySecret::generate();
        const auto split = splitPartyIdentifier(joinPartyIdentifier(QStringLiteral("m1.abc"), secret));
        const QString service = std::get<PartyIdentifierParts>(split).serviceIdentifier;
        QCOMPARE(service, QStringLiteral("m1.abc"));
        QVERIFY(!service.contains(secret.toText().left(8)));
    }

    void malformedIdentifiersAreReported_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<PartyIdentifierError>("error");
        const QString service = QStringLiteral("m1.abc#");
        QTest::newRow("nothing") << QString() << PartyIdentifierError::emptyServiceIdentifier;
        QTest::newRow("only a secret") << QLatin1Char('#') + kCountingText << PartyIdentifierError::emptyServiceIdentifier;
        QTest::newRow("empty secret") << service << PartyIdentifierError::malformedSecret;
        QTest::newRow("one short") << service + kCountingText.chopped(1) << PartyIdentifierError::malformedSecret;
        QTest::newRow("one more") << service + kCountingText + QLatin1Char('A') << PartyIdentifierError::malformedSecret;
        QTest::newRow("padded") << service + kCountingText + QLatin1Char('=') << PartyIdentifierError::malformedSecret;
        QTest::newRow("unused bits set") << service + kCountingText.chopped(1) + QLatin1Char('9')
                                         << PartyIdentifierError::malformedSecret;
        QTest::newRow("standard alphabet") << service + QLatin1Char('+') + kCountingText.sliced(1)
                                           << PartyIdentifierError::malformedSecret;
        QTest::newRow("space") << service + QLatin1Char(' ') + kCountingText.sliced(1)
                               << PartyIdentifierError::malformedSecret;
        QTest::newRow("beyond Latin-1") << service + QChar(0x0101) + kCountingText.sliced(1)
                                        << PartyIdentifierError::malformedSecret;
        QTest::newRow("a second #") << service + kCountingText + QLatin1Char('#') << PartyIdentifierError::malformedSecret;
        QTest::newRow("query after it") << service + kCountingText + QStringLiteral("&x=1")
                                        << PartyIdentifierError::malformedSecret;
    }
    void malformedIdentifiersAreReported()
    {
        QFETCH(QString, identifier);
        QFETCH(PartyIdentifierError, error);
        const auto split = splitPartyIdentifier(identifier);
        QVERIFY(std::holds_alternative<PartyIdentifierError>(split));
        QCOMPARE(std::get<PartyIdentifierError>(split), error);
    }

    void anIdentifierThatWouldNotSplitBackIsNotJoined()
    {
        QCOMPARE(joinPartyIdentifier(QStringLiteral("m1#abc"), countingSecret()), QString());
        QCOMPARE(joinPartyIdentifier(QString(), countingSecret()), QString());
    }
};

QTEST_GUILESS_MAIN(TestPartySecret)
#include "tst_party_secret.moc"
