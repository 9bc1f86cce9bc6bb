#include "picture_item.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtMath>

namespace wp {

PictureItem::PictureItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void PictureItem::paint(QPainter *) {}

QSGNode *PictureItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // Called for a change of content, size or smoothing only: each call draws the picture afresh.
    auto *node = static_cast<QSGImageNode *>(oldNode);
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    if (pixels.isEmpty()) {
        delete node;
        return nullptr;
    }

    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        if (antialiasing())
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(qreal(pixels.width()) / width(), qreal(pixels.height()) / height());
        paint(&painter);
    }

    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
    }
    // The texture takes the pixels; this picture goes at the end of the call.
    node->setTexture(window()->createTextureFromImage(picture));
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace wp
