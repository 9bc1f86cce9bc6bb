#include "video_canvas.h"

#include "meeting/video_frame_source.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSGTransformNode>

#include <array>
#include <cmath>
#include <memory>

namespace wp {
namespace {

/// The canvas's scene-graph subtree: the picture below, the four corner masks above. It owns the
/// textures, so that image nodes can share the one mask texture. A transform node (left at
/// identity) because the software renderer places a child added later by its parent's recorded
/// state, and records none for a plain node: the picture would land at the window's origin.
class CanvasNode : public QSGTransformNode
{
public:
    ~CanvasNode() override
    {
        // Children first: they refer to the textures.
        while (QSGNode *child = firstChild()) {
            removeChildNode(child);
            delete child;
        }
    }

    void showFrame(QQuickWindow *window, const QImage &frame, const QRectF &bounds, VideoCanvas::FillMode mode)
    {
        // A node joins the tree only once it has a texture and a place: the software renderer
        // reads both as soon as the node is added.
        const bool added = picture != nullptr;
        if (!picture) {
            picture = window->createImageNode();
            picture->setFiltering(QSGTexture::Linear);
        }
        // Upload only a frame not uploaded yet; the key changes whenever an image's pixels change.
        if (!pictureTexture || frame.cacheKey() != pictureKey) {
            std::unique_ptr<QSGTexture> texture(window->createTextureFromImage(frame));
            picture->setTexture(texture.get());
            pictureTexture = std::move(texture);
            pictureKey = frame.cacheKey();
        }
        const QSizeF frameSize = frame.size();
        const qreal frameAspect = frameSize.width() / frameSize.height();
        const qreal boundsAspect = bounds.width() / bounds.height();
        if (mode == VideoCanvas::PreserveAspectCrop) {
            QSizeF shown = frameSize;
            if (frameAspect > boundsAspect)
                shown.setWidth(frameSize.height() * boundsAspect);
            else
                shown.setHeight(frameSize.width() / boundsAspect);
            picture->setRect(bounds);
            picture->setSourceRect(QRectF(
                QPointF((frameSize.width() - shown.width()) / 2, (frameSize.height() - shown.height()) / 2), shown));
        } else {
            QSizeF placed = bounds.size();
            if (frameAspect > boundsAspect)
                placed.setHeight(bounds.width() / frameAspect);
            else
                placed.setWidth(bounds.height() * frameAspect);
            picture->setRect(QRectF(bounds.center() - QPointF(placed.width() / 2, placed.height() / 2), placed));
            picture->setSourceRect(QRectF(QPointF(0, 0), frameSize));
        }
        if (!added)
            prependChildNode(picture); // beneath the corners
    }

    void hideFrame()
    {
        if (!picture)
            return;
        removeChildNode(picture);
        delete picture;
        picture = nullptr;
        pictureTexture.reset();
    }

    void maskCorners(QQuickWindow *window, const QRectF &bounds, qreal radius, const QColor &color)
    {
        radius = std::min({radius, bounds.width() / 2, bounds.height() / 2});
        if (radius <= 0 || color.alpha() == 0) {
            for (QSGImageNode *&corner : corners) {
                delete corner; // a child node removes itself from its parent when deleted
                corner = nullptr;
            }
            maskTexture.reset();
            return;
        }
        // One texture for all four corners: the mask colour with a round hole, a quadrant per corner.
        const int side = int(std::ceil(radius * window->effectiveDevicePixelRatio()));
        if (!maskTexture || side != maskSide || color != maskColor) {
            QImage mask(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
            mask.fill(color);
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(mask.rect());
            painter.end();
            std::unique_ptr<QSGTexture> texture(
                window->createTextureFromImage(mask, QQuickWindow::TextureHasAlphaChannel));
            for (QSGImageNode *corner : corners)
                if (corner)
                    corner->setTexture(texture.get());
            maskTexture = std::move(texture);
            maskSide = side;
            maskColor = color;
        }
        const std::array<QPointF, 4> at{bounds.topLeft(), QPointF(bounds.right() - radius, bounds.top()),
                                        QPointF(bounds.left(), bounds.bottom() - radius),
                                        QPointF(bounds.right() - radius, bounds.bottom() - radius)};
        const std::array<QPointF, 4> quadrant{QPointF(0, 0), QPointF(side, 0), QPointF(0, side), QPointF(side, side)};
        for (size_t i = 0; i < corners.size(); ++i) {
            const bool added = corners[i] != nullptr;
            if (!added) {
                corners[i] = window->createImageNode();
                corners[i]->setFiltering(QSGTexture::Linear);
                corners[i]->setTexture(maskTexture.get());
            }
            corners[i]->setRect(QRectF(at[i], QSizeF(radius, radius)));
            corners[i]->setSourceRect(QRectF(quadrant[i], QSizeF(side, side)));
            if (!added)
                appendChildNode(corners[i]);
        }
    }

private:
    QSGImageNode *picture = nullptr;
    std::unique_ptr<QSGTexture> pictureTexture;
    qint64 pictureKey = 0;
    std::array<QSGImageNode *, 4> corners{};
    std::unique_ptr<QSGTexture> maskTexture;
    int maskSide = 0;
    QColor maskColor;
};

} // namespace

VideoCanvas::VideoCanvas(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void VideoCanvas::setSource(QObject *source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_frames = qobject_cast<VideoFrameSource *>(source);
    if (m_frames)
        connect(m_frames, &VideoFrameSource::frameChanged, this, &QQuickItem::update);
    if (m_source)
        connect(m_source, &QObject::destroyed, this, [this] {
            // The pointers are already null: the next frame shows nothing.
            update();
            emit sourceChanged();
        });
    update();
    emit sourceChanged();
}

void VideoCanvas::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

void VideoCanvas::setMaskColor(const QColor &color)
{
    if (m_maskColor == color)
        return;
    m_maskColor = color;
    update();
    emit maskColorChanged();
}

void VideoCanvas::setFillMode(FillMode mode)
{
    if (m_fillMode == mode)
        return;
    m_fillMode = mode;
    update();
    emit fillModeChanged();
}

void VideoCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *VideoCanvas::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<CanvasNode *>(oldNode);
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new CanvasNode;
    // The GUI thread waits while this runs, so the source cannot go away meanwhile.
    const QImage frame = m_frames ? m_frames->frame() : QImage();
    if (frame.isNull())
        node->hideFrame();
    else
        node->showFrame(window(), frame, bounds, m_fillMode);
    node->maskCorners(window(), bounds, m_radius, m_maskColor);
    return node;
}

} // namespace wp
