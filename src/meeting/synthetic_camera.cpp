#include "synthetic_camera.h"

#include "video_frame_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace wp {

/// What the worker needs of one camera. Shared with the worker, so that a camera destroyed during a
/// drawing pass leaves the worker with valid memory; `sink` is cleared first, under its lock.
struct CameraFeed {
    QString name;
    QColor color;
    bool drawsName = false; ///< text needs the GUI application's fonts
    QElapsedTimer clock;

    QMutex sinkLock;
    VideoFrameSource *sink = nullptr;

    // Touched by the worker thread only.
    QImage canvas; ///< the frame being drawn; the source hands back the one it replaced
    QImage label;  ///< the name, drawn once
};

namespace {

constexpr std::chrono::milliseconds kFrameInterval(1000 / SyntheticCamera::kFramesPerSecond);

QImage drawLabel(const QString &name)
{
    QFont font;
    font.setPixelSize(20);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int margin = 8;
    const QString text = metrics.elidedText(name, Qt::ElideRight, SyntheticCamera::kFrameSize.width() - 4 * margin);
    QImage label(metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + margin,
                 QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    QPainter painter(&label);
    painter.setFont(font);
    const QRect box = label.rect();
    painter.setPen(QColor(0, 0, 0, 110)); // a shadow keeps white text legible on light phases
    painter.drawText(box.translated(1, 2), Qt::AlignCenter, text);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    return label;
}

void drawFrame(CameraFeed &feed)
{
    const QSize size = SyntheticCamera::kFrameSize;
    if (feed.canvas.size() != size)
        feed.canvas = QImage(size, QImage::Format_RGB32);
    if (feed.drawsName && feed.label.isNull())
        feed.label = drawLabel(feed.name);

    const double t = double(feed.clock.elapsed()) / 1000.0;
    const int hue = feed.color.hsvHue();
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double reach = size.width() * 0.6;

    QPainter painter(&feed.canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // A gradient that turns slowly, in the person's hue from deep to bright.
    const QPointF axis(std::cos(t * 0.7) * reach, std::sin(t * 0.7) * reach);
    QLinearGradient gradient(centre - axis, centre + axis);
    gradient.setColorAt(0, QColor::fromHsv(hue, 210, 95));
    gradient.setColorAt(1, QColor::fromHsv(hue, 170, 235));
    painter.fillRect(feed.canvas.rect(), gradient);

    // Two translucent discs drifting on different paths, so that motion shows at any moment.
    painter.setBrush(QColor(255, 255, 255, 55));
    painter.drawEllipse(QPointF(centre.x() + std::sin(t * 1.3) * 80, centre.y() + std::cos(t * 0.9) * 45), 42, 42);
    painter.setBrush(QColor(255, 255, 255, 80));
    painter.drawEllipse(QPointF(centre.x() + std::cos(t * 2.1) * 95, centre.y() + std::sin(t * 1.7) * 60), 22, 22);

    if (!feed.label.isNull())
        painter.drawImage(QPointF(centre.x() - feed.label.width() / 2.0, size.height() * 0.62), feed.label);
}

/// The one thread that draws every camera, ticking only while a camera runs.
class CameraWorker
{
public:
    static CameraWorker &instance()
    {
        // Never destroyed (clients may stop cameras during exit); the thread stops with the application.
        static CameraWorker *worker = new CameraWorker;
        return *worker;
    }

    void add(const std::shared_ptr<CameraFeed> &feed)
    {
        QMutexLocker lock(&m_lock);
        m_feeds.append(feed);
        if (!m_ticking && !m_stopped) {
            m_ticking = true;
            QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
        }
    }

    void remove(const std::shared_ptr<CameraFeed> &feed)
    {
        QMutexLocker lock(&m_lock);
        m_feeds.removeOne(feed);
    }

private:
    CameraWorker()
    {
        m_thread.setObjectName(QStringLiteral("wp-cameras"));
        m_timer = new QTimer;
        m_timer->setInterval(kFrameInterval);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tick(); });
        m_timer->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
        m_thread.start(QThread::LowPriority);
        qAddPostRoutine(&CameraWorker::stop);
    }

    /// Runs while the application is destroyed: a thread must not outlive it.
    static void stop()
    {
        CameraWorker &worker = instance();
        {
            QMutexLocker lock(&worker.m_lock);
            worker.m_stopped = true;
        }
        worker.m_thread.quit();
        worker.m_thread.wait();
    }

    void tick()
    {
        QList<std::shared_ptr<CameraFeed>> feeds;
        {
            QMutexLocker lock(&m_lock);
            if (m_feeds.isEmpty()) {
                m_ticking = false;
                m_timer->stop();
                return;
            }
            feeds = m_feeds;
        }
        // Drawn outside the list's lock, so that starting or stopping a camera never waits for a pass.
        for (const std::shared_ptr<CameraFeed> &feed : std::as_const(feeds)) {
            drawFrame(*feed);
            QMutexLocker lock(&feed->sinkLock);
            if (feed->sink)
                feed->canvas = feed->sink->swapFrame(std::move(feed->canvas));
        }
    }

    QMutex m_lock;
    QList<std::shared_ptr<CameraFeed>> m_feeds;
    bool m_ticking = false;
    bool m_stopped = false;
    QThread m_thread;
    QTimer *m_timer = nullptr; ///< lives on m_thread
};

} // namespace

SyntheticCamera::SyntheticCamera(const QString &name)
    : m_source(std::make_unique<VideoFrameSource>()), m_feed(std::make_shared<CameraFeed>())
{
    m_feed->name = name;
    m_feed->color = colorFor(name);
    m_feed->drawsName = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    m_feed->clock.start();
    m_feed->sink = m_source.get();
    CameraWorker::instance().add(m_feed);
}

SyntheticCamera::~SyntheticCamera()
{
    {
        QMutexLocker lock(&m_feed->sinkLock);
        m_feed->sink = nullptr;
    }
    CameraWorker::instance().remove(m_feed);
}

QColor SyntheticCamera::colorFor(const QString &name)
{
    // FNV-1a over the folded name: qHash is seeded per process, and a person keeps their colour.
    quint32 hash = 2166136261u;
    for (const QChar c : name.toCaseFolded()) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return QColor::fromHsv(int(hash % 360), 190, 200);
}

} // namespace wp
