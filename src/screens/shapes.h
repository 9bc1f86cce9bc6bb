#pragma once

#include "picture_item.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSvgRenderer;

namespace wp {

/// A filled (and optionally outlined) rectangle that rounds only the chosen corners.
class RoundedCornersShape : public PictureItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Corners corners READ corners WRITE setCorners NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY shapeChanged)

public:
    enum Corner { TopLeft = 0x1, TopRight = 0x2, BottomLeft = 0x4, BottomRight = 0x8, AllCorners = 0xF };
    Q_DECLARE_FLAGS(Corners, Corner)
    Q_FLAG(Corners)

    explicit RoundedCornersShape(QQuickItem *parent = nullptr);

    Corners corners() const { return m_corners; }
    void setCorners(Corners corners);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    void paint(QPainter *painter) override;

    /// Outline of `rect` with `radius` on the given corners and square corners elsewhere.
    /// The radius is limited to half the shorter side.
    static QPainterPath path(const QRectF &rect, Corners corners, qreal radius);

signals:
    void shapeChanged();

private:
    Corners m_corners = AllCorners;
    qreal m_radius = 0;
    QColor m_color = Qt::transparent;
    QColor m_borderColor = Qt::transparent;
    qreal m_borderWidth = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RoundedCornersShape::Corners)

/// The dotted card background: a deep purple card, rounded at the masked corners (radius 24),
/// with the dot pattern laid over it at 10 % opacity.
class PolkaDotsBackgroundView : public PictureItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(wp::RoundedCornersShape::Corners maskedCorners READ maskedCorners WRITE setMaskedCorners NOTIFY
                   maskedCornersChanged)

public:
    explicit PolkaDotsBackgroundView(QQuickItem *parent = nullptr);
    ~PolkaDotsBackgroundView() override;

    static QColor cardColor() { return QColor::fromRgbF(0.333f, 0.0f, 0.349f); }
    static constexpr qreal cornerRadius = 24;

    RoundedCornersShape::Corners maskedCorners() const { return m_maskedCorners; }
    void setMaskedCorners(RoundedCornersShape::Corners corners);

    void paint(QPainter *painter) override;

signals:
    void maskedCornersChanged();

private:
    static constexpr qreal kPatternSpan = 240; ///< side of the square of pattern that covers the card
    RoundedCornersShape::Corners m_maskedCorners;
    std::unique_ptr<QSvgRenderer> m_dots;
    QImage m_tile; ///< the artwork at the current card's scale
};

/// A linear gradient between two colours along an axis given in unit coordinates of the item
/// ((0, 0) top-left, (1, 1) bottom-right); `startPosition` and `endPosition` place the two stops.
class LinearGradientFill : public PictureItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QPointF startPoint MEMBER m_startPoint NOTIFY gradientChanged)
    Q_PROPERTY(QPointF endPoint MEMBER m_endPoint NOTIFY gradientChanged)
    Q_PROPERTY(QColor startColor MEMBER m_startColor NOTIFY gradientChanged)
    Q_PROPERTY(QColor endColor MEMBER m_endColor NOTIFY gradientChanged)
    Q_PROPERTY(qreal startPosition MEMBER m_startPosition NOTIFY gradientChanged)
    Q_PROPERTY(qreal endPosition MEMBER m_endPosition NOTIFY gradientChanged)

public:
    explicit LinearGradientFill(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

signals:
    void gradientChanged();

private:
    QPointF m_startPoint{0, 0};
    QPointF m_endPoint{0, 1};
    QColor m_startColor = Qt::transparent;
    QColor m_endColor = Qt::black;
    qreal m_startPosition = 0;
    qreal m_endPosition = 1;
};

} // namespace wp
