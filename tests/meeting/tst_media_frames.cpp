#include "meeting/e2ee/media_frames.h"

#include <QtTest>

using namespace wp;

namespace {

const PartySecret kSecret = *PartySecret::fromBytes(QByteArray(PartySecret::kSize, '\x21'));
const PartySecret kOtherSecret = *PartySecret::fromBytes(QByteArray(PartySecret::kSize, '\x42'));
const QString kAna = QStringLiteral("ana-1234");
const QString kBea = QStringLiteral("bea-5678");

// A VP8 key frame (tag bit 0 clear) of `size` bytes: tag, start code, 320×240, then a body.
QByteArray keyFrame(int size)
{
    QByteArray frame = QByteArray::fromHex("5005009d012a4001f000");
    while (frame.size() < size)
        frame.append(char(frame.size() * 13 + 5));
    return frame.left(size);
}

// A VP8 inter frame (tag bit 0 set) of `size` bytes.
QByteArray interFrame(int size)
{
    QByteArray frame = QByteArray::fromHex("b10200");
    while (frame.size() < size)
        frame.append(char(frame.size() * 11 + 3));
    return frame.left(size);
}

} // namespace

class TestMediaFrames : public QObject
{
    Q_OBJECT

private slots:
    void vp8KeepsTheBytesTheServerReads_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("clear");
        QTest::newRow("key frame") << keyFrame(200) << 10;
        QTest::newRow("inter frame") << interFrame(200) << 3;
        QTest::newRow("key frame of its header only") << keyFrame(10) << 10;
        QTest::newRow("inter frame of its tag only") << interFrame(3) << 3;
    }
    void vp8KeepsTheBytesTheServerReads()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, clear);
        QCOMPARE(vp8ClearLength(frame), clear);

        PartyMediaKeys keys(kSecret, kAna);
        const std::optional<QByteArray> sealed = keys.seal(MediaKind::video, frame);
        QVERIFY(sealed);
        QCOMPARE(sealed->left(clear), frame.left(clear));
        QCOMPARE(sealed->mid(clear, kVp8PartitionHintSize), QByteArray(kVp8PartitionHintSize, '\0'));
        // Nothing of the rest shows, and the tag and header follow it.
        if (frame.size() - clear >= 8)
            QVERIFY(!sealed->contains(frame.mid(clear, 8)));
        QVERIFY(sealed->size() >= frame.size() + kVp8PartitionHintSize + SFrameKey::kTagSize + 1);

        MediaFrameOpener opener = keys.opener(kAna, MediaKind::video);
        QCOMPARE(opener.open(*sealed), std::optional(frame));
    }

    void soundKeepsNothingReadable()
    {
        PartyMediaKeys keys(kSecret, kAna);
        const QByteArray frame = interFrame(60);
        const std::optional<QByteArray> sealed = keys.seal(MediaKind::audio, frame);
        QVERIFY(sealed);
        QVERIFY(!sealed->contains(frame.left(3)));
        QCOMPARE(keys.opener(kAna, MediaKind::audio).open(*sealed), std::optional(frame));
    }

    // A frame shorter than what stays readable is not sent at all, never sent clear.
    void aVp8FrameShorterThanItsHeaderIsNotSent_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("key frame") << keyFrame(9);
        QTest::newRow("inter frame") << interFrame(2);
        QTest::newRow("empty") << QByteArray();
    }
    void aVp8FrameShorterThanItsHeaderIsNotSent()
    {
        QFETCH(QByteArray, frame);
        PartyMediaKeys keys(kSecret, kAna);
        QCOMPARE(keys.seal(MediaKind::video, frame), std::nullopt);
    }

    // What a wrong key, another sender, the other kind, a replay or a change on the way gives: no frame,
    // and one refusal of the right reason.
    void framesThatCannotBeOpenedAreRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("failure");
        QTest::newRow("another secret") << "secret" << int(SFrameReceiver::Failure::badTag);
        QTest::newRow("another sender") << "sender" << int(SFrameReceiver::Failure::unknownKey);
        QTest::newRow("sound sent as picture") << "kind" << int(SFrameReceiver::Failure::unknownKey);
        QTest::newRow("the same frame again") << "replay" << int(SFrameReceiver::Failure::replay);
        QTest::newRow("picture size changed on the way") << "size" << int(SFrameReceiver::Failure::badTag);
        QTest::newRow("key-frame bit flipped on the way") << "tag" << -1;
        QTest::newRow("cut short") << "short" << int(SFrameReceiver::Failure::malformed);
    }
    void framesThatCannotBeOpenedAreRefused()
    {
        QFETCH(QString, change);
        QFETCH(int, failure);
        PartyMediaKeys ana(kSecret, kAna);
        const MediaKind kind = change == QLatin1String("kind") ? MediaKind::audio : MediaKind::video;
        QByteArray sealed = *ana.seal(kind, keyFrame(300));
        MediaFrameOpener opener = PartyMediaKeys(change == QLatin1String("secret") ? kOtherSecret : kSecret, kBea)
                                      .opener(change == QLatin1String("sender") ? kBea : kAna, MediaKind::video);
        if (change == QLatin1String("replay"))
            QVERIFY(opener.open(sealed));
        else if (change == QLatin1String("size"))
            sealed[7] = char(sealed[7] ^ 0x01);
        else if (change == QLatin1String("tag"))
            sealed[0] = char(sealed[0] ^ 0x01);
        else if (change == QLatin1String("short"))
            sealed = sealed.left(10 + kVp8PartitionHintSize);
        QCOMPARE(opener.open(sealed), std::nullopt);
        QCOMPARE(opener.failures().total(), 1);
        if (failure >= 0) // else any reason: the header is then looked for elsewhere
            QCOMPARE(int(*opener.lastFailure()), failure);
    }

    // The counters go on for the whole join: the same picture sealed twice (a publishing connection
    // replacing another) never repeats a nonce, and both open.
    void countersGoOnAcrossFrames()
    {
        PartyMediaKeys keys(kSecret, kAna);
        const QByteArray frame = interFrame(100);
        const QByteArray first = *keys.seal(MediaKind::video, frame);
        const QByteArray second = *keys.seal(MediaKind::video, frame);
        QVERIFY(first != second);
        MediaFrameOpener opener = keys.opener(kAna, MediaKind::video);
        QCOMPARE(opener.open(second), std::optional(frame));
        QCOMPARE(opener.open(first), std::optional(frame)); // late, within the window
    }

    void senderIndicesFitAndTellTheKindsApart_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("short") << QStringLiteral("a");
        QTest::newRow("hash-like") << QStringLiteral("4f9a0c3e2b7d11e8");
        QTest::newRow("non-ASCII") << QStringLiteral("Zoë");
    }
    void senderIndicesFitAndTellTheKindsApart()
    {
        QFETCH(QString, id);
        const quint16 video = mediaSenderIndex(id, MediaKind::video);
        const quint16 audio = mediaSenderIndex(id, MediaKind::audio);
        QVERIFY(video <= PartyKeyId::kMaxSenderIndex && audio <= PartyKeyId::kMaxSenderIndex);
        QCOMPARE(audio, quint16(video | 1));
        QCOMPARE(video & 1, 0);
        QCOMPARE(mediaSenderIndex(QString(id), MediaKind::video), video);
    }
};

QTEST_GUILESS_MAIN(TestMediaFrames)
#include "tst_media_frames.moc"
