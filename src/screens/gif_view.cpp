#include "gif_view.h"

#include "chat/gif_loader.h"
#include "party_assets.h"
#include "shapes.h"

#include <QMovie>
#include <QPainter>

namespace wp {

GifView::GifView(QQuickItem *parent) : QQuickPaintedItem(parent), m_loader(new GifLoader(this))
{
    connect(m_loader, &GifLoader::fileIDChanged, this, &GifView::fileIDChanged);
    connect(m_loader, &GifLoader::urlStringChanged, this, &GifView::urlStringChanged);
    connect(m_loader, &GifLoader::statusChanged, this, &GifView::applyLoad);
}

GifView::~GifView() = default;

QString GifView::fileID() const
{
    return m_loader->fileID();
}

void GifView::setFileID(const QString &fileID)
{
    m_loader->setFileID(fileID);
}

QString GifView::urlString() const
{
    return m_loader->urlString();
}

void GifView::setUrlString(const QString &urlString)
{
    m_loader->setUrlString(urlString);
}

void GifView::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    update();
    emit cornerRadiusChanged();
}

bool GifView::awaitingImage() const
{
    switch (m_loader->status()) {
    case GifLoader::Status::ready:
    case GifLoader::Status::noImage:
        return false;
    default:
        return true;
    }
}

void GifView::applyLoad()
{
    releaseAnimation();
    if (m_loader->status() == GifLoader::Status::ready) {
        // The buffer shares the loader's bytes; no copy.
        m_bytes.setData(m_loader->data());
        m_bytes.open(QIODevice::ReadOnly);
        m_movie = std::make_unique<QMovie>(&m_bytes, QByteArrayLiteral("gif"));
        // Decode each frame when it is due and keep none: long GIFs would otherwise hold every frame.
        m_movie->setCacheMode(QMovie::CacheNone);
        connect(m_movie.get(), &QMovie::frameChanged, this, [this] {
            update();
            if (!m_showsFrame) {
                m_showsFrame = true;
                emit stateChanged();
            }
        });
        if (m_movie->isValid()) {
            updatePlaying();
        } else {
            m_movie.reset();
            m_bytes.close();
        }
    }
    update();
    emit stateChanged();
}

void GifView::releaseAnimation()
{
    m_showsFrame = false;
    m_movie.reset();
    m_bytes.close();
    m_bytes.setData(QByteArray());
}

void GifView::updatePlaying()
{
    if (!m_movie)
        return;
    if (!isVisible()) {
        m_movie->setPaused(true);
    } else if (m_movie->state() == QMovie::NotRunning) {
        m_movie->start();
    } else {
        m_movie->setPaused(false);
    }
}

void GifView::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemVisibleHasChanged)
        updatePlaying();
    QQuickPaintedItem::itemChange(change, value);
}

void GifView::paint(QPainter *painter)
{
    if (!m_movie)
        return;
    const QImage frame = m_movie->currentImage();
    if (frame.isNull())
        return;
    const QRectF bounds = boundingRect();
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (m_cornerRadius > 0)
        painter->setClipPath(RoundedCornersShape::path(bounds, RoundedCornersShape::AllCorners, m_cornerRadius));
    else
        painter->setClipRect(bounds);
    painter->drawImage(PartyImage::placement(PartyImage::PreserveAspectCrop, frame.size(), bounds), frame);
    painter->restore();
}

} // namespace wp
