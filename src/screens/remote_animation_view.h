#pragma once

#include "vector_animation.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace wp {

/// Plays a vector animation (a reaction) fetched from a web address, looping, aspect-fit in the item.
/// Frames are drawn off the GUI thread at the item's pixel size, at the animation's own frame rate, and
/// only while the item is visible in a window. The first non-empty `urlString` is the one it plays: a
/// player keeps the animation it was created with. Unusable addresses draw nothing (and are logged).
class RemoteAnimationView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    /// The frame on screen; -1 until the first one is drawn.
    Q_PROPERTY(int currentFrame READ currentFrame NOTIFY currentFrameChanged)

public:
    enum class Status {
        Null,    ///< no address yet
        Loading, ///< downloading or parsing
        Ready,   ///< playing (while visible)
        Error,   ///< nothing to play: unusable address, failed download, or not an animation
    };
    Q_ENUM(Status)

    explicit RemoteAnimationView(QQuickItem *parent = nullptr);
    ~RemoteAnimationView() override;

    const QString &urlString() const { return m_urlString; }
    void setUrlString(const QString &urlString);
    Status status() const { return m_status; }
    int currentFrame() const { return m_currentFrame; }

signals:
    void urlStringChanged();
    void statusChanged();
    void currentFrameChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    void load();
    void setStatus(Status status);
    void watchWindow(QQuickWindow *window);
    bool shouldPlay() const;
    void updatePlayback();
    void advance();
    QSize pixelSize() const;
    void requestFrame(int frame);
    void frameRendered(int frame, const QImage &image);

    QString m_urlString;
    Status m_status = Status::Null;
    int m_currentFrame = -1;
    VectorAnimationCache::Animation m_animation;

    QTimer m_ticker;
    QElapsedTimer m_clock;
    int m_clockStartFrame = 0;

    bool m_rendering = false;
    int m_wantedFrame = -1;
    QImage m_frame;
    bool m_frameIsNew = false;
    QPointer<QQuickWindow> m_window;
};

} // namespace wp
