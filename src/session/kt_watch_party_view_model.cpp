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

void KTWatchPartyViewModel::setScreenSize(const QSizeF &size)
{
    m_screenSize = size;
    emit screenSizeChanged();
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

// Property accessors ----------------------------------------------------------------------------

void KTWatchPartyViewModel::setCurrentScreen(const PartyCurrentScreen &value)
{
    emit objectWillChange();
    m_currentScreen = value;
    emit currentScreenChanged();
}

void KTWatchPartyViewModel::setJoiningCase(const PartyJoinCase &value)
{
    emit objectWillChange();
    m_joiningCase = value;
    emit joiningCaseChanged();
}

void KTWatchPartyViewModel::setPartyJoinError(const PartyJoinError &value)
{
    emit objectWillChange();
    m_partyJoinError = value;
    emit partyJoinErrorChanged();
}

void KTWatchPartyViewModel::setCurrentOverlayScreen(const OverlayScreen &value)
{
    emit objectWillChange();
    m_currentOverlayScreen = value;
    emit currentOverlayScreenChanged();
}

void KTWatchPartyViewModel::setCurrentUserName(const QString &value)
{
    emit objectWillChange();
    m_currentUserName = value;
    emit currentUserNameChanged();
}

void KTWatchPartyViewModel::setIsErrorInCurrentUserName(bool value)
{
    emit objectWillChange();
    m_isErrorInCurrentUserName = value;
    emit isErrorInCurrentUserNameChanged();
}

void KTWatchPartyViewModel::setIsLocalUserMicMuted(bool value)
{
    emit objectWillChange();
    m_isLocalUserMicMuted = value;
    emit isLocalUserMicMutedChanged();
}

void KTWatchPartyViewModel::setIsLocalUserVideoMuted(bool value)
{
    emit objectWillChange();
    m_isLocalUserVideoMuted = value;
    emit isLocalUserVideoMutedChanged();
}

void KTWatchPartyViewModel::setLocalUser(const CVMeetingUserRef &value)
{
    emit objectWillChange();
    m_localUser = value;
    emit localUserChanged();
}

void KTWatchPartyViewModel::setAllUsers(const QList<CVMeetingUserRef> &value)
{
    emit objectWillChange();
    m_allUsers = value;
    emit allUsersChanged();
}

void KTWatchPartyViewModel::setChatMessages(const QList<WatchPartyChatMessage> &value)
{
    emit objectWillChange();
    m_chatMessages = value;
    emit chatMessagesChanged();
}

void KTWatchPartyViewModel::setIsWaitingForJWTToken(bool value)
{
    emit objectWillChange();
    m_isWaitingForJWTToken = value;
    emit isWaitingForJWTTokenChanged();
}

void KTWatchPartyViewModel::setCurrentMediaPlayerVolume(float value)
{
    emit objectWillChange();
    m_currentMediaPlayerVolume = value;
    emit currentMediaPlayerVolumeChanged();
}

void KTWatchPartyViewModel::setCurrentPartyVolume(float value)
{
    emit objectWillChange();
    m_currentPartyVolume = value;
    emit currentPartyVolumeChanged();
}

void KTWatchPartyViewModel::setTenorGIFs(const QList<TenorGIF> &value)
{
    emit objectWillChange();
    m_tenorGIFs = value;
    emit tenorGIFsChanged();
}

void KTWatchPartyViewModel::setCurrentSearchedGifs(const QList<TenorGIF> &value)
{
    emit objectWillChange();
    m_currentSearchedGifs = value;
    emit currentSearchedGifsChanged();
}

void KTWatchPartyViewModel::setIsSearchingGIFs(bool value)
{
    emit objectWillChange();
    m_isSearchingGIFs = value;
    emit isSearchingGIFsChanged();
}

void KTWatchPartyViewModel::setCurrentlySelectedGIF(const std::optional<TenorGIF> &value)
{
    emit objectWillChange();
    m_currentlySelectedGIF = value;
    emit currentlySelectedGIFChanged();
}

void KTWatchPartyViewModel::setUnreadMessageCount(int value)
{
    emit objectWillChange();
    m_unreadMessageCount = value;
    emit unreadMessageCountChanged();
}

void KTWatchPartyViewModel::setKeyboardHeight(double value)
{
    emit objectWillChange();
    m_keyboardHeight = value;
    emit keyboardHeightChanged();
}

void KTWatchPartyViewModel::setIsUserSpeakingOnMute(bool value)
{
    emit objectWillChange();
    m_isUserSpeakingOnMute = value;
    emit isUserSpeakingOnMuteChanged();
}

void KTWatchPartyViewModel::setIsConnectedToNetwork(bool value)
{
    emit objectWillChange();
    m_isConnectedToNetwork = value;
    emit isConnectedToNetworkChanged();
}

void KTWatchPartyViewModel::setLoudestUserUid(const QString &value)
{
    emit objectWillChange();
    m_loudestUserUid = value;
    emit loudestUserUidChanged();
}

void KTWatchPartyViewModel::setIsReactionsClicked(bool value)
{
    emit objectWillChange();
    m_isReactionsClicked = value;
    emit isReactionsClickedChanged();
}

void KTWatchPartyViewModel::setIsReactionSend(bool value)
{
    emit objectWillChange();
    m_isReactionSend = value;
    emit isReactionSendChanged();
}

void KTWatchPartyViewModel::setReactionReceivedUser(const CVMeetingUserRef &value)
{
    emit objectWillChange();
    m_reactionReceivedUser = value;
    emit reactionReceivedUserChanged();
}

void KTWatchPartyViewModel::setForceExitPartyCompletion(const std::function<void(bool)> &value)
{
    m_forceExitPartyCompletion = value;
    emit forceExitPartyCompletionChanged();
}

void KTWatchPartyViewModel::setOutputVolumeObserve(const QVariant &value)
{
    m_outputVolumeObserve = value;
    emit outputVolumeObserveChanged();
}

void KTWatchPartyViewModel::setReactionsbaseurl(const QString &value)
{
    m_reactionsbaseurl = value;
    emit reactionsbaseurlChanged();
}

void KTWatchPartyViewModel::setReactionsCount(int value)
{
    m_reactionsCount = value;
    emit reactionsCountChanged();
}

void KTWatchPartyViewModel::setSelectedReactionType(int value)
{
    m_selectedReactionType = value;
    emit selectedReactionTypeChanged();
}

void KTWatchPartyViewModel::setReceivedReactionType(const QString &value)
{
    m_receivedReactionType = value;
    emit receivedReactionTypeChanged();
}

void KTWatchPartyViewModel::setHasUserJoinedMeeting(bool value)
{
    m_hasUserJoinedMeeting = value;
    emit hasUserJoinedMeetingChanged();
}

void KTWatchPartyViewModel::setIsGifEnabled(bool value)
{
    m_isGifEnabled = value;
    emit isGifEnabledChanged();
}

void KTWatchPartyViewModel::setIsUserTavuGuest(bool value)
{
    m_isUserTavuGuest = value;
    emit isUserTavuGuestChanged();
}

void KTWatchPartyViewModel::setGuestUserAccessLimit(int value)
{
    m_guestUserAccessLimit = value;
    emit guestUserAccessLimitChanged();
}

void KTWatchPartyViewModel::setGuestAccessCounts(int value)
{
    m_guestAccessCounts = value;
    emit guestAccessCountsChanged();
}

void KTWatchPartyViewModel::setMeetingID(const QString &value)
{
    m_meetingID = value;
    emit meetingIDChanged();
}

void KTWatchPartyViewModel::setMeetingPIN(const QString &value)
{
    m_meetingPIN = value;
    emit meetingPINChanged();
}

void KTWatchPartyViewModel::setPartyOwnerName(const QString &value)
{
    m_partyOwnerName = value;
    emit partyOwnerNameChanged();
}

void KTWatchPartyViewModel::setTermsConditionURL(const std::optional<QUrl> &value)
{
    m_termsConditionURL = value;
    emit termsConditionURLChanged();
}

void KTWatchPartyViewModel::setMixpanelEventsEnabled(bool value)
{
    m_mixpanelEventsEnabled = value;
    emit mixpanelEventsEnabledChanged();
}

void KTWatchPartyViewModel::setNameInputErrorMessage(const QString &value)
{
    m_nameInputErrorMessage = value;
    emit nameInputErrorMessageChanged();
}

void KTWatchPartyViewModel::setIsForcePartyExit(bool value)
{
    m_isForcePartyExit = value;
    emit isForcePartyExitChanged();
}

void KTWatchPartyViewModel::setConfigLoaderImage(const QString &value)
{
    m_configLoaderImage = value;
    emit configLoaderImageChanged();
}

void KTWatchPartyViewModel::setSdkUIStrings(const PartyStrings &value)
{
    m_sdkUIStrings = value;
    emit sdkUIStringsChanged();
}

void KTWatchPartyViewModel::setCurrentUserGuestIDS(const QStringList &value)
{
    m_currentUserGuestIDS = value;
    emit currentUserGuestIDSChanged();
}

void KTWatchPartyViewModel::setShowNoInternetView(bool value)
{
    m_showNoInternetView = value;
    emit showNoInternetViewChanged();
}

void KTWatchPartyViewModel::setShowSpeakingOnMuteView(bool value)
{
    m_showSpeakingOnMuteView = value;
    emit showSpeakingOnMuteViewChanged();
}

void KTWatchPartyViewModel::setShowActiveSpeaker(bool value)
{
    m_showActiveSpeaker = value;
    emit showActiveSpeakerChanged();
}

void KTWatchPartyViewModel::setTenorGifsBackup(const QList<TenorGIF> &value)
{
    m_tenorGifsBackup = value;
    emit tenorGifsBackupChanged();
}
} // namespace wp
