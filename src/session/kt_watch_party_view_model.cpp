#include "kt_watch_party_view_model.h"

#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/settings.h"
#include "session/analytics.h"
#include "session/persisted_keys.h"

#include <QNetworkAccessManager>
#include <QRectF>

namespace wp {

namespace {
const QString kConfigNotification = QStringLiteral("cv_client_get_config_notification");
} // namespace

KTWatchPartyViewModel::KTWatchPartyViewModel(QObject *parent)
    : QObject(parent) // steps 1 and 2: initial values are the members' initialisers
{
    // 3. The persisted name; an assignment happens either way.
    setCurrentUserName(PersistedSettings::text(kCurrentUserNameKey).value_or(QString()));
    // 4. The persisted guest count.
    setGuestAccessCounts(PersistedSettings::integer(kGuestAccessCountKey).value_or(0));
    // 5. A meeting client that fetches the configuration on load.
    m_corvaneClient = CVClientPtr(CVClient::create().release());
    m_corvaneClient->setParameters({
        {rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")},
        {rawValue(CVClientConstants::getConfigOnLoad), true},
    });
    // 6. The configuration notification, from any sender.
    auto &center = NotificationCenter::defaultCenter();
    m_configObserver = center.addObserver(kConfigNotification, this,
                                          [this](const Notification &n) { didRecieveConfigNotification(n); });
    // 7. The keyboard notification, from any sender.
    m_keyboardObserver = center.addObserver(kKeyboardWillChangeFrameNotification, this,
                                            [this](const Notification &n) { handleKeyboardFrame(n); });
    // 8.
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Initializing View Model"));
}

KTWatchPartyViewModel::~KTWatchPartyViewModel()
{
    auto &center = NotificationCenter::defaultCenter();
    center.removeObserver(m_configObserver);
    center.removeObserver(m_keyboardObserver);
}

QList<QObject *> KTWatchPartyViewModel::allUsersObjects() const
{
    QList<QObject *> out;
    out.reserve(m_allUsers.size());
    for (const auto &user : m_allUsers)
        out.append(user.data());
    return out;
}

QVariant KTWatchPartyViewModel::currentlySelectedGIFVariant() const
{
    return m_currentlySelectedGIF ? QVariant::fromValue(*m_currentlySelectedGIF) : QVariant();
}

void KTWatchPartyViewModel::handleKeyboardFrame(const Notification &notification)
{
    const QVariant frame = notification.userInfo.toMap().value(kKeyboardFrameEndKey);
    if (frame.typeId() != QMetaType::QRectF && frame.typeId() != QMetaType::QRect)
        return;
    const double height = m_screenSize.height() - frame.toRectF().top();
    if (height > 100) {
        setKeyboardHeight(height);
    } else {
        dispatchToMain(this, [this] { setKeyboardHeight(0); });
    }
}

void KTWatchPartyViewModel::resetData()
{
    m_currentUserGuestIDS.clear();
    emit currentUserGuestIDSChanged();
    setChatMessages({});
    setJoiningCase(PartyJoinCase::startParty);
    setCurrentOverlayScreen(OverlayScreen::none);
    setPartyJoinError(PartyJoinError::noError);
    setIsErrorInCurrentUserName(false);
    setIsLocalUserMicMuted(false);
    setIsLocalUserVideoMuted(false);
    setAllUsers({});
    setMeetingID({});
    setMeetingPIN({});
    setPartyOwnerName({});
}

void KTWatchPartyViewModel::resetDataAndStartNewParty()
{
    resetData();
    validateDataAndStartMeetingProcess();
}

bool KTWatchPartyViewModel::isUserAlreadyInParty() const
{
    return m_currentScreen == PartyCurrentScreen::live || m_currentScreen == PartyCurrentScreen::joining;
}

bool KTWatchPartyViewModel::shouldShowPartyStartedHeader() const
{
    return m_joiningCase == PartyJoinCase::startParty || m_joiningCase == PartyJoinCase::rejoinSelfParty;
}

QString KTWatchPartyViewModel::getCurrentPartyID() const
{
    return m_meetingID;
}

void KTWatchPartyViewModel::openNameEditView()
{
    setCurrentOverlayScreen(OverlayScreen::nameActiveInput);
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyUserNameChange")));
}

void KTWatchPartyViewModel::openChat()
{
    getChatMessages();
    setCurrentOverlayScreen(OverlayScreen::chat);
    sendChatOpenAnalyticEvent();
}

void KTWatchPartyViewModel::closeChat()
{
    setCurrentOverlayScreen(OverlayScreen::none);
}

void KTWatchPartyViewModel::openPartyMenuView()
{
    setCurrentOverlayScreen(OverlayScreen::partyMenu);
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyMenu"), {{QStringLiteral("partyID"), m_meetingID}}));
}

void KTWatchPartyViewModel::closePartyMenuView()
{
    setCurrentOverlayScreen(OverlayScreen::none);
}

void KTWatchPartyViewModel::openLeavePartyConfirmView()
{
    setCurrentOverlayScreen(OverlayScreen::leaveConfirm);
}

void KTWatchPartyViewModel::closeLeavePartyConfirmView(bool leavingParty)
{
    setCurrentOverlayScreen(leavingParty ? OverlayScreen::leavingParty : OverlayScreen::none);
}

} // namespace wp
