#include "watch_party_view_bridge.h"

#include "platform/keyboard.h"
#include "platform/notification_center.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQuickWindow>

namespace wp {

KTWatchPartyViewBridge::KTWatchPartyViewBridge(QObject *parent) : QObject(parent)
{
    m_host = std::make_unique<KTWatchPartyView>(
        [this] { emit jwtTokenRequested(); },
        [this](std::optional<QUrl> url) { emit termsAndConditionLinkPressed(url ? QVariant(*url) : QVariant()); },
        [this](const QString &meetingID, const QString &meetingPIN, const QString &userName) {
            emit shareInviteRequested(meetingID, meetingPIN, userName);
        },
        [this](float level) { emit mediaPlayerVolumeChangeRequired(level); },
        [this] { emit userLoginRequested(); },
        [this](const WatchPartyAnalyticEvent &event) { emit analyticsEventReady(event.eventData); });
    m_host->setOnRequiredToFollowParty([this](const PartyPlayerSyncRequest &request) {
        emit playerSyncRequested(QVariantMap{{QStringLiteral("action"), request.action},
                                             {QStringLiteral("programmeId"), request.programmeId},
                                             {QStringLiteral("positionMs"), double(request.positionMs)},
                                             {QStringLiteral("atMs"), double(request.atMs)},
                                             {QStringLiteral("isPlaying"), request.isPlaying},
                                             {QStringLiteral("rate"), request.rate},
                                             {QStringLiteral("jump"), request.jump}});
    });

    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            &KTWatchPartyViewBridge::postKeyboardFrame);
}

KTWatchPartyViewBridge::~KTWatchPartyViewBridge() = default;

void KTWatchPartyViewBridge::setViewModel(KTWatchPartyViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    m_viewModel = viewModel;
    m_host->setViewModel(viewModel);
    syncScreenSize();
    emit viewModelChanged();
}

void KTWatchPartyViewBridge::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    for (const auto &connection : std::as_const(m_viewConnections))
        disconnect(connection);
    m_viewConnections.clear();
    m_view = view;
    if (view) {
        m_viewConnections << connect(view, &QQuickItem::widthChanged, this, &KTWatchPartyViewBridge::syncScreenSize)
                          << connect(view, &QQuickItem::heightChanged, this, &KTWatchPartyViewBridge::syncScreenSize)
                          << connect(view, &QQuickItem::visibleChanged, this, &KTWatchPartyViewBridge::checkAppearance)
                          << connect(view, &QQuickItem::windowChanged, this, &KTWatchPartyViewBridge::checkAppearance);
    }
    syncScreenSize();
    checkAppearance();
    emit viewChanged();
}

void KTWatchPartyViewBridge::syncScreenSize()
{
    if (!m_view || !m_viewModel || m_view->width() <= 0 || m_view->height() <= 0)
        return;
    const QSizeF size(m_view->width(), m_view->height());
    if (m_viewModel->screenSize() != size)
        m_viewModel->setScreenSize(size);
}

void KTWatchPartyViewBridge::checkAppearance()
{
    QWindow *window = m_view ? m_view->window() : nullptr;
    if (window != m_window) {
        disconnect(m_windowConnection);
        m_window = window;
        if (window)
            m_windowConnection = connect(window, &QWindow::visibleChanged, this,
                                         &KTWatchPartyViewBridge::checkAppearance);
    }
    if (m_appeared || !m_view || !window || !m_view->isVisible() || !window->isVisible())
        return;
    // Only the first appearance counts; the page-load event is due 0.3 s later.
    m_appeared = true;
    m_host->viewDidAppear();
    emit appearedChanged();
}

void KTWatchPartyViewBridge::postKeyboardFrame()
{
    if (!m_view || !m_view->window())
        return;
    const QRectF keyboard = QGuiApplication::inputMethod()->keyboardRectangle();
    // A hidden keyboard sits just below the view.
    const QRectF frame = keyboard.isEmpty() ? QRectF(0, m_view->height(), m_view->width(), 0)
                                            : m_view->mapRectFromScene(keyboard);
    if (frame == m_lastKeyboardFrame)
        return;
    m_lastKeyboardFrame = frame;
    NotificationCenter::defaultCenter().post(kKeyboardWillChangeFrameNotification, nullptr,
                                             QVariantMap{{kKeyboardFrameEndKey, frame}});
}

void KTWatchPartyViewBridge::pressTermsAndConditionLink()
{
    m_host->pressTermsAndConditionLink();
}

void KTWatchPartyViewBridge::confirmName(const QString &name)
{
    if (m_viewModel)
        m_viewModel->session()->confirmUserName(name);
}

void KTWatchPartyViewBridge::closeJoinError()
{
    if (m_viewModel)
        m_viewModel->session()->closeJoinError();
}

void KTWatchPartyViewBridge::confirmLeave()
{
    if (m_viewModel)
        m_viewModel->session()->confirmLeaveParty();
}

void KTWatchPartyViewBridge::cancelLeave()
{
    if (m_viewModel)
        m_viewModel->closeLeavePartyConfirmView(false);
}

} // namespace wp
