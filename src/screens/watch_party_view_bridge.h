#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace wp {

class KTWatchPartyView;
class KTWatchPartyViewModel;

/// The C++ side of the QML root view. It owns the host bridge (the six notification subscriptions),
/// re-emits the host callbacks as signals, feeds the view model with the root view's size and the
/// keyboard frame, and holds the root view's multi-step actions.
class KTWatchPartyViewBridge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(wp::KTWatchPartyViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    /// The root view: its size stands for the screen, keyboard frames are given in its coordinates,
    /// and its first appearance schedules the page-load event.
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool appeared READ appeared NOTIFY appearedChanged)

public:
    explicit KTWatchPartyViewBridge(QObject *parent = nullptr);
    ~KTWatchPartyViewBridge() override;

    KTWatchPartyViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(KTWatchPartyViewModel *viewModel);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    bool appeared() const { return m_appeared; }

    /// Home screen terms link: the configured address (or none) goes to the host.
    Q_INVOKABLE void pressTermsAndConditionLink();
    /// Name editor sent `name`: store it, validate it (result not used here), close the editor.
    Q_INVOKABLE void confirmName(const QString &name);
    /// Join-error sheet closed: back to the home screen's start variant.
    Q_INVOKABLE void closeJoinError();
    /// Leave confirmation answered.
    Q_INVOKABLE void confirmLeave();
    Q_INVOKABLE void cancelLeave();

signals:
    void viewModelChanged();
    void viewChanged();
    void appearedChanged();

    void jwtTokenRequested();
    /// `url` is a URL, or undefined when the configuration gave none.
    void termsAndConditionLinkPressed(const QVariant &url);
    void shareInviteRequested(const QString &meetingID, const QString &meetingPIN, const QString &userName);
    void mediaPlayerVolumeChangeRequired(float level);
    void userLoginRequested();
    /// The analytics envelope as a dictionary: the event's name under meta.data.eventName, its values beside it.
    void analyticsEventReady(const QVariantMap &event);
    /// "kt_wp_party_player_sync_request": the request's fields (see PartyPlayerSyncRequest), times as numbers.
    void playerSyncRequested(const QVariantMap &request);

private:
    void syncScreenSize();
    void checkAppearance();
    void postKeyboardFrame();

    std::unique_ptr<KTWatchPartyView> m_host;
    QPointer<KTWatchPartyViewModel> m_viewModel;
    QPointer<QQuickItem> m_view;
    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_viewConnections;
    QMetaObject::Connection m_windowConnection;
    bool m_appeared = false;
    QRectF m_lastKeyboardFrame;
};

} // namespace wp
