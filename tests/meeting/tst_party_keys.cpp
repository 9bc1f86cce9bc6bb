#include "meeting/e2ee/crypto.h"
#include "meeting/e2ee/party_keys.h"

#include <QMessageAuthenticationCode>
#include <QtTest>

using namespace wp;

Q_DECLARE_METATYPE(wp::KeyChannel)

namespace {

PartySecret fixedSecret(char fill)
{
    return *PartySecret::fromBytes(QByteArray(PartySecret::kSize, fill));
}

QByteArray field(const QByteArray &bytes)
{
    return QByteArray(1, char(bytes.size() >> 8)) + char(bytes.size() & 0xff) + bytes;
}

QByteArray bigEndian(quint64 value)
{
    QByteArray out;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char(value >> shift));
    return out;
}

// RFC 5869 written out with Qt's HMAC, apart from the OpenSSL one under test.
QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}
QByteArray independentHkdf(const QByteArray &ikm, const QByteArray &info, int length)
{
    const QByteArray prk = hmac(QByteArray(32, '\0'), ikm);
    QByteArray okm;
    QByteArray block;
    for (char i = 1; okm.size() < length; ++i) {
        block = hmac(prk, block + info + i);
        okm += block;
    }
    return okm.left(length);
}

} // namespace

class TestPartyKeys : public QObject
{
    Q_OBJECT

private slots:
    void hkdfMatchesRfc5869_data()
    {
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("prk");
        QTest::addColumn<QByteArray>("okm");
        QTest::newRow("test case 1")
            << QByteArray::fromHex("000102030405060708090a0b0c") << QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9")
            << QByteArray::fromHex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5")
            << QByteArray::fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        QTest::newRow("test case 3, no salt, no info")
            << QByteArray() << QByteArray()
            << QByteArray::fromHex("19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04")
            << QByteArray::fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    }
    void hkdfMatchesRfc5869()
    {
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, prk);
        QFETCH(QByteArray, okm);
        const QByteArray ikm(22, '\x0b');
        QCOMPARE(Crypto::hkdfExtract(salt, ikm).toHex(), prk.toHex());
        QCOMPARE(Crypto::hkdfExpand(prk, info, okm.size()).toHex(), okm.toHex());
    }

    void keyIdsLayEpochChannelAndSenderOut_data()
    {
        QTest::addColumn<quint64>("epoch");
        QTest::addColumn<KeyChannel>("channel");
        QTest::addColumn<int>("sender");
        QTest::addColumn<quint64>("kid");
        QTest::newRow("first sender of the party") << quint64(0) << KeyChannel::media << 0 << quint64(0);
        QTest::newRow("fits the config byte") << quint64(0) << KeyChannel::media << 7 << quint64(7);
        QTest::newRow("text channel") << quint64(0) << KeyChannel::text << 3 << quint64(0x8003);
        QTest::newRow("epoch 1") << quint64(1) << KeyChannel::media << 2 << quint64(0x10002);
        QTest::newRow("last sender") << quint64(5) << KeyChannel::text << 0x7fff << quint64(0x5ffff);
        QTest::newRow("last epoch") << PartyKeyId::kMaxEpoch << KeyChannel::media << 1 << quint64(0xffffffffffff0001);
    }
    void keyIdsLayEpochChannelAndSenderOut()
    {
        QFETCH(quint64, epoch);
        QFETCH(KeyChannel, channel);
        QFETCH(int, sender);
        QFETCH(quint64, kid);
        const PartyKeyId id{epoch, channel, quint16(sender)};
        QVERIFY(id.isValid());
        QCOMPARE(id.value(), kid);
        QVERIFY(PartyKeyId::fromValue(kid) == id);
    }

    void keyIdsBeyondTheirLimitsAreInvalid()
    {
        QVERIFY(!(PartyKeyId{PartyKeyId::kMaxEpoch + 1, KeyChannel::media, 0}.isValid()));
        QVERIFY(!(PartyKeyId{0, KeyChannel::media, 0x8000}.isValid()));
    }

    void everyoneWithTheInvitationHasTheSameKeys()
    {
        const EpochSecret mine = EpochSecret::fromPartySecret(fixedSecret('a'));
        const EpochSecret theirs = EpochSecret::fromPartySecret(fixedSecret('a'));
        QCOMPARE(mine.epoch(), quint64(0));
        QVERIFY(mine == theirs);
        QCOMPARE(mine.baseKey(KeyChannel::media, QStringLiteral("ada")), theirs.baseKey(KeyChannel::media, QStringLiteral("ada")));
        QVERIFY(!(mine == EpochSecret::fromPartySecret(fixedSecret('b'))));
        // The epoch secret is derived, not the invitation's secret itself.
        QVERIFY(mine.bytes() != fixedSecret('a').bytes());
    }

    void baseKeysAreTheDocumentedHkdf()
    {
        // Another client must derive the same keys from what the header documents.
        const EpochSecret epoch = *EpochSecret::fromDistributedSecret(3, QByteArray(32, '\x42'));
        const QByteArray epochSecret = independentHkdf(QByteArray(32, '\x42'), field("watchparty e2ee epoch") + bigEndian(3), 32);
        QCOMPARE(epoch.bytes().toHex(), epochSecret.toHex());
        const auto expand = [&](const QByteArray &info) {
            QByteArray okm;
            QByteArray block;
            for (char i = 1; okm.size() < 32; ++i)
                okm += block = hmac(epochSecret, block + info + i);
            return okm.left(32).toHex();
        };
        QCOMPARE(epoch.baseKey(KeyChannel::media, QStringLiteral("bea")).toHex(),
                 expand(field("watchparty e2ee media") + bigEndian(3) + field("bea")));
        QCOMPARE(epoch.baseKey(KeyChannel::text, QStringLiteral("bea")).toHex(),
                 expand(field("watchparty e2ee text") + bigEndian(3) + field("bea")));
        QCOMPARE(epoch.announcementKey().toHex(), expand(field("watchparty e2ee announce") + bigEndian(3)));
    }

    void everyKeyIsOfItsOwn()
    {
        const QByteArray distributed(32, '\x07');
        const EpochSecret one = *EpochSecret::fromDistributedSecret(1, distributed);
        const EpochSecret two = *EpochSecret::fromDistributedSecret(2, distributed);
        const QList<QByteArray> keys{
            one.baseKey(KeyChannel::media, QStringLiteral("ada")),
            one.baseKey(KeyChannel::text, QStringLiteral("ada")),
            one.baseKey(KeyChannel::media, QStringLiteral("bea")),
            two.baseKey(KeyChannel::media, QStringLiteral("ada")),
            one.announcementKey(),
            two.announcementKey(),
            one.bytes(),
            two.bytes(),
        };
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QCOMPARE(keys[i].size(), 32);
            for (qsizetype j = i + 1; j < keys.size(); ++j)
                QVERIFY2(keys[i] != keys[j], qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
        }
    }

    void distributedSecretsAreChecked()
    {
        QVERIFY(!EpochSecret::fromDistributedSecret(0, QByteArray(32, 'x')));
        QVERIFY(!EpochSecret::fromDistributedSecret(PartyKeyId::kMaxEpoch + 1, QByteArray(32, 'x')));
        QVERIFY(!EpochSecret::fromDistributedSecret(1, QByteArray(31, 'x')));
        QVERIFY(EpochSecret::fromDistributedSecret(1, QByteArray(32, 'x'))->baseKey(KeyChannel::media, QString()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPartyKeys)
#include "tst_party_keys.moc"
