#include "meeting/e2ee/sframe.h"

#include <QtTest>

#include <limits>

using namespace wp;

namespace {

constexpr quint64 kMax = std::numeric_limits<quint64>::max();

const QByteArray kBaseKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kOtherKey = QByteArray(16, '\x5a');

QByteArray frameOf(int size)
{
    QByteArray frame;
    for (int i = 0; i < size; ++i)
        frame.append(char(i * 7 + 1));
    return frame;
}

} // namespace

class TestSFrame : public QObject
{
    Q_OBJECT

private slots:
    void headersHaveTheirShortestSpelling_data()
    {
        QTest::addColumn<quint64>("kid");
        QTest::addColumn<quint64>("ctr");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("0, 0") << quint64(0) << quint64(0) << QByteArray("00");
        QTest::newRow("7, 7") << quint64(7) << quint64(7) << QByteArray("77");
        QTest::newRow("8, 0") << quint64(8) << quint64(0) << QByteArray("8008");
        QTest::newRow("0, 8") << quint64(0) << quint64(8) << QByteArray("0808");
        QTest::newRow("255, 256") << quint64(255) << quint64(256) << QByteArray("89ff0100");
        QTest::newRow("256, 255") << quint64(256) << quint64(255) << QByteArray("980100ff");
        QTest::newRow("7, max") << quint64(7) << kMax << QByteArray("7fffffffffffffffff");
        QTest::newRow("max, max") << kMax << kMax << QByteArray("ff" "ffffffffffffffff" "ffffffffffffffff");
        // Rows of RFC 9605 appendix C.1.
        QTest::newRow("C.1 max, 0") << kMax << quint64(0) << QByteArray("f0ffffffffffffffff");
        QTest::newRow("C.1 max, 0x100") << kMax << quint64(0x100) << QByteArray("f9ffffffffffffffff0100");
        QTest::newRow("C.1 2^40-1, 0xff") << quint64(0xffffffffff) << quint64(0xff) << QByteArray("c8ffffffffffff");
        QTest::newRow("C.1 2^56, max") << quint64(0x0100000000000000) << kMax
                                       << QByteArray("ff0100000000000000ffffffffffffffff");
        QTest::newRow("C.1 0x123, 0x4567") << quint64(0x123) << quint64(0x4567) << QByteArray("9901234567");
    }
    void headersHaveTheirShortestSpelling()
    {
        QFETCH(quint64, kid);
        QFETCH(quint64, ctr);
        QFETCH(QByteArray, header);
        const SFrameHeader value{kid, ctr};
        QCOMPARE(value.encode().toHex(), header);
        // Followed by a payload, the header ends where it says.
        const auto read = SFrameHeader::decode(QByteArray::fromHex(header) + "payload");
        QVERIFY(read);
        QVERIFY(read->header == value);
        QCOMPARE(read->size, header.size() / 2);
    }

    void otherHeadersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("KID missing") << QByteArray("80");
        QTest::newRow("8-byte KID cut short") << QByteArray("f0ffffffffffff");
        QTest::newRow("CTR cut short") << QByteArray("0f00000000000000");
        QTest::newRow("KID 7 written out") << QByteArray("8007");
        QTest::newRow("CTR 0 written out") << QByteArray("0800");
        QTest::newRow("KID with a leading zero") << QByteArray("900008");
        QTest::newRow("CTR with a leading zero") << QByteArray("09" "00ff");
    }
    void otherHeadersAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!SFrameHeader::decode(QByteArray::fromHex(bytes)));
    }

    void rfc9605VectorForAes128Gcm()
    {
        // RFC 9605 appendix C.3, cipher suite 0x0004.
        const SFrameKey key = SFrameKey::derive(kBaseKey, 0x123);
        QCOMPARE(key.key.toHex(), QByteArray("d34f547f4ca4f9a7447006fe7fcbf768"));
        QCOMPARE(key.salt.toHex(), QByteArray("75234edefe07819026751816"));
        QCOMPARE(key.nonce(0x4567).toHex(), QByteArray("75234edefe07819026755d71"));
        const QByteArray metadata = QByteArray::fromHex("4945544620534672616d65205747");
        const QByteArray plaintext = QByteArray::fromHex("64726166742d696574662d736672616d652d656e63");
        const QByteArray ciphertext = QByteArray::fromHex("9901234567b7412c2513a1b66dbb48841bbaf17f598751176ad847681a69c6d0"
                                                          "b091c07018ce4adb34eb");
        SFrameSender sender(0x123, kBaseKey, 0x4567);
        QCOMPARE(sender.encrypt(metadata, plaintext)->toHex(), ciphertext.toHex());
        SFrameReceiver receiver;
        receiver.addKey(0x123, kBaseKey);
        const auto decrypted = receiver.decrypt(metadata, ciphertext);
        QVERIFY(decrypted);
        QCOMPARE(decrypted->payload, plaintext);
        QVERIFY((decrypted->header == SFrameHeader{0x123, 0x4567}));
    }

    void framesComeBackWithTheirClearPrefix_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<int>("size");
        QTest::newRow("empty frame") << 0 << 0;
        QTest::newRow("no prefix") << 0 << 100;
        QTest::newRow("VP8 delta frame") << 3 << 900;
        QTest::newRow("VP8 key frame") << 10 << 1200;
        QTest::newRow("all of it clear") << 3 << 3;
    }
    void framesComeBackWithTheirClearPrefix()
    {
        QFETCH(int, prefix);
        QFETCH(int, size);
        const QByteArray frame = frameOf(size);
        SFrameSender sender(9, kBaseKey);
        const QByteArray sent = *sender.protect(frame, prefix);
        QCOMPARE(sent.left(prefix), frame.left(prefix));
        QCOMPARE(sent.size(), size + 2 + SFrameKey::kTagSize); // header 0x80 0x09 with CTR 0
        if (size - prefix >= 8)
            QVERIFY(!sent.contains(frame.sliced(prefix, 8)));
        SFrameReceiver receiver;
        receiver.addKey(9, kBaseKey);
        const auto received = receiver.unprotect(sent, prefix);
        QVERIFY(received);
        QCOMPARE(received->payload, frame);
        QCOMPARE(receiver.failures().total(), 0);
    }

    void everyChangedByteIsRefused()
    {
        const int prefix = 3;
        SFrameSender sender(300, kBaseKey);
        const QByteArray sent = *sender.protect(frameOf(40), prefix);
        const qsizetype headerEnd = prefix + SFrameHeader{300, 0}.encode().size();
        SFrameReceiver receiver;
        receiver.addKey(300, kBaseKey);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            for (const char flip : {'\x01', '\x80'}) {
                QByteArray changed = sent;
                changed[i] = char(changed[i] ^ flip);
                const qint64 before = receiver.failures().total();
                QVERIFY2(!receiver.unprotect(changed, prefix), qPrintable(QStringLiteral("byte %1").arg(i)));
                QCOMPARE(receiver.failures().total(), before + 1);
                // Prefix and ciphertext are covered by the tag; a changed header finds no key or no header.
                if (i < prefix || i >= headerEnd)
                    QCOMPARE(receiver.lastFailure(), SFrameReceiver::Failure::badTag);
            }
        }
        // Nothing refused moved the replay window: the frame itself still comes through, once.
        QVERIFY(receiver.unprotect(sent, prefix));
        QVERIFY(!receiver.unprotect(sent, prefix));
        QCOMPARE(receiver.lastFailure(), SFrameReceiver::Failure::replay);
    }

    void refusalsAreCountedByReason()
    {
        SFrameSender sender(4, kBaseKey);
        const QByteArray frame = *sender.protect(frameOf(20), 0);
        SFrameReceiver wrongKey;
        wrongKey.addKey(4, kOtherKey);
        QVERIFY(!wrongKey.unprotect(frame, 0));
        SFrameReceiver noKey;
        noKey.addKey(5, kBaseKey);
        QVERIFY(!noKey.unprotect(frame, 0));
        QVERIFY(!noKey.unprotect(frame, frame.size() + 1));   // shorter than its clear prefix
        QVERIFY(!noKey.unprotect(frame.left(1 + 15), 0));    // header, then less than a tag
        QVERIFY(!noKey.unprotect(QByteArray(), 0));
        QCOMPARE(wrongKey.failures(), (SFrameReceiver::FailureCounts{0, 1, 0, 0}));
        QCOMPARE(noKey.failures(), (SFrameReceiver::FailureCounts{1, 0, 0, 3}));
    }

    void eachFrameIsAcceptedOnce()
    {
        SFrameSender sender(1, kBaseKey);
        QList<QByteArray> frames;
        for (int i = 0; i < 70; ++i)
            frames.append(*sender.protect(frameOf(12), 0));
        SFrameReceiver receiver;
        receiver.addKey(1, kBaseKey);
        const auto accepted = [&](int i) { return receiver.unprotect(frames[i], 0).has_value(); };
        QVERIFY(accepted(0));
        QVERIFY(!accepted(0));
        QVERIFY(accepted(10));
        QVERIFY(accepted(5));  // late, within the window
        QVERIFY(!accepted(5));
        QVERIFY(accepted(65));
        QVERIFY(!accepted(1)); // 64 behind: too old
        QVERIFY(accepted(2));  // 63 behind
        QVERIFY(!accepted(10));
        QCOMPARE(receiver.failures(), (SFrameReceiver::FailureCounts{0, 0, 4, 0}));
        // The same key once more keeps the window; another key for the KID starts afresh.
        receiver.addKey(1, kBaseKey);
        QVERIFY(!accepted(65));
        receiver.addKey(1, kOtherKey);
        receiver.addKey(1, kBaseKey);
        QVERIFY(accepted(65));
    }

    void aForgedFrameDoesNotMoveTheWindow()
    {
        SFrameSender sender(1, kBaseKey);
        const QByteArray first = *sender.protect(frameOf(12), 0);
        QByteArray forged = SFrameHeader{1, 1000}.encode() + QByteArray(30, 'x');
        SFrameReceiver receiver;
        receiver.addKey(1, kBaseKey);
        QVERIFY(!receiver.unprotect(forged, 0));
        QCOMPARE(receiver.lastFailure(), SFrameReceiver::Failure::badTag);
        QVERIFY(receiver.unprotect(first, 0));
    }

    void keysOfTwoEpochsAtOnce()
    {
        const QByteArray oldKey(32, '\x01');
        const QByteArray newKey(32, '\x02');
        SFrameSender before(0x0000 | 3, oldKey);
        SFrameSender after(0x10000 | 3, newKey);
        SFrameReceiver receiver;
        receiver.addKey(before.kid(), oldKey);
        receiver.addKey(after.kid(), newKey);
        QCOMPARE(receiver.unprotect(*after.protect("new", 0), 0)->payload, QByteArray("new"));
        QCOMPARE(receiver.unprotect(*before.protect("late", 0), 0)->payload, QByteArray("late"));
        receiver.removeKey(before.kid());
        QVERIFY(!receiver.hasKey(before.kid()));
        QVERIFY(!receiver.unprotect(*before.protect("later", 0), 0));
        QCOMPARE(receiver.lastFailure(), SFrameReceiver::Failure::unknownKey);
    }

    void aSenderCountsUpAndNeverWraps()
    {
        SFrameSender sender(2, kBaseKey);
        for (quint64 expected = 0; expected < 3; ++expected)
            QCOMPARE(SFrameHeader::decode(*sender.encrypt({}, "x"))->header.ctr, expected);

        SFrameSender last(2, kBaseKey, kMax);
        const auto frame = last.encrypt({}, "x");
        QVERIFY(frame);
        QVERIFY(last.isExhausted());
        QVERIFY(!last.encrypt({}, "x"));
        QVERIFY(!last.protect("xyz", 1));
        SFrameReceiver receiver;
        receiver.addKey(2, kBaseKey);
        QCOMPARE(receiver.decrypt({}, *frame)->header.ctr, kMax);
    }
};

QTEST_GUILESS_MAIN(TestSFrame)
#include "tst_sframe.moc"
