#include "party_assets.h"

#include "platform/log.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace wp {

namespace {
const QString kImageRoot = QStringLiteral(":/wp/images/");

const QStringList kImageNames = {
    QStringLiteral("kt_home_back"),
    QStringLiteral("kt_home_dots"),
    QStringLiteral("edit"),
    QStringLiteral("error"),
    QStringLiteral("kt_wp_party_loader"),
    QStringLiteral("kt_wp_camera_flip_on"),
    QStringLiteral("kt_wp_add_participant"),
    QStringLiteral("kt_wp_mic_on"),
    QStringLiteral("kt_wp_mic_off"),
    QStringLiteral("kt_wp_video_on"),
    QStringLiteral("kt_wp_video_off"),
    QStringLiteral("kt_wp_reaction_icon"),
    QStringLiteral("kt_wp_menu_icon"),
    QStringLiteral("kt_wp_cross_icon"),
    QStringLiteral("kt_wp_gif_icon"),
    QStringLiteral("send"),
    QStringLiteral("kt_wp_share"),
    QStringLiteral("kt_tool_tip_arrow"),
    // Our own drawings where the screens use the platform's symbols.
    QStringLiteral("system_xmark"),
    QStringLiteral("system_arrow_right_circle_fill"),
};
} // namespace

QStringList PartyAssetHelper::imageNames()
{
    return kImageNames;
}

QString PartyAssetHelper::resourcePath(const QString &imageName)
{
    // Only the shipped names resolve: a name never becomes a path of its own.
    if (!kImageNames.contains(imageName))
        return {};
    return kImageRoot + imageName + QStringLiteral(".svg");
}

QUrl PartyAssetHelper::getImage(const QString &imageName) const
{
    const QString path = resourcePath(imageName);
    if (path.isEmpty()) {
        logLine(QStringLiteral("Screens"), QStringLiteral("No image named ") + imageName);
        return {};
    }
    return QUrl(QStringLiteral("qrc") + path);
}

PartyImage::PartyImage(QQuickItem *parent) : PictureItem(parent)
{
    setAntialiasing(true);
}

PartyImage::~PartyImage() = default;

void PartyImage::setImageName(const QString &name)
{
    if (name == m_imageName)
        return;
    m_imageName = name;
    m_renderer.reset();
    const QString path = PartyAssetHelper::resourcePath(name);
    if (!path.isEmpty()) {
        m_renderer = std::make_unique<QSvgRenderer>(path);
        if (!m_renderer->isValid())
            m_renderer.reset();
    } else if (!name.isEmpty()) {
        logLine(QStringLiteral("Screens"), QStringLiteral("No image named ") + name);
    }
    if (m_renderer) {
        setImplicitSize(m_renderer->defaultSize().width(), m_renderer->defaultSize().height());
    }
    emit imageNameChanged();
    update();
}

void PartyImage::setTintColor(const QColor &color)
{
    if (color == m_tintColor)
        return;
    m_tintColor = color;
    emit tintColorChanged();
    update();
}

void PartyImage::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    emit fillModeChanged();
    update();
}

bool PartyImage::isValid() const
{
    return m_renderer != nullptr;
}

QRectF PartyImage::placement(FillMode mode, const QSizeF &natural, const QRectF &bounds)
{
    if (mode == Stretch || natural.isEmpty())
        return bounds;
    const QSizeF scaled = natural.scaled(bounds.size(), mode == PreserveAspectFit ? Qt::KeepAspectRatio
                                                                                  : Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), scaled);
    target.moveCenter(bounds.center());
    return target;
}

void PartyImage::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    if (!m_renderer || bounds.isEmpty())
        return;
    const QRectF target = placement(m_fillMode, m_renderer->defaultSize(), bounds);

    if (!m_tintColor.isValid()) {
        painter->save();
        painter->setClipRect(bounds);
        m_renderer->render(painter, target);
        painter->restore();
        return;
    }

    // A template image: keep the drawing's coverage, replace its colour.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage layer((bounds.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    layerPainter.setClipRect(bounds);
    m_renderer->render(&layerPainter, target);
    layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    layerPainter.fillRect(bounds, m_tintColor);
    layerPainter.end();
    painter->drawImage(bounds, layer);
}

} // namespace wp
