#pragma once

#include <QBuffer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QMovie;

namespace wp {

class GifLoader;

/// One animated GIF, given its cache identifier and download address: loaded through the GIF cache
/// off the main thread, then played filling the item (cropped to keep its shape). Frames are decoded
/// one at a time and none is kept, so a GIF costs its file bytes and one frame whatever its length.
/// It plays only while visible; destroying the item releases the animation.
class GifView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fileID READ fileID WRITE setFileID NOTIFY fileIDChanged)
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    /// Rounds the picture's corners (drawn, so it also works where the scene graph cannot clip).
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    /// Still loading, or the load failed (a failed download keeps waiting until the inputs change).
    Q_PROPERTY(bool awaitingImage READ awaitingImage NOTIFY stateChanged)
    /// A decoded animation is held.
    Q_PROPERTY(bool hasAnimation READ hasAnimation NOTIFY stateChanged)
    /// The animation's first frame is decoded: the item draws a picture, not only its background.
    Q_PROPERTY(bool showsFrame READ showsFrame NOTIFY stateChanged)

public:
    explicit GifView(QQuickItem *parent = nullptr);
    ~GifView() override;

    QString fileID() const;
    void setFileID(const QString &fileID);
    QString urlString() const;
    void setUrlString(const QString &urlString);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    bool awaitingImage() const;
    bool hasAnimation() const { return m_movie != nullptr; }
    bool showsFrame() const { return m_showsFrame; }

    void paint(QPainter *painter) override;

signals:
    void fileIDChanged();
    void urlStringChanged();
    void cornerRadiusChanged();
    void stateChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void applyLoad();
    void releaseAnimation();
    void updatePlaying();

    GifLoader *m_loader;
    QBuffer m_bytes;
    std::unique_ptr<QMovie> m_movie;
    qreal m_cornerRadius = 0;
    bool m_showsFrame = false;
};

} // namespace wp
