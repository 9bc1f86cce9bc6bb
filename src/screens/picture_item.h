#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace wp {

/// An item drawn with the painter into one picture of its size, which the scene graph shows as a
/// texture; redrawn when the item is updated or resized. It stands in for QQuickPaintedItem, whose
/// software scene-graph node keeps a second, never drawn pixmap of the item's size beside the one it
/// paints: the screens' large painted parts would cost their memory twice.
class PictureItem : public QQuickItem
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PictureItem(QQuickItem *parent = nullptr);

    /// Draws the item in item coordinates; with `antialiasing` the painter antialiases and smooths.
    virtual void paint(QPainter *painter);

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
};

} // namespace wp
