#include "remote_animation_view.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

namespace wp {

RemoteAnimationView::RemoteAnimationView(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &RemoteAnimationView::advance);
}

RemoteAnimationView::~RemoteAnimationView() = default;

void RemoteAnimationView::setUrlString(const QString &urlString)
{
    // A player keeps the animation it was created with: a reaction on screen never turns into another.
    if (!m_urlString.isEmpty() || urlString.isEmpty())
        return;
    m_urlString = urlString;
    emit urlStringChanged();
    if (isComponentComplete())
        load();
}

void RemoteAnimationView::componentComplete()
{
    QQuickItem::componentComplete();
    if (!m_urlString.isEmpty() && m_status == Status::Null)
        load();
}

void RemoteAnimationView::load()
{
    setStatus(Status::Loading);
    VectorAnimationCache::instance()->fetch(QUrl(m_urlString, QUrl::StrictMode), this,
                                            [this](VectorAnimationCache::Animation animation) {
                                                if (!animation) {
                                                    setStatus(Status::Error);
                                                    return;
                                                }
                                                m_animation = std::move(animation);
                                                setStatus(Status::Ready);
                                                updatePlayback();
                                            });
}

void RemoteAnimationView::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void RemoteAnimationView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemSceneChange:
        watchWindow(value.window);
        m_frameIsNew = true; // a new window builds a new node, which needs the picture again
        updatePlayback();
        break;
    case ItemVisibleHasChanged:
    case ItemDevicePixelRatioHasChanged:
        updatePlayback();
        break;
    default:
        break;
    }
}

void RemoteAnimationView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        updatePlayback();
}

void RemoteAnimationView::watchWindow(QQuickWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (window)
        connect(window, &QWindow::visibleChanged, this, &RemoteAnimationView::updatePlayback);
}

bool RemoteAnimationView::shouldPlay() const
{
    return m_animation && m_window && m_window->isVisible() && isVisible() && !pixelSize().isEmpty();
}

QSize RemoteAnimationView::pixelSize() const
{
    const qreal ratio = m_window ? m_window->effectiveDevicePixelRatio() : 1.0;
    return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

void RemoteAnimationView::updatePlayback()
{
    if (!shouldPlay()) {
        m_ticker.stop();
        return;
    }
    // The first picture, or the same frame again at a new size, without waiting for a tick.
    if (m_frame.size() != pixelSize())
        requestFrame(std::max(m_currentFrame, 0));
    if (m_animation->frameCount() > 1 && !m_ticker.isActive()) {
        m_clockStartFrame = std::max(m_currentFrame, 0);
        m_clock.start();
        m_ticker.start(std::max(1, int(std::lround(1000.0 / m_animation->frameRate()))));
    }
}

void RemoteAnimationView::advance()
{
    // Time decides the frame, so a slow render skips frames instead of slowing the animation down.
    const qint64 elapsedFrames = qint64(double(m_clock.elapsed()) * m_animation->frameRate() / 1000.0);
    const int frame = int((m_clockStartFrame + elapsedFrames) % m_animation->frameCount());
    if (frame != m_currentFrame || m_frame.size() != pixelSize())
        requestFrame(frame);
}

void RemoteAnimationView::requestFrame(int frame)
{
    if (m_rendering) {
        m_wantedFrame = frame; // drawn when the one under way is done
        return;
    }
    m_rendering = true;
    m_wantedFrame = -1;
    VectorAnimationCache::instance()->renderFrame(m_animation, frame, pixelSize(), this,
                                                  [this, frame](const QImage &image) { frameRendered(frame, image); });
}

void RemoteAnimationView::frameRendered(int frame, const QImage &image)
{
    m_rendering = false;
    const int wanted = m_wantedFrame;
    m_wantedFrame = -1;
    if (!shouldPlay())
        return; // hidden meanwhile: a hidden player does not move on
    if (image.size() != pixelSize()) {
        // Resized meanwhile: this picture would be blurred or cut.
        requestFrame(wanted >= 0 ? wanted : frame);
        return;
    }
    m_frame = image;
    m_frameIsNew = true;
    update();
    if (frame != m_currentFrame) {
        m_currentFrame = frame;
        emit currentFrameChanged();
    }
    if (wanted >= 0 && wanted != frame)
        requestFrame(wanted);
}

QSGNode *RemoteAnimationView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (m_frame.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_frameIsNew = true;
    }
    // Upload only a picture the node has not had yet; the owned texture it replaces is deleted.
    if (m_frameIsNew) {
        node->setTexture(window()->createTextureFromImage(m_frame));
        m_frameIsNew = false;
    }
    node->setSourceRect(QRectF(QPointF(0, 0), m_frame.size()));
    node->setRect(boundingRect());
    return node;
}

} // namespace wp
