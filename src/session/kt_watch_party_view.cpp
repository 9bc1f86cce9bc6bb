#include "kt_watch_party_view.h"

#include "platform/log.h"
#include "platform/main_thread.h"
#include "session/kt_watch_party_view_model.h"
#include "session/party_enums.h"
#include "platform/user_info.h"

#include <chrono>

namespace wp
{

namespace
{
const QString kLogArea = QStringLiteral("WatchPartyView");
} // namespace

QString jwtTokenFromUserInfo(const QVariant &userInfo)
{
    const QVariant token =
        textKeyedDictionary(userInfo).value_or(QVariantMap()).value(QStringLiteral("jwtToken"));
    return token.typeId() == QMetaType::QString ? token.toString() : QString();
}

KTWatchPartyView::KTWatchPartyView(JwtTokenRequest onRequestToGetJwtToken,
                                   TermsLinkPressed onPressTermsAndConditionLink,
                                   ShareInviteRequest onRequestToShareInvite,
                                   MediaPlayerVolumeChange onRequiredToChangeMediaPlayerVolume,
                                   UserLoginRequest onRequestForUserLogin,
                                   AnalyticsEventDelivery onRequestToSendAnalyticsEvent, QObject *parent)
    : QObject(parent), m_onRequestToGetJwtToken(std::move(onRequestToGetJwtToken)),
      m_onPressTermsAndConditionLink(std::move(onPressTermsAndConditionLink)),
      m_onRequestToShareInvite(std::move(onRequestToShareInvite)),
      m_onRequiredToChangeMediaPlayerVolume(std::move(onRequiredToChangeMediaPlayerVolume)),
      m_onRequestForUserLogin(std::move(onRequestForUserLogin)),
      m_onRequestToSendAnalyticsEvent(std::move(onRequestToSendAnalyticsEvent))
{
    auto &center = NotificationCenter::defaultCenter();
    auto subscribe = [&](KTWatchPartyNotificationName name,
                         void (KTWatchPartyView::*handler)(const Notification &)) {
        return center.addObserver(rawValue(name), this,
                                  [this, handler](const Notification &n) { (this->*handler)(n); });
    };
    m_createPartyJWTTokenPublisher =
        subscribe(KTWatchPartyNotificationName::jwtTokenToCreateParty, &KTWatchPartyView::handleJwtToken);
    m_shareInviteRequestPublisher = subscribe(KTWatchPartyNotificationName::requestShareInvite,
                                              &KTWatchPartyView::handleShareInviteRequest);
    m_changeMediaPlayerVolumePublisher = subscribe(KTWatchPartyNotificationName::changeMediaPlayerVolume,
                                            &KTWatchPartyView::handleMediaPlayerVolume);
    m_analyticsEventPublisher =
        subscribe(KTWatchPartyNotificationName::analyticsEvent, &KTWatchPartyView::handleAnalyticsEvent);
    m_requestPartyJWTTokenPublisher =
        subscribe(KTWatchPartyNotificationName::requestForJwtToken, &KTWatchPartyView::handleJwtTokenRequest);
    m_loginRequestPublisher =
        subscribe(KTWatchPartyNotificationName::loginRequest, &KTWatchPartyView::handleLoginRequest);
    m_playerSyncRequestPublisher =
        subscribe(KTWatchPartyNotificationName::playerSyncRequest, &KTWatchPartyView::handlePlayerSyncRequest);
}

void KTWatchPartyView::setOnRequiredToFollowParty(PlayerSyncRequest onRequiredToFollowParty)
{
    m_onRequiredToFollowParty = std::move(onRequiredToFollowParty);
}

KTWatchPartyView::~KTWatchPartyView()
{
    auto &center = NotificationCenter::defaultCenter();
    for (const auto *observer :
         {&m_createPartyJWTTokenPublisher, &m_shareInviteRequestPublisher, &m_changeMediaPlayerVolumePublisher,
          &m_analyticsEventPublisher, &m_requestPartyJWTTokenPublisher, &m_loginRequestPublisher,
          &m_playerSyncRequestPublisher})
        center.removeObserver(*observer);
}

KTWatchPartyViewModel *KTWatchPartyView::viewModel() const
{
    return m_viewModel.data();
}

void KTWatchPartyView::setViewModel(KTWatchPartyViewModel *viewModel)
{
    m_viewModel = viewModel;
    emit viewModelChanged();
}

void KTWatchPartyView::viewDidAppear()
{
    using namespace std::chrono_literals;
    runAfter(300ms, this, [this] {
        if (m_viewModel)
            m_viewModel->sendPartyPageLoadAnalyticEvent();
    });
}

void KTWatchPartyView::pressTermsAndConditionLink()
{
    if (!m_viewModel) {
        logLine(kLogArea, QStringLiteral("Terms link pressed without a view model; ignored"));
        return;
    }
    if (m_onPressTermsAndConditionLink)
        m_onPressTermsAndConditionLink(m_viewModel->termsConditionURL());
}

void KTWatchPartyView::handleJwtToken(const Notification &notification)
{
    if (!m_viewModel) {
        logLine(kLogArea, QStringLiteral("Token received without a view model; ignored"));
        return;
    }
    // A missing or unusable token still reaches the create step, which reports it as an error.
    m_viewModel->createWatchParty(jwtTokenFromUserInfo(notification.userInfo));
}

void KTWatchPartyView::handleShareInviteRequest(const Notification &)
{
    if (!m_viewModel) {
        logLine(kLogArea, QStringLiteral("Share request without a view model; ignored"));
        return;
    }
    if (m_onRequestToShareInvite) {
        // Copies first: the host may change the view model from inside the callback.
        const QString meetingID = m_viewModel->meetingID();
        const QString meetingPIN = m_viewModel->meetingPIN();
        const QString userName = m_viewModel->currentUserName();
        m_onRequestToShareInvite(meetingID, meetingPIN, userName);
    }
}

void KTWatchPartyView::handleMediaPlayerVolume(const Notification &notification)
{
    const QVariant level =
        textKeyedDictionary(notification.userInfo).value_or(QVariantMap()).value(QStringLiteral("newLevel"));
    if (level.typeId() != QMetaType::Float) {
        logLine(kLogArea, QStringLiteral("Media volume request without a level; ignored"));
        return;
    }
    if (m_onRequiredToChangeMediaPlayerVolume)
        m_onRequiredToChangeMediaPlayerVolume(level.toFloat());
}

void KTWatchPartyView::handleAnalyticsEvent(const Notification &notification)
{
    // Unusable user info still reaches the host, as an empty event.
    const WatchPartyAnalyticEvent event(textKeyedDictionary(notification.userInfo).value_or(QVariantMap()));
    if (m_onRequestToSendAnalyticsEvent)
        m_onRequestToSendAnalyticsEvent(event);
}

void KTWatchPartyView::handleJwtTokenRequest(const Notification &)
{
    if (m_onRequestToGetJwtToken)
        m_onRequestToGetJwtToken();
}

void KTWatchPartyView::handlePlayerSyncRequest(const Notification &notification)
{
    if (notification.sender && (!m_viewModel || notification.sender != m_viewModel->hostBridge()))
        return; // another view model's player
    const auto request = playerSyncRequestFromUserInfo(notification.userInfo);
    if (!request) {
        logLine(kLogArea, QStringLiteral("Player request without its programme, position, moment or state; ignored"));
        return;
    }
    if (m_onRequiredToFollowParty)
        m_onRequiredToFollowParty(*request);
}

void KTWatchPartyView::handleLoginRequest(const Notification &)
{
    if (m_onRequestForUserLogin)
        m_onRequestForUserLogin();
}

} // namespace wp
