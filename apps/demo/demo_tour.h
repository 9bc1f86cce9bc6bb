#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QImage;
class QQuickItem;
class QQuickWindow;
class DemoCameraAuthorization;
class DemoHost;

namespace wp {
class KTWatchPartyViewModel;
}

/// A scripted walk through a whole party and every state before it, acting as the user and the
/// friends would, and saving a picture of the window at each state.
class DemoTour : public QObject
{
    Q_OBJECT

public:
    DemoTour(QQuickWindow *window, wp::KTWatchPartyViewModel *viewModel, DemoHost *host,
             DemoCameraAuthorization *camera, QString folder, QString userName, QObject *parent = nullptr);

    void start();
    QString folder() const { return m_folder; }

signals:
    void finished(bool ok);

private:
    struct Step {
        QString picture;              ///< file name without extension; empty for no picture
        std::function<void()> action; ///< what the user (or a friend) does
        std::function<bool()> until;  ///< the state this step waits for
        /// For a picture of GIFs: the view (object name) whose GIFs on screen must all draw a decoded frame.
        QString gifsIn = {};
        int gifsAtLeast = 0; ///< GIFs that must be on screen in `gifsIn`
    };
    struct GifsOnScreen {
        int shown = 0;
        int drawn = 0; ///< of those shown, the ones drawing a decoded frame
    };

    void buildSteps();
    void runStep();
    void check();
    void fail(const QString &why);
    /// Nearly one colour: a picture of a window that has not drawn its state yet.
    static bool isBlankPicture(const QImage &image);
    static bool userVideoMuted(wp::KTWatchPartyViewModel *vm, const QString &id);
    /// A reaction animation on screen is playing (past its first frames).
    bool animationPlaying() const;
    /// The GIF views inside the named view that lie within its bounds.
    GifsOnScreen gifsOnScreen(const QString &objectName) const;
    bool gifsDrawn(const Step &step) const;

    QQuickItem *find(const QString &objectName) const;
    /// Calls a method (or emits a signal) of the named item of the party view, as a tap would.
    void press(const QString &objectName, const char *member);

    QPointer<QQuickWindow> m_window;
    QPointer<wp::KTWatchPartyViewModel> m_viewModel;
    QPointer<DemoHost> m_host;
    DemoCameraAuthorization *m_camera;
    QString m_folder;
    QString m_userName;
    QString m_room;
    QString m_friend;
    QStringList m_friends;

    QList<Step> m_steps;
    int m_index = -1;
    int m_pictures = 0;
    bool m_checking = false;
    int m_blankRetries = 0;
    static constexpr int kBlankRetries = 20;
    bool m_done = false;
    QTimer m_poll;
    QElapsedTimer m_stepClock;
    /// While a step waits for GIFs: every drawn frame checks again.
    QMetaObject::Connection m_frameWatch;
    int m_stepFrames = 0;  ///< frames drawn since the step began
    int m_stateFrame = -1; ///< m_stepFrames when the step's state was last found reached; -1 while it is not
};
