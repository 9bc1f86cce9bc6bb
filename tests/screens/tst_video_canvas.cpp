// The live picture of a tile: VideoCanvas drawing a frame source, rendered offscreen.

#include "meeting/video_frame_source.h"
#include "video_canvas.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QtTest>

#include <memory>

using namespace wp;

namespace {

const QColor kBehindTile(0, 200, 0); // the window: never drawn by the canvas
const QColor kMask(32, 48, 64);      // the colour of the tile's surroundings
const QRect kTile(10, 10, 200, 150);
constexpr qreal kRadius = 16;

QImage frameOf(QColor color, QSize size = {240, 180})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

/// A 240 x 180 frame, blue above and red below.
QImage twoBands()
{
    QImage image = frameOf(Qt::red);
    image.fill(Qt::red);
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, Qt::blue);
    return image;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

class TestVideoCanvas : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQuickView> m_view;
    VideoCanvas *m_canvas = nullptr;

    /// Pushes a frame and waits until the canvas has heard of it.
    bool push(VideoFrameSource &source, const QImage &frame)
    {
        QSignalSpy announced(&source, &VideoFrameSource::frameChanged);
        source.swapFrame(frame);
        return announced.wait();
    }

    /// The colour at a point of the tile (tile coordinates).
    QColor at(const QImage &grab, QPointF point) const
    {
        const QPointF p = m_canvas->mapToScene(point) * grab.devicePixelRatio();
        return grab.pixelColor(int(p.x()), int(p.y()));
    }

    QList<QPointF> cornerTips() const
    {
        const qreal w = m_canvas->width() - 1.5, h = m_canvas->height() - 1.5;
        return {{1.5, 1.5}, {w, 1.5}, {1.5, h}, {w, h}};
    }

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view->setColor(kBehindTile);
        m_view->resize(320, 200);
        QQmlComponent component(m_view->engine());
        // Through QML, with the names a tile uses.
        component.setData(QStringLiteral("import WatchParty\n"
                                         "VideoCanvas { x: %1; y: %2; width: %3; height: %4; radius: %5; "
                                         "maskColor: \"%6\" }")
                              .arg(kTile.x())
                              .arg(kTile.y())
                              .arg(kTile.width())
                              .arg(kTile.height())
                              .arg(kRadius)
                              .arg(kMask.name())
                              .toUtf8(),
                          QUrl());
        m_canvas = qobject_cast<VideoCanvas *>(component.create());
        QVERIFY2(m_canvas, qPrintable(component.errorString()));
        m_canvas->setParent(m_view.get());
        m_canvas->setParentItem(m_view->contentItem());
        QCOMPARE(m_canvas->fillMode(), VideoCanvas::PreserveAspectCrop);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup() { m_view.reset(); }

    void pictureFillsARoundedTile()
    {
        VideoFrameSource source;
        m_canvas->setProperty("source", QVariant::fromValue<QObject *>(&source));
        QVERIFY(push(source, frameOf(Qt::red)));
        const QImage grab = m_view->grabWindow();

        for (const QPointF p : {QPointF(100, 75), QPointF(0.5, 75), QPointF(199.5, 75), QPointF(100, 0.5),
                                QPointF(100, 149.5), QPointF(kRadius, kRadius)})
            QVERIFY2(near(at(grab, p), Qt::red), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        for (const QPointF p : cornerTips())
            QVERIFY2(near(at(grab, p), kMask), qPrintable(at(grab, p).name()));
        // Only the tile is drawn.
        QVERIFY(near(grab.pixelColor(5, 5), kBehindTile));
        QVERIFY(near(grab.pixelColor(kTile.right() + 5, kTile.bottom() + 5), kBehindTile));
    }

    void newFramesReplaceTheShownOne()
    {
        VideoFrameSource source;
        m_canvas->setSource(&source);
        for (const QColor color : {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::yellow)}) {
            QVERIFY(push(source, frameOf(color)));
            QVERIFY(near(at(m_view->grabWindow(), {100, 75}), color));
        }
    }

    void nothingWithoutAPicture_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how :
             {"no frame yet", "source cleared", "source deleted", "source unset", "not a frame source"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    void nothingWithoutAPicture()
    {
        QFETCH(QString, how);
        auto source = std::make_unique<VideoFrameSource>();
        QObject plain;
        m_canvas->setSource(how == QLatin1String("not a frame source") ? &plain : source.get());
        if (how != QLatin1String("no frame yet")) {
            QVERIFY(push(*source, frameOf(Qt::red)));
            if (m_canvas->source() == source.get())
                QVERIFY(near(at(m_view->grabWindow(), {100, 75}), Qt::red));
        }
        QSignalSpy sourceChanges(m_canvas, &VideoCanvas::sourceChanged);
        if (how == QLatin1String("source cleared")) {
            source->clear();
            QVERIFY(QSignalSpy(source.get(), &VideoFrameSource::frameChanged).wait());
        } else if (how == QLatin1String("source deleted")) {
            source.reset();
            QCOMPARE(sourceChanges.size(), 1);
            QCOMPARE(m_canvas->source(), nullptr);
        } else if (how == QLatin1String("source unset")) {
            m_canvas->setSource(nullptr);
        }

        const QImage grab = m_view->grabWindow();
        QVERIFY2(near(at(grab, {100, 75}), kBehindTile), qPrintable(at(grab, {100, 75}).name()));
        for (const QPointF p : cornerTips())
            QVERIFY(near(at(grab, p), kMask));
    }

    void fillModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QColor>("expected");
        // A 4:3 frame, blue above red, in a 3:1 tile of 300 x 100.
        const int crop = VideoCanvas::PreserveAspectCrop, fit = VideoCanvas::PreserveAspectFit;
        QTest::newRow("crop fills the width") << crop << QPointF(20, 75) << QColor(Qt::red);
        QTest::newRow("crop keeps the middle rows, top") << crop << QPointF(150, 3) << QColor(Qt::blue);
        QTest::newRow("crop keeps the middle rows, bottom") << crop << QPointF(150, 97) << QColor(Qt::red);
        QTest::newRow("fit leaves the sides empty") << fit << QPointF(40, 50) << kBehindTile;
        QTest::newRow("fit shows the top") << fit << QPointF(150, 20) << QColor(Qt::blue);
        QTest::newRow("fit shows the bottom") << fit << QPointF(150, 80) << QColor(Qt::red);
    }

    void fillModes()
    {
        QFETCH(int, mode);
        QFETCH(QPointF, point);
        QFETCH(QColor, expected);
        m_canvas->setSize({300, 100});
        m_canvas->setFillMode(VideoCanvas::FillMode(mode));
        VideoFrameSource source;
        m_canvas->setSource(&source);
        QVERIFY(push(source, twoBands()));
        const QColor seen = at(m_view->grabWindow(), point);
        QVERIFY2(near(seen, expected), qPrintable(seen.name()));
    }
};

QTEST_MAIN(TestVideoCanvas)
#include "tst_video_canvas.moc"
