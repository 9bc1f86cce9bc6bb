#include "shapes.h"

#include "party_assets.h"

#include <QImage>
#include <QPainter>
#include <QtMath>
#include <QSvgRenderer>

namespace wp {

RoundedCornersShape::RoundedCornersShape(QQuickItem *parent) : PictureItem(parent)
{
    setAntialiasing(true);
    connect(this, &RoundedCornersShape::shapeChanged, this, [this] { update(); });
}

void RoundedCornersShape::setCorners(Corners corners)
{
    m_corners = corners;
    emit shapeChanged();
}

void RoundedCornersShape::setRadius(qreal radius)
{
    m_radius = radius;
    emit shapeChanged();
}

void RoundedCornersShape::setColor(const QColor &color)
{
    m_color = color;
    emit shapeChanged();
}

void RoundedCornersShape::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    emit shapeChanged();
}

void RoundedCornersShape::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    emit shapeChanged();
}

QPainterPath RoundedCornersShape::path(const QRectF &rect, Corners corners, qreal radius)
{
    QPainterPath p;
    const qreal r = qBound<qreal>(0, radius, qMin(rect.width(), rect.height()) / 2);
    const qreal d = 2 * r;
    const qreal rTL = corners.testFlag(TopLeft) ? r : 0;
    const qreal rTR = corners.testFlag(TopRight) ? r : 0;
    const qreal rBR = corners.testFlag(BottomRight) ? r : 0;
    const qreal rBL = corners.testFlag(BottomLeft) ? r : 0;

    p.moveTo(rect.left() + rTL, rect.top());
    p.lineTo(rect.right() - rTR, rect.top());
    if (rTR > 0)
        p.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
    p.lineTo(rect.right(), rect.bottom() - rBR);
    if (rBR > 0)
        p.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
    p.lineTo(rect.left() + rBL, rect.bottom());
    if (rBL > 0)
        p.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    p.lineTo(rect.left(), rect.top() + rTL);
    if (rTL > 0)
        p.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
    p.closeSubpath();
    return p;
}

void RoundedCornersShape::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = path(bounds, m_corners, m_radius);
    painter->fillPath(outline, m_color);
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // Stroke inside the shape so the outline is never clipped by the item's bounds.
        const qreal inset = m_borderWidth / 2;
        QPen pen(m_borderColor, m_borderWidth);
        painter->strokePath(path(bounds.adjusted(inset, inset, -inset, -inset), m_corners, m_radius - inset), pen);
    }
}

PolkaDotsBackgroundView::PolkaDotsBackgroundView(QQuickItem *parent)
    : PictureItem(parent),
      m_dots(std::make_unique<QSvgRenderer>(PartyAssetHelper::resourcePath(QStringLiteral("kt_home_dots"))))
{
    setAntialiasing(true);
}

PolkaDotsBackgroundView::~PolkaDotsBackgroundView() = default;

void PolkaDotsBackgroundView::setMaskedCorners(RoundedCornersShape::Corners corners)
{
    m_maskedCorners = corners;
    emit maskedCornersChanged();
    update();
}

void PolkaDotsBackgroundView::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = RoundedCornersShape::path(bounds, m_maskedCorners, cornerRadius);
    painter->fillPath(outline, cardColor());
    if (m_dots->isValid()) {
        // The artwork is one cell of the pattern. It is drawn once per card size and repeated as a brush;
        // the dots keep the scale a 240-unit square of the pattern has when it covers the card.
        const qreal scale = qMax(bounds.width(), bounds.height()) / kPatternSpan;
        const QSizeF cell = QSizeF(m_dots->defaultSize()) * scale;
        const QSize tileSize(qMax(1, qCeil(cell.width())), qMax(1, qCeil(cell.height())));
        if (m_tile.size() != tileSize) {
            m_tile = QImage(tileSize, QImage::Format_ARGB32_Premultiplied);
            m_tile.fill(Qt::transparent);
            QPainter tilePainter(&m_tile);
            tilePainter.setRenderHint(QPainter::Antialiasing);
            m_dots->render(&tilePainter, QRectF(QPointF(), QSizeF(tileSize)));
        }
        // Centred like the covering square, so the pattern does not shift with the card's height.
        const QPointF origin = bounds.center() - QPointF(kPatternSpan, kPatternSpan) * scale / 2;
        QBrush brush(m_tile);
        brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y())
                               .scale(cell.width() / tileSize.width(), cell.height() / tileSize.height()));
        painter->save();
        painter->setOpacity(0.1);
        painter->fillPath(outline, brush);
        painter->restore();
    }
}

LinearGradientFill::LinearGradientFill(QQuickItem *parent) : PictureItem(parent)
{
    connect(this, &LinearGradientFill::gradientChanged, this, [this] { update(); });
}

void LinearGradientFill::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty())
        return;
    auto at = [&bounds](QPointF unit) {
        return QPointF(bounds.left() + unit.x() * bounds.width(), bounds.top() + unit.y() * bounds.height());
    };
    QLinearGradient gradient(at(m_startPoint), at(m_endPoint));
    gradient.setColorAt(qBound<qreal>(0, m_startPosition, 1), m_startColor);
    gradient.setColorAt(qBound<qreal>(0, m_endPosition, 1), m_endColor);
    painter->fillRect(bounds, gradient);
}

} // namespace wp

