// The publisher's video bitrate against the reports a link sends back.

#include "meeting/janus/video_rate_control.h"

#include <QtTest>

using namespace wp;

class TestVideoRateControl : public QObject
{
    Q_OBJECT

private slots:
    // Reports a second apart, as a media server sends them.
    void eachReportMovesTheBitrate_data()
    {
        QTest::addColumn<QList<double>>("losses");
        QTest::addColumn<int>("serverEstimate");
        QTest::addColumn<int>("expected");
        const int start = VideoRateControl::kStartBitrate;
        QList<double> bursts; // 300 ms of nothing every 3 s: one report in three reads ~30 % lost
        for (int i = 0; i < 10; ++i)
            bursts << 0.3 << 0.0 << 0.0;
        QTest::newRow("a clean report goes up 5 %") << QList<double>{0.0} << 0 << int(start * 1.05);
        QTest::newRow("clean reports stop at the ceiling") << QList<double>(20, 0.0) << 0 << VideoRateControl::kMaxBitrate;
        QTest::newRow("5 % is repaired, not congestion: held") << QList<double>{0.05, 0.05} << 0 << start;
        QTest::newRow("2 % exactly: held") << QList<double>{0.02} << 0 << start;
        QTest::newRow("10 % exactly, twice: held") << QList<double>{0.10, 0.10} << 0 << start;
        QTest::newRow("20 % lost once between clean reports: a burst, held") << QList<double>{0.0, 0.2, 0.0}
                                                                            << 0 << int(start * 1.05 * 1.05);
        QTest::newRow("20 % lost, and still lost: down by 10 %") << QList<double>{0.2, 0.2} << 0 << int(start * 0.9);
        QTest::newRow("some loss, then 20 %: down by 10 %") << QList<double>{0.05, 0.2} << 0 << int(start * 0.9);
        QTest::newRow("bursts every three seconds do not wear it down") << bursts << 0 << VideoRateControl::kMaxBitrate;
        QTest::newRow("all lost, again and again: the floor") << QList<double>(20, 1.0) << 0 << VideoRateControl::kMinBitrate;
        QTest::newRow("congestion, then clear: back up") << QList<double>{0.5, 0.5, 0.5, 0.0, 0.0}
                                                        << 0 << int(start * 0.75 * 0.75 * 1.05 * 1.05);
        QTest::newRow("the server's estimate caps it") << QList<double>{0.0} << 200'000 << 200'000;
        QTest::newRow("an estimate under the floor leaves the floor") << QList<double>{0.0} << 1'000 << VideoRateControl::kMinBitrate;
        QTest::newRow("an estimate above the ceiling changes nothing") << QList<double>{0.0} << 10'000'000 << int(start * 1.05);
        QTest::newRow("a report out of range counts as its bound") << QList<double>{-3.0, 7.0, 7.0}
                                                                  << 0 << int(start * 1.05 * 0.5);
        QTest::newRow("a report that is not a number is ignored") << QList<double>{std::nan("")} << 0 << start;
    }

    void eachReportMovesTheBitrate()
    {
        QFETCH(QList<double>, losses);
        QFETCH(int, serverEstimate);
        QFETCH(int, expected);
        VideoRateControl control;
        control.setServerEstimate(serverEstimate);
        std::chrono::milliseconds at{0};
        for (double loss : losses)
            control.reportLoss(loss, at += std::chrono::seconds(1));
        QVERIFY2(std::abs(control.bitrate() - expected) <= 2, qPrintable(QString::number(control.bitrate())));
    }

    // The media server's estimate starts at a quarter of the room's rate and climbs in steps.
    void aCapThatRisesGivesTheFullRateBackAtOnce()
    {
        VideoRateControl control;
        QCOMPARE(control.setServerEstimate(128'000), 128'000);
        QCOMPARE(control.reportLoss(0.0, std::chrono::seconds(1)), 128'000);
        QCOMPARE(control.setServerEstimate(512'000), int(VideoRateControl::kStartBitrate * 1.05));
        control.setServerEstimate(150'000);
        QCOMPARE(control.bitrate(), 150'000);
        QCOMPARE(control.setServerEstimate(0), int(VideoRateControl::kStartBitrate * 1.05));
    }

    // Ten seconds without a report (a blackout), then one that reads nearly everything lost.
    void aReportAfterABlackoutChangesNothing()
    {
        using std::chrono::seconds;
        VideoRateControl control;
        control.reportLoss(0.0, seconds(1));
        const int before = control.bitrate();
        QCOMPARE(control.reportLoss(0.93, seconds(11)), before);
        QCOMPARE(control.reportLoss(0.3, seconds(12)), before); // the first loss after it is no congestion yet
        QCOMPARE(control.reportLoss(0.3, seconds(13)), int(before * 0.85)); // but loss that stays is
    }

    void rembMessagesAreReadAndBrokenOnesRefused_data()
    {
        QTest::addColumn<QByteArray>("fci");
        QTest::addColumn<qint64>("bitrate"); // -1: refused
        // 512,000 bit/s = 256,000 × 2^1: exponent 1, mantissa 256,000 (0x3E800).
        const QByteArray ssrc = QByteArray::fromHex("01020304");
        QTest::newRow("one stream") << QByteArray("REMB") + QByteArray::fromHex("01" "07E800") + ssrc << qint64(512'000);
        QTest::newRow("no exponent") << QByteArray("REMB") + QByteArray::fromHex("00" "0003E8") << qint64(1000);
        QTest::newRow("not REMB") << QByteArray("ABCD") + QByteArray::fromHex("01" "07D090") + ssrc << qint64(-1);
        QTest::newRow("too short") << QByteArray("REMB") + QByteArray::fromHex("01") << qint64(-1);
        QTest::newRow("streams announced, missing") << QByteArray("REMB") + QByteArray::fromHex("03" "07D090") + ssrc << qint64(-1);
        QTest::newRow("an exponent beyond any link") << QByteArray("REMB") + QByteArray::fromHex("00" "FFFFFF") << qint64(-1);
    }

    void rembMessagesAreReadAndBrokenOnesRefused()
    {
        QFETCH(QByteArray, fci);
        QFETCH(qint64, bitrate);
        const std::optional<qint64> read = VideoRateControl::rembBitrate(fci);
        QCOMPARE(read.value_or(-1), bitrate);
    }
};

QTEST_APPLESS_MAIN(TestVideoRateControl)
#include "tst_video_rate_control.moc"
