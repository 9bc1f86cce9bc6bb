#pragma once

#include "platform/notification_center.h"
#include "session/analytics.h"
#include "session/player_sync_request.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace wp
{

class KTWatchPartyViewModel;

/// The token of a "kt_wp_party_create_jwt_token" notification: the text under "jwtToken", or the
/// empty text when the user info is missing, not a text-keyed dictionary, or holds no text there.
QString jwtTokenFromUserInfo(const QVariant &userInfo);

/// Logic of the root view: turns the module's notifications into the host's six callbacks, and the
/// player's requests into the one set with setOnRequiredToFollowParty().
/// A host (or the QML root view wrapping it) builds one with the callbacks and attaches its view
/// model. The subscriptions live exactly as long as this object; callbacks run synchronously on
/// the thread that posted the notification.
class KTWatchPartyView : public QObject
{
    Q_OBJECT

public:
    /// The user starts a party: the host fetches a token and answers with KTWatchPartyViewModel::createWatchParty().
    using JwtTokenRequest = std::function<void()>;
    /// The terms link was pressed: the host opens the address (none when the configuration has none).
    using TermsLinkPressed = std::function<void(std::optional<QUrl>)>;
    /// The user wants to invite friends: the host shares the invitation (party identifier and PIN) and the user's name.
    using ShareInviteRequest = std::function<void(QString meetingID, QString meetingPIN, QString userName)>;
    /// The host's player should play at this volume (0 to 1).
    using MediaPlayerVolumeChange = std::function<void(float)>;
    /// A guest has used up the parties allowed without logging in: the host offers its login.
    using UserLoginRequest = std::function<void()>;
    /// One analytics event for the host to forward.
    using AnalyticsEventDelivery = std::function<void(const WatchPartyAnalyticEvent &)>;
    /// The host's player should follow the party: the programme, the position at a moment, playing or paused.
    using PlayerSyncRequest = std::function<void(const PartyPlayerSyncRequest &)>;

    /// Subscribes the six callbacks; any of them may be empty (that request is then dropped).
    KTWatchPartyView(JwtTokenRequest onRequestToGetJwtToken, TermsLinkPressed onPressTermsAndConditionLink,
                     ShareInviteRequest onRequestToShareInvite,
                     MediaPlayerVolumeChange onRequiredToChangeMediaPlayerVolume,
                     UserLoginRequest onRequestForUserLogin,
                     AnalyticsEventDelivery onRequestToSendAnalyticsEvent, QObject *parent = nullptr);
    ~KTWatchPartyView() override;

    /// The callback of "kt_wp_party_player_sync_request" (none at first: those requests are dropped).
    void setOnRequiredToFollowParty(PlayerSyncRequest onRequiredToFollowParty);

    /// The host's view model; not owned. Notifications that need it are skipped while none is attached.
    KTWatchPartyViewModel *viewModel() const;
    /// Attaches the view model the notifications act on; null detaches it.
    void setViewModel(KTWatchPartyViewModel *viewModel);

    /// The view came on screen: the page-load event follows 0.3 s later on this object's thread.
    void viewDidAppear();
    /// The terms link of the home screen: hands the configured address (or none) to the host.
    void pressTermsAndConditionLink();

signals:
    /// Another view model was attached (or none).
    void viewModelChanged();

private:
    void handleJwtToken(const Notification &notification);
    void handleShareInviteRequest(const Notification &notification);
    void handleMediaPlayerVolume(const Notification &notification);
    void handleAnalyticsEvent(const Notification &notification);
    void handleJwtTokenRequest(const Notification &notification);
    void handleLoginRequest(const Notification &notification);
    void handlePlayerSyncRequest(const Notification &notification);

    QPointer<KTWatchPartyViewModel> m_viewModel;

    JwtTokenRequest m_onRequestToGetJwtToken;
    TermsLinkPressed m_onPressTermsAndConditionLink;
    ShareInviteRequest m_onRequestToShareInvite;
    MediaPlayerVolumeChange m_onRequiredToChangeMediaPlayerVolume;
    UserLoginRequest m_onRequestForUserLogin;
    AnalyticsEventDelivery m_onRequestToSendAnalyticsEvent;
    PlayerSyncRequest m_onRequiredToFollowParty;

    NotificationObserver m_createPartyJWTTokenPublisher;
    NotificationObserver m_shareInviteRequestPublisher;
    NotificationObserver m_changeMediaPlayerVolumePublisher;
    NotificationObserver m_analyticsEventPublisher;
    NotificationObserver m_requestPartyJWTTokenPublisher;
    NotificationObserver m_loginRequestPublisher;
    NotificationObserver m_playerSyncRequestPublisher;
};

} // namespace wp
