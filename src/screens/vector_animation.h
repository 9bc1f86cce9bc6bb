#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QThreadPool;

struct Lottie_Animation_S;

namespace wp {

/// A parsed vector animation (the JSON animation format), shared by every player of its address.
/// One rlottie animation holds one render state, so its renders take turns. rlottie is opened on the
/// first parse, so that a process that shows no animation never loads it.
class VectorAnimation
{
public:
    /// Parses `json`; null when it is not a playable animation or rlottie cannot be loaded. Slow for big
    /// files: call off the GUI thread.
    static std::shared_ptr<const VectorAnimation> fromJson(const QByteArray &json);
    ~VectorAnimation();

    double frameRate() const { return m_frameRate; }
    int frameCount() const { return m_frameCount; }
    /// The animation's own canvas size.
    QSize size() const { return m_size; }

    /// Frame `frame` (0 … frameCount() − 1, clamped) drawn aspect-fit and centred into a transparent
    /// premultiplied ARGB image of `pixelSize`. Safe on any thread.
    QImage renderFrame(int frame, QSize pixelSize) const;

private:
    struct Release {
        void operator()(Lottie_Animation_S *animation) const;
    };
    explicit VectorAnimation(Lottie_Animation_S *animation);

    std::unique_ptr<Lottie_Animation_S, Release> m_animation;
    mutable QMutex m_renderLock;
    double m_frameRate = 0;
    int m_frameCount = 0;
    QSize m_size;
};

/// Fetches and parses vector animations by address, once per address for the whole process: later
/// players of an address get the parsed animation, and players asking while it downloads wait for the
/// same download. Only http(s) addresses are fetched, bodies are capped at kMaxBytes, a stalled
/// transfer gives up after kTransferTimeoutMs; failures are logged and not remembered, so a later
/// player tries again. Lives on the main thread; parsing and rendering run on its own workers.
class VectorAnimationCache : public QObject
{
    Q_OBJECT

public:
    using Animation = std::shared_ptr<const VectorAnimation>;

    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 20'000;
    /// Parsed animations kept after their players are gone.
    static constexpr int kKeptAnimations = 32;

    static VectorAnimationCache *instance();
    ~VectorAnimationCache() override;

    /// Calls `done` on the main thread, never inside this call, with the animation at `url` or null
    /// when it cannot be had. Nothing is called once `context` is gone.
    void fetch(const QUrl &url, QObject *context, std::function<void(Animation)> done);

    /// Renders a frame on a worker (see VectorAnimation::renderFrame); `done` runs on the main thread
    /// unless `context` is gone by then.
    void renderFrame(Animation animation, int frame, QSize pixelSize, QObject *context,
                     std::function<void(QImage)> done);

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(Animation)> done;
    };

    explicit VectorAnimationCache(QObject *parent);
    QNetworkAccessManager *network();
    void download(const QString &key, const QUrl &url);
    void parse(const QString &key, const QString &shownAddress, const QByteArray &json);
    void finish(const QString &key, Animation animation);

    QThreadPool *m_workers;
    QNetworkAccessManager *m_network = nullptr;
    QByteArray m_trustDigest;
    QHash<QString, QList<Waiter>> m_waiting;
    QCache<QString, Animation> m_ready;
};

} // namespace wp
