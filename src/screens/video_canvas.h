#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace wp {

class VideoFrameSource;

/// Draws a participant's live picture (a meeting user's `streamView`) in a tile with rounded corners.
/// The corners are covered in `maskColor`, the colour behind the tile, because the software scene
/// graph cannot clip to a rounded shape. Without a source or a frame it draws nothing, so whatever
/// lies beneath (the initials) shows; a deleted or cleared source never leaves a frozen frame.
class VideoCanvas : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    /// A `VideoFrameSource`; anything else, or null, draws nothing.
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    /// Painted over the four corners outside the rounding (transparent: square corners).
    Q_PROPERTY(QColor maskColor READ maskColor WRITE setMaskColor NOTIFY maskColorChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)

public:
    /// Crop fills the tile and cuts what overflows; fit shows the whole frame, centred.
    enum FillMode { PreserveAspectCrop, PreserveAspectFit };
    Q_ENUM(FillMode)

    explicit VideoCanvas(QQuickItem *parent = nullptr);

    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor maskColor() const { return m_maskColor; }
    void setMaskColor(const QColor &color);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);

signals:
    void sourceChanged();
    void radiusChanged();
    void maskColorChanged();
    void fillModeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QPointer<QObject> m_source;
    QPointer<VideoFrameSource> m_frames; ///< the source when it delivers frames
    qreal m_radius = 10;
    QColor m_maskColor = Qt::transparent;
    FillMode m_fillMode = PreserveAspectCrop;
};

} // namespace wp
