// The report about the video goes first in every report the subscriber sends.

#include "meeting/janus/rtcp_report_order.h"

#include <QtTest>

using namespace wp;

namespace {

void appendWord(QByteArray &out, quint32 word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((word >> shift) & 0xff));
}

// A report block about `ssrc` whose other 20 bytes say whose they are, so that a block that lost
// its place or its contents shows.
QByteArray block(quint32 ssrc)
{
    QByteArray out;
    appendWord(out, ssrc);
    for (int i = 0; i < 5; ++i)
        appendWord(out, ssrc ^ (0x01010101u * quint32(i + 1)));
    return out;
}

// The same block as added to a report it was not in: without the round-trip fields.
QByteArray addedBlock(quint32 ssrc) { return block(ssrc).left(16) + QByteArray(8, '\0'); }

QByteArray packet(int type, int count, const QByteArray &body)
{
    QByteArray out;
    out.append(char(0x80 | count));
    out.append(char(type));
    const int words = int(body.size() / 4);
    out.append(char(words >> 8));
    out.append(char(words & 0xff));
    return out + body;
}

QByteArray receiverReport(const QList<quint32> &blocks, const QByteArray &first = {})
{
    QByteArray body;
    appendWord(body, 0x5eed);
    body += first;
    for (quint32 ssrc : blocks)
        body += block(ssrc);
    return packet(201, int(blocks.size()) + int(first.size() / 24), body);
}

QByteArray senderReport(const QList<quint32> &blocks, const QByteArray &first = {})
{
    QByteArray body;
    appendWord(body, 0x5eed);
    for (int i = 0; i < 5; ++i) // NTP time, RTP time, packet and octet counts
        appendWord(body, 0xabcdef00u + quint32(i));
    body += first;
    for (quint32 ssrc : blocks)
        body += block(ssrc);
    return packet(200, int(blocks.size()) + int(first.size() / 24), body);
}

QByteArray sourceDescription() { return packet(202, 1, QByteArray::fromHex("00005eed01047465737400000000")); }
QByteArray nack(quint32 mediaSsrc)
{
    QByteArray body;
    appendWord(body, 0x5eed);
    appendWord(body, mediaSsrc);
    appendWord(body, 0x00070000);
    return packet(205, 1, body);
}

constexpr quint32 kAudio = 0xa0d10;
constexpr quint32 kVideo = 0x71de0;
constexpr quint32 kOther = 0x07e4;

} // namespace

class TestRtcpReportOrder : public QObject
{
    Q_OBJECT

private slots:
    void theVideoReportComesFirst_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("receiver report, video second")
            << receiverReport({kAudio, kVideo}) << receiverReport({kVideo, kAudio});
        QTest::newRow("video last of three: the others keep their order")
            << receiverReport({kAudio, kOther, kVideo}) << receiverReport({kVideo, kAudio, kOther});
        QTest::newRow("sender report (blocks after the sender's information)")
            << senderReport({kAudio, kVideo}) << senderReport({kVideo, kAudio});
        QTest::newRow("compound: report, description and NACK; only the report changes")
            << receiverReport({kAudio, kVideo}) + sourceDescription() + nack(kVideo)
            << receiverReport({kVideo, kAudio}) + sourceDescription() + nack(kVideo);
        QTest::newRow("two reports in one compound")
            << receiverReport({kAudio, kVideo}) + receiverReport({kOther, kVideo})
            << receiverReport({kVideo, kAudio}) + receiverReport({kVideo, kOther});
        QTest::newRow("video already first") << receiverReport({kVideo, kAudio}) << receiverReport({kVideo, kAudio});
        QTest::newRow("no report about the video") << receiverReport({kAudio, kOther}) << receiverReport({kAudio, kOther});
        QTest::newRow("a report without blocks") << receiverReport({}) << receiverReport({});
    }

    void theVideoReportComesFirst()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        QByteArray buffer = sent;
        const bool moved = putReportBlockFirst(reinterpret_cast<uchar *>(buffer.data()), buffer.size(), kVideo);
        QCOMPARE(buffer.toHex(' '), expected.toHex(' '));
        QCOMPARE(moved, sent != expected);
    }

    // A NACK goes out behind a report with one block or none: the video's last block goes in front.
    void aFeedbackReportLeadsWithTheVideo_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray behind = sourceDescription() + nack(kVideo);
        QTest::newRow("no block: the video's goes in, without a round trip")
            << receiverReport({}) + behind << receiverReport({}, addedBlock(kVideo)) + behind;
        QTest::newRow("only the sound's: the video's goes before it")
            << receiverReport({kAudio}) + behind << receiverReport({kAudio}, addedBlock(kVideo)) + behind;
        QTest::newRow("sender report without blocks")
            << senderReport({}) + behind << senderReport({}, addedBlock(kVideo)) + behind;
        QTest::newRow("the video's own block is there: moved to the front as it is")
            << receiverReport({kAudio, kVideo}) + behind << receiverReport({kVideo, kAudio}) + behind;
        QTest::newRow("already in front") << receiverReport({kVideo}) + behind << receiverReport({kVideo}) + behind;
    }

    void aFeedbackReportLeadsWithTheVideo()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        QByteArray compound = sent;
        QCOMPARE(leadWithReportBlock(compound, block(kVideo)), sent != expected);
        QCOMPARE(compound.toHex(' '), expected.toHex(' '));
        // What was added reads back as the report's first block.
        QCOMPARE(reportBlockAbout(compound, kVideo).left(16).toHex(), block(kVideo).left(16).toHex());
    }

    void aBlockIsOnlyAddedWhereItFits()
    {
        QByteArray notRtcp("\x42\xc9\x00\x01\x00\x00\x5e\xed", 8);
        QVERIFY(!leadWithReportBlock(notRtcp, block(kVideo)));
        QByteArray noReport = sourceDescription() + nack(kVideo);
        const QByteArray before = noReport;
        QVERIFY(!leadWithReportBlock(noReport, block(kVideo)));
        QCOMPARE(noReport, before);
        QByteArray report = receiverReport({});
        QVERIFY(!leadWithReportBlock(report, block(kVideo).left(20))); // not a block
        QCOMPARE(report, receiverReport({}));
        QVERIFY(reportBlockAbout(receiverReport({kAudio}), kVideo).isEmpty());
        QCOMPARE(reportBlockAbout(receiverReport({kAudio, kVideo}), kVideo), block(kVideo));
    }

    // Whatever arrives that does not read as RTCP is neither read past its end nor changed.
    void whatDoesNotReadAsRtcpIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QByteArray tooManyBlocks = receiverReport({kAudio, kVideo});
        tooManyBlocks[0] = char(0x80 | 3); // claims a third block its length has no room for
        QByteArray longerThanSent = receiverReport({kAudio, kVideo});
        longerThanSent[3] = char(longerThanSent[3] + 1);
        QByteArray notVersionTwo = receiverReport({kAudio, kVideo});
        notVersionTwo[0] = char(0x42);
        QTest::newRow("more blocks than fit") << tooManyBlocks;
        QTest::newRow("longer than what was sent") << longerThanSent;
        QTest::newRow("not RTCP version 2") << notVersionTwo;
        QTest::newRow("cut short") << receiverReport({kAudio, kVideo}).left(30);
        QTest::newRow("three bytes") << QByteArray("\x81\xc9\x00", 3);
        QTest::newRow("nothing") << QByteArray();
    }

    void whatDoesNotReadAsRtcpIsLeftAlone()
    {
        QFETCH(QByteArray, sent);
        QByteArray buffer = sent;
        QVERIFY(!putReportBlockFirst(reinterpret_cast<uchar *>(buffer.data()), buffer.size(), kVideo));
        QCOMPARE(buffer, sent);
    }
};

QTEST_GUILESS_MAIN(TestRtcpReportOrder)
#include "tst_rtcp_report_order.moc"
