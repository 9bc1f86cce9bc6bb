#include "video_frame_source.h"

#include <QMutexLocker>

namespace wp {

VideoFrameSource::VideoFrameSource(QObject *parent) : QObject(parent) {}

QImage VideoFrameSource::swapFrame(QImage frame)
{
    {
        QMutexLocker lock(&m_mutex);
        m_frame.swap(frame);
    }
    // One notification in flight is enough: its receivers read the latest frame anyway.
    if (!m_announcing.exchange(true))
        QMetaObject::invokeMethod(this, &VideoFrameSource::announce, Qt::QueuedConnection);
    return frame;
}

QImage VideoFrameSource::frame() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

QSize VideoFrameSource::frameSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame.size();
}

void VideoFrameSource::announce()
{
    // Cleared before emitting: a frame stored while receivers read gets its own notification.
    m_announcing.store(false);
    emit frameChanged();
}

} // namespace wp
