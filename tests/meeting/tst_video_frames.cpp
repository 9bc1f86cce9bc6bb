// Frame sources and the synthetic camera that feeds the in-process meeting's pictures.

#include "meeting/synthetic_camera.h"
#include "meeting/video_frame_source.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace wp;

namespace {

QImage filled(QColor color, QSize size = {32, 24})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

/// Share of the picture whose hue lies within `tolerance` degrees of `hue` (greys count as misses).
double shareOfHue(const QImage &image, int hue, int tolerance)
{
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int h = image.pixelColor(x, y).hsvHue();
            if (h < 0)
                continue;
            const int distance = std::abs(h - hue);
            near += std::min(distance, 360 - distance) <= tolerance;
        }
    return double(near) / (image.width() * image.height());
}

} // namespace

class TestVideoFrames : public QObject
{
    Q_OBJECT

private slots:
    void framesFromAnotherThreadArriveOnTheSourceThread()
    {
        VideoFrameSource source;
        QList<QThread *> announcedOn;
        connect(&source, &VideoFrameSource::frameChanged, this, [&] { announcedOn.append(QThread::currentThread()); });

        constexpr int kFrames = 300;
        QList<QImage> handedBack;
        std::unique_ptr<QThread> producer(QThread::create([&] {
            for (int i = 0; i < kFrames; ++i)
                handedBack.append(source.swapFrame(filled(QColor::fromHsv(i % 360, 255, 255), {32 + i, 24})));
        }));
        producer->start();
        QVERIFY(producer->wait(30000));

        QTRY_COMPARE(source.frameSize(), QSize(32 + kFrames - 1, 24));
        QTRY_VERIFY(!announcedOn.isEmpty());
        QVERIFY(announcedOn.size() <= kFrames);
        for (QThread *thread : std::as_const(announcedOn))
            QCOMPARE(thread, QThread::currentThread());
        // Each push gives back the frame it replaced, for the producer to paint into again.
        QVERIFY(handedBack.first().isNull());
        QCOMPARE(handedBack.at(1).size(), QSize(32, 24));
        QCOMPARE(handedBack.last().size(), QSize(32 + kFrames - 2, 24));
    }

    void notificationsAreCoalesced()
    {
        VideoFrameSource source;
        QSignalSpy announced(&source, &VideoFrameSource::frameChanged);
        for (int i = 0; i < 50; ++i)
            source.swapFrame(filled(Qt::red));
        source.swapFrame(filled(Qt::blue));
        QVERIFY(announced.isEmpty()); // queued, never inside the push
        QVERIFY(announced.wait());
        QCoreApplication::processEvents();
        QCOMPARE(announced.size(), 1);
        QCOMPARE(source.frame().pixelColor(0, 0), QColor(Qt::blue));

        // A frame stored after the notification went out is announced again.
        source.swapFrame(filled(Qt::green));
        QVERIFY(announced.wait());
        QCOMPARE(announced.size(), 2);
    }

    void clearingLeavesNoPicture()
    {
        VideoFrameSource source;
        source.swapFrame(filled(Qt::red));
        QSignalSpy announced(&source, &VideoFrameSource::frameChanged);
        QVERIFY(announced.wait());
        source.clear();
        QVERIFY(announced.wait());
        QVERIFY(source.frame().isNull());
        QVERIFY(source.frameSize().isEmpty());
    }

    void sourceDeletedWithANotificationPending()
    {
        auto *source = new VideoFrameSource;
        int calls = 0;
        connect(source, &VideoFrameSource::frameChanged, this, [&calls] { ++calls; });
        source->swapFrame(filled(Qt::red));
        delete source;
        QCoreApplication::processEvents(); // without dropping the queued call: a use-after-free under asan
        QCOMPARE(calls, 0);
    }

    void cameraFilmsAMovingPicture()
    {
        SyntheticCamera camera(QStringLiteral("Ana Lee"));
        QSignalSpy announced(camera.source(), &VideoFrameSource::frameChanged);
        QVERIFY(announced.wait());
        const QImage first = camera.source()->frame();
        QCOMPARE(first.size(), SyntheticCamera::kFrameSize);
        QTRY_VERIFY(camera.source()->frame() != first);
    }

    void cameraTintsThePictureWithTheNameHue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("two words") << QStringLiteral("Ana Lee");
        QTest::newRow("short") << QStringLiteral("Bo");
        QTest::newRow("long, elided") << QStringLiteral("Maximilian Alexander von Hohenberg-Lichtenstein");
        QTest::newRow("non-Latin") << QStringLiteral("Zoë 张伟");
    }

    void cameraTintsThePictureWithTheNameHue()
    {
        QFETCH(QString, name);
        const QColor tint = SyntheticCamera::colorFor(name);
        QCOMPARE(SyntheticCamera::colorFor(name.toUpper()), tint);

        SyntheticCamera camera(name);
        QSignalSpy announced(camera.source(), &VideoFrameSource::frameChanged);
        QVERIFY(announced.wait());
        const QImage frame = camera.source()->frame();
        const double tinted = shareOfHue(frame, tint.hsvHue(), 6);
        QVERIFY2(tinted > 0.8, qPrintable(QString::number(tinted)));
        // The name is written in white across the lower part of the picture.
        int white = 0;
        for (int y = frame.height() / 2; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                white += frame.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY2(white > 40, qPrintable(QString::number(white)));
    }

    void differentNamesGetDifferentHues()
    {
        QSet<int> hues;
        for (const char *name : {"Ana", "Ben", "Cam", "Dee", "Eli", "Fay", "Gus", "Hal"})
            hues.insert(SyntheticCamera::colorFor(QString::fromLatin1(name)).hsvHue());
        QVERIFY2(hues.size() >= 7, qPrintable(QString::number(hues.size())));
    }

    void camerasStopCleanlyAtAnyMoment()
    {
        // Cameras created and destroyed while the worker draws: nothing may reach a deleted source.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::unique_ptr<SyntheticCamera>> cameras;
            QList<QPointer<VideoFrameSource>> sources;
            for (int i = 0; i < 8; ++i) {
                cameras.push_back(std::make_unique<SyntheticCamera>(QStringLiteral("Guest %1").arg(i)));
                sources.append(cameras.back()->source());
            }
            if (round % 4 == 0) {
                QSignalSpy announced(sources.first().data(), &VideoFrameSource::frameChanged);
                QVERIFY(announced.wait());
            }
            cameras.clear();
            for (const auto &source : std::as_const(sources))
                QVERIFY(source.isNull());
            QCoreApplication::processEvents();
        }
        // The worker carries on for cameras started afterwards.
        SyntheticCamera later(QStringLiteral("Later"));
        QSignalSpy announced(later.source(), &VideoFrameSource::frameChanged);
        QVERIFY(announced.wait());
    }
};

QTEST_MAIN(TestVideoFrames)
#include "tst_video_frames.moc"
