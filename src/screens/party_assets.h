#pragma once

#include "picture_item.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSvgRenderer;

namespace wp {

/// Anchor of the module's own images: every image name resolves inside the module's resources.
class PartyAssetHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Address of the named image; empty (and a log line) for a name the module does not ship.
    Q_INVOKABLE QUrl getImage(const QString &imageName) const;

    /// Every image name the module ships, including our stand-ins for the two system symbols.
    static QStringList imageNames();
    /// Resource path of the named image, or empty when there is none.
    static QString resourcePath(const QString &imageName);
};

/// One of the module's images, drawn at the item's size. With a tint colour the image's shape is
/// filled with that colour (a template image); without one it keeps its own colours.
/// Drawn with the painter, so it renders the same on every scene-graph backend.
class PartyImage : public PictureItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName NOTIFY imageNameChanged)
    Q_PROPERTY(QColor tintColor READ tintColor WRITE setTintColor NOTIFY tintColorChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY imageNameChanged)

public:
    enum FillMode { Stretch, PreserveAspectFit, PreserveAspectCrop };
    Q_ENUM(FillMode)

    explicit PartyImage(QQuickItem *parent = nullptr);
    ~PartyImage() override;

    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name);
    /// An invalid colour (the default) keeps the image's own colours.
    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor &color);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);
    bool isValid() const;

    void paint(QPainter *painter) override;

    /// Where an image of `natural` size lands in `bounds` for `mode` (may exceed `bounds` when cropping).
    static QRectF placement(FillMode mode, const QSizeF &natural, const QRectF &bounds);

signals:
    void imageNameChanged();
    void tintColorChanged();
    void fillModeChanged();

private:
    QString m_imageName;
    QColor m_tintColor;
    FillMode m_fillMode = Stretch;
    std::unique_ptr<QSvgRenderer> m_renderer;
};

} // namespace wp
