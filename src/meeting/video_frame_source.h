#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>

#include <atomic>

namespace wp {

/// The latest picture of one video stream: what a meeting client hands out as
/// `videoTrack().streamView`. Any thread may store frames (a camera, a decoder); the source's own
/// thread hears of them through `frameChanged()`, at most one notification pending at a time, so a
/// fast producer never floods the main thread.
class VideoFrameSource : public QObject
{
    Q_OBJECT
    /// The size of the latest frame; empty before the first.
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameChanged)

public:
    /// No picture yet.
    explicit VideoFrameSource(QObject *parent = nullptr);

    /// Any thread. Stores `frame` as the latest picture and gives back the one it replaces, so that
    /// a producer can paint into that one next (no allocation unless a reader still holds it).
    /// A producer must stop pushing before the source is deleted.
    QImage swapFrame(QImage frame);
    /// Any thread. Drops the picture: readers show nothing until the next frame.
    void clear() { swapFrame(QImage()); }

    /// Any thread. The latest picture (null when there is none); a shallow copy. Its `cacheKey()`
    /// tells a reader whether it has seen this frame already.
    QImage frame() const;
    /// Any thread. The size of the latest picture; empty when there is none.
    QSize frameSize() const;

signals:
    /// A newer picture (or none) is there; emitted on the source's thread.
    void frameChanged();

private:
    void announce();

    mutable QMutex m_mutex;
    QImage m_frame;
    std::atomic_bool m_announcing{false};
};

} // namespace wp
