#pragma once

#include "chat/tenor_gif.h"
#include "chat/watch_party_chat_message.h"
#include "meeting/cv_client.h"
#include "platform/notification_center.h"
#include "session/party_enums.h"
#include "session/party_strings.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace wp {

/// The whole state of a watch party and every party operation. The host creates one, keeps it,
/// and hands it to the root view; screens read its properties and call its operations.
/// Operations are defined in the source file of the concern they belong to.
class KTWatchPartyViewModel : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
    Q_OBJECT
    Q_PROPERTY(QSizeF screenSize READ screenSize WRITE setScreenSize NOTIFY screenSizeChanged)
    Q_PROPERTY(PartyCurrentScreen currentScreen READ currentScreen WRITE setCurrentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(PartyJoinCase joiningCase READ joiningCase WRITE setJoiningCase NOTIFY joiningCaseChanged)
    Q_PROPERTY(PartyJoinError partyJoinError READ partyJoinError WRITE setPartyJoinError NOTIFY partyJoinErrorChanged)
    Q_PROPERTY(OverlayScreen currentOverlayScreen READ currentOverlayScreen WRITE setCurrentOverlayScreen NOTIFY currentOverlayScreenChanged)
    Q_PROPERTY(QString currentUserName READ currentUserName WRITE setCurrentUserName NOTIFY currentUserNameChanged)
    Q_PROPERTY(bool isErrorInCurrentUserName READ isErrorInCurrentUserName WRITE setIsErrorInCurrentUserName NOTIFY isErrorInCurrentUserNameChanged)
    Q_PROPERTY(bool isLocalUserMicMuted READ isLocalUserMicMuted WRITE setIsLocalUserMicMuted NOTIFY isLocalUserMicMutedChanged)
    Q_PROPERTY(bool isLocalUserVideoMuted READ isLocalUserVideoMuted WRITE setIsLocalUserVideoMuted NOTIFY isLocalUserVideoMutedChanged)
    Q_PROPERTY(wp::CVMeetingUser * localUser READ localUserObject NOTIFY localUserChanged)
    Q_PROPERTY(QList<QObject *> allUsers READ allUsersObjects NOTIFY allUsersChanged)
    Q_PROPERTY(QList<WatchPartyChatMessage> chatMessages READ chatMessages WRITE setChatMessages NOTIFY chatMessagesChanged)
    Q_PROPERTY(bool isWaitingForJWTToken READ isWaitingForJWTToken WRITE setIsWaitingForJWTToken NOTIFY isWaitingForJWTTokenChanged)
    Q_PROPERTY(float currentMediaPlayerVolume READ currentMediaPlayerVolume WRITE setCurrentMediaPlayerVolume NOTIFY currentMediaPlayerVolumeChanged)
    Q_PROPERTY(float currentPartyVolume READ currentPartyVolume WRITE setCurrentPartyVolume NOTIFY currentPartyVolumeChanged)
    Q_PROPERTY(QList<TenorGIF> tenorGIFs READ tenorGIFs WRITE setTenorGIFs NOTIFY tenorGIFsChanged)
    Q_PROPERTY(QList<TenorGIF> currentSearchedGifs READ currentSearchedGifs WRITE setCurrentSearchedGifs NOTIFY currentSearchedGifsChanged)
    Q_PROPERTY(bool isSearchingGIFs READ isSearchingGIFs WRITE setIsSearchingGIFs NOTIFY isSearchingGIFsChanged)
    Q_PROPERTY(QVariant currentlySelectedGIF READ currentlySelectedGIFVariant NOTIFY currentlySelectedGIFChanged)
    Q_PROPERTY(int unreadMessageCount READ unreadMessageCount WRITE setUnreadMessageCount NOTIFY unreadMessageCountChanged)
    Q_PROPERTY(double keyboardHeight READ keyboardHeight WRITE setKeyboardHeight NOTIFY keyboardHeightChanged)
    Q_PROPERTY(bool isUserSpeakingOnMute READ isUserSpeakingOnMute WRITE setIsUserSpeakingOnMute NOTIFY isUserSpeakingOnMuteChanged)
    Q_PROPERTY(bool isConnectedToNetwork READ isConnectedToNetwork WRITE setIsConnectedToNetwork NOTIFY isConnectedToNetworkChanged)
    Q_PROPERTY(QString loudestUserUid READ loudestUserUid WRITE setLoudestUserUid NOTIFY loudestUserUidChanged)
    Q_PROPERTY(bool isReactionsClicked READ isReactionsClicked WRITE setIsReactionsClicked NOTIFY isReactionsClickedChanged)
    Q_PROPERTY(bool isReactionSend READ isReactionSend WRITE setIsReactionSend NOTIFY isReactionSendChanged)
    Q_PROPERTY(wp::CVMeetingUser * reactionReceivedUser READ reactionReceivedUserObject NOTIFY reactionReceivedUserChanged)
    Q_PROPERTY(QString reactionsbaseurl READ reactionsbaseurl WRITE setReactionsbaseurl NOTIFY reactionsbaseurlChanged)
    Q_PROPERTY(int reactionsCount READ reactionsCount WRITE setReactionsCount NOTIFY reactionsCountChanged)
    Q_PROPERTY(int selectedReactionType READ selectedReactionType WRITE setSelectedReactionType NOTIFY selectedReactionTypeChanged)
    Q_PROPERTY(QString receivedReactionType READ receivedReactionType WRITE setReceivedReactionType NOTIFY receivedReactionTypeChanged)
    Q_PROPERTY(bool hasUserJoinedMeeting READ hasUserJoinedMeeting WRITE setHasUserJoinedMeeting NOTIFY hasUserJoinedMeetingChanged)
    Q_PROPERTY(bool isGifEnabled READ isGifEnabled WRITE setIsGifEnabled NOTIFY isGifEnabledChanged)
    Q_PROPERTY(bool isUserTavuGuest READ isUserTavuGuest WRITE setIsUserTavuGuest NOTIFY isUserTavuGuestChanged)
    Q_PROPERTY(int guestUserAccessLimit READ guestUserAccessLimit WRITE setGuestUserAccessLimit NOTIFY guestUserAccessLimitChanged)
    Q_PROPERTY(int guestAccessCounts READ guestAccessCounts WRITE setGuestAccessCounts NOTIFY guestAccessCountsChanged)
    Q_PROPERTY(QString meetingID READ meetingID WRITE setMeetingID NOTIFY meetingIDChanged)
    Q_PROPERTY(QString meetingPIN READ meetingPIN WRITE setMeetingPIN NOTIFY meetingPINChanged)
    Q_PROPERTY(QString partyOwnerName READ partyOwnerName WRITE setPartyOwnerName NOTIFY partyOwnerNameChanged)
    Q_PROPERTY(bool mixpanelEventsEnabled READ mixpanelEventsEnabled WRITE setMixpanelEventsEnabled NOTIFY mixpanelEventsEnabledChanged)
    Q_PROPERTY(QString nameInputErrorMessage READ nameInputErrorMessage WRITE setNameInputErrorMessage NOTIFY nameInputErrorMessageChanged)
    Q_PROPERTY(bool isForcePartyExit READ isForcePartyExit WRITE setIsForcePartyExit NOTIFY isForcePartyExitChanged)
    Q_PROPERTY(QString configLoaderImage READ configLoaderImage WRITE setConfigLoaderImage NOTIFY configLoaderImageChanged)
    Q_PROPERTY(PartyStrings sdkUIStrings READ sdkUIStrings WRITE setSdkUIStrings NOTIFY sdkUIStringsChanged)
    Q_PROPERTY(QStringList currentUserGuestIDS READ currentUserGuestIDS WRITE setCurrentUserGuestIDS NOTIFY currentUserGuestIDSChanged)
    Q_PROPERTY(bool showNoInternetView READ showNoInternetView WRITE setShowNoInternetView NOTIFY showNoInternetViewChanged)
    Q_PROPERTY(bool showSpeakingOnMuteView READ showSpeakingOnMuteView WRITE setShowSpeakingOnMuteView NOTIFY showSpeakingOnMuteViewChanged)
    Q_PROPERTY(bool showActiveSpeaker READ showActiveSpeaker WRITE setShowActiveSpeaker NOTIFY showActiveSpeakerChanged)

public:
    explicit KTWatchPartyViewModel(QObject *parent = nullptr);
    ~KTWatchPartyViewModel() override;

    // Observable properties: every assignment emits objectWillChange() before the store, then xChanged().
    const PartyCurrentScreen &currentScreen() const { return m_currentScreen; }
    const PartyJoinCase &joiningCase() const { return m_joiningCase; }
    const PartyJoinError &partyJoinError() const { return m_partyJoinError; }
    const OverlayScreen &currentOverlayScreen() const { return m_currentOverlayScreen; }
    const QString &currentUserName() const { return m_currentUserName; }
    bool isErrorInCurrentUserName() const { return m_isErrorInCurrentUserName; }
    bool isLocalUserMicMuted() const { return m_isLocalUserMicMuted; }
    bool isLocalUserVideoMuted() const { return m_isLocalUserVideoMuted; }
    const CVMeetingUserRef &localUser() const { return m_localUser; }
    const QList<CVMeetingUserRef> &allUsers() const { return m_allUsers; }
    const QList<WatchPartyChatMessage> &chatMessages() const { return m_chatMessages; }
    bool isWaitingForJWTToken() const { return m_isWaitingForJWTToken; }
    float currentMediaPlayerVolume() const { return m_currentMediaPlayerVolume; }
    float currentPartyVolume() const { return m_currentPartyVolume; }
    const QList<TenorGIF> &tenorGIFs() const { return m_tenorGIFs; }
    const QList<TenorGIF> &currentSearchedGifs() const { return m_currentSearchedGifs; }
    bool isSearchingGIFs() const { return m_isSearchingGIFs; }
    const std::optional<TenorGIF> &currentlySelectedGIF() const { return m_currentlySelectedGIF; }
    int unreadMessageCount() const { return m_unreadMessageCount; }
    double keyboardHeight() const { return m_keyboardHeight; }
    bool isUserSpeakingOnMute() const { return m_isUserSpeakingOnMute; }
    bool isConnectedToNetwork() const { return m_isConnectedToNetwork; }
    const QString &loudestUserUid() const { return m_loudestUserUid; }
    bool isReactionsClicked() const { return m_isReactionsClicked; }
    bool isReactionSend() const { return m_isReactionSend; }
    const CVMeetingUserRef &reactionReceivedUser() const { return m_reactionReceivedUser; }
    void setCurrentScreen(const PartyCurrentScreen &value)
    {
        assignObservable(m_currentScreen, value, &KTWatchPartyViewModel::currentScreenChanged);
    }
    void setJoiningCase(const PartyJoinCase &value)
    {
        assignObservable(m_joiningCase, value, &KTWatchPartyViewModel::joiningCaseChanged);
    }
    void setPartyJoinError(const PartyJoinError &value)
    {
        assignObservable(m_partyJoinError, value, &KTWatchPartyViewModel::partyJoinErrorChanged);
    }
    void setCurrentOverlayScreen(const OverlayScreen &value)
    {
        assignObservable(m_currentOverlayScreen, value, &KTWatchPartyViewModel::currentOverlayScreenChanged);
    }
    void setCurrentUserName(const QString &value)
    {
        assignObservable(m_currentUserName, value, &KTWatchPartyViewModel::currentUserNameChanged);
    }
    void setIsErrorInCurrentUserName(bool value)
    {
        assignObservable(m_isErrorInCurrentUserName, value, &KTWatchPartyViewModel::isErrorInCurrentUserNameChanged);
    }
    void setIsLocalUserMicMuted(bool value)
    {
        assignObservable(m_isLocalUserMicMuted, value, &KTWatchPartyViewModel::isLocalUserMicMutedChanged);
    }
    void setIsLocalUserVideoMuted(bool value)
    {
        assignObservable(m_isLocalUserVideoMuted, value, &KTWatchPartyViewModel::isLocalUserVideoMutedChanged);
    }
    void setLocalUser(const CVMeetingUserRef &value)
    {
        assignObservable(m_localUser, value, &KTWatchPartyViewModel::localUserChanged);
    }
    void setAllUsers(const QList<CVMeetingUserRef> &value)
    {
        assignObservable(m_allUsers, value, &KTWatchPartyViewModel::allUsersChanged);
    }
    void setChatMessages(const QList<WatchPartyChatMessage> &value)
    {
        assignObservable(m_chatMessages, value, &KTWatchPartyViewModel::chatMessagesChanged);
    }
    void setIsWaitingForJWTToken(bool value)
    {
        assignObservable(m_isWaitingForJWTToken, value, &KTWatchPartyViewModel::isWaitingForJWTTokenChanged);
    }
    void setCurrentMediaPlayerVolume(float value)
    {
        assignObservable(m_currentMediaPlayerVolume, value, &KTWatchPartyViewModel::currentMediaPlayerVolumeChanged);
    }
    void setCurrentPartyVolume(float value)
    {
        assignObservable(m_currentPartyVolume, value, &KTWatchPartyViewModel::currentPartyVolumeChanged);
    }
    void setTenorGIFs(const QList<TenorGIF> &value)
    {
        assignObservable(m_tenorGIFs, value, &KTWatchPartyViewModel::tenorGIFsChanged);
    }
    void setCurrentSearchedGifs(const QList<TenorGIF> &value)
    {
        assignObservable(m_currentSearchedGifs, value, &KTWatchPartyViewModel::currentSearchedGifsChanged);
    }
    void setIsSearchingGIFs(bool value)
    {
        assignObservable(m_isSearchingGIFs, value, &KTWatchPartyViewModel::isSearchingGIFsChanged);
    }
    void setCurrentlySelectedGIF(const std::optional<TenorGIF> &value)
    {
        assignObservable(m_currentlySelectedGIF, value, &KTWatchPartyViewModel::currentlySelectedGIFChanged);
    }
    void setUnreadMessageCount(int value)
    {
        assignObservable(m_unreadMessageCount, value, &KTWatchPartyViewModel::unreadMessageCountChanged);
    }
    void setKeyboardHeight(double value)
    {
        assignObservable(m_keyboardHeight, value, &KTWatchPartyViewModel::keyboardHeightChanged);
    }
    void setIsUserSpeakingOnMute(bool value)
    {
        assignObservable(m_isUserSpeakingOnMute, value, &KTWatchPartyViewModel::isUserSpeakingOnMuteChanged);
    }
    void setIsConnectedToNetwork(bool value)
    {
        assignObservable(m_isConnectedToNetwork, value, &KTWatchPartyViewModel::isConnectedToNetworkChanged);
    }
    void setLoudestUserUid(const QString &value)
    {
        assignObservable(m_loudestUserUid, value, &KTWatchPartyViewModel::loudestUserUidChanged);
    }
    void setIsReactionsClicked(bool value)
    {
        assignObservable(m_isReactionsClicked, value, &KTWatchPartyViewModel::isReactionsClickedChanged);
    }
    void setIsReactionSend(bool value)
    {
        assignObservable(m_isReactionSend, value, &KTWatchPartyViewModel::isReactionSendChanged);
    }
    void setReactionReceivedUser(const CVMeetingUserRef &value)
    {
        assignObservable(m_reactionReceivedUser, value, &KTWatchPartyViewModel::reactionReceivedUserChanged);
    }

    // Plain properties: setters emit xChanged() for QML, never objectWillChange().
    const std::function<void(bool)> &forceExitPartyCompletion() const { return m_forceExitPartyCompletion; }
    const QVariant &outputVolumeObserve() const { return m_outputVolumeObserve; }
    const QString &reactionsbaseurl() const { return m_reactionsbaseurl; }
    int reactionsCount() const { return m_reactionsCount; }
    int selectedReactionType() const { return m_selectedReactionType; }
    const QString &receivedReactionType() const { return m_receivedReactionType; }
    bool hasUserJoinedMeeting() const { return m_hasUserJoinedMeeting; }
    bool isGifEnabled() const { return m_isGifEnabled; }
    bool isUserTavuGuest() const { return m_isUserTavuGuest; }
    int guestUserAccessLimit() const { return m_guestUserAccessLimit; }
    int guestAccessCounts() const { return m_guestAccessCounts; }
    const QString &meetingID() const { return m_meetingID; }
    const QString &meetingPIN() const { return m_meetingPIN; }
    const QString &partyOwnerName() const { return m_partyOwnerName; }
    const std::optional<QUrl> &termsConditionURL() const { return m_termsConditionURL; }
    bool mixpanelEventsEnabled() const { return m_mixpanelEventsEnabled; }
    const QString &nameInputErrorMessage() const { return m_nameInputErrorMessage; }
    bool isForcePartyExit() const { return m_isForcePartyExit; }
    const QString &configLoaderImage() const { return m_configLoaderImage; }
    const PartyStrings &sdkUIStrings() const { return m_sdkUIStrings; }
    const QStringList &currentUserGuestIDS() const { return m_currentUserGuestIDS; }
    bool showNoInternetView() const { return m_showNoInternetView; }
    bool showSpeakingOnMuteView() const { return m_showSpeakingOnMuteView; }
    bool showActiveSpeaker() const { return m_showActiveSpeaker; }
    const QList<TenorGIF> &tenorGifsBackup() const { return m_tenorGifsBackup; }
    void setForceExitPartyCompletion(const std::function<void(bool)> &value)
    {
        assignPlain(m_forceExitPartyCompletion, value, &KTWatchPartyViewModel::forceExitPartyCompletionChanged);
    }
    void setOutputVolumeObserve(const QVariant &value)
    {
        assignPlain(m_outputVolumeObserve, value, &KTWatchPartyViewModel::outputVolumeObserveChanged);
    }
    void setReactionsbaseurl(const QString &value)
    {
        assignPlain(m_reactionsbaseurl, value, &KTWatchPartyViewModel::reactionsbaseurlChanged);
    }
    void setReactionsCount(int value)
    {
        assignPlain(m_reactionsCount, value, &KTWatchPartyViewModel::reactionsCountChanged);
    }
    void setSelectedReactionType(int value)
    {
        assignPlain(m_selectedReactionType, value, &KTWatchPartyViewModel::selectedReactionTypeChanged);
    }
    void setReceivedReactionType(const QString &value)
    {
        assignPlain(m_receivedReactionType, value, &KTWatchPartyViewModel::receivedReactionTypeChanged);
    }
    void setHasUserJoinedMeeting(bool value)
    {
        assignPlain(m_hasUserJoinedMeeting, value, &KTWatchPartyViewModel::hasUserJoinedMeetingChanged);
    }
    void setIsGifEnabled(bool value)
    {
        assignPlain(m_isGifEnabled, value, &KTWatchPartyViewModel::isGifEnabledChanged);
    }
    void setIsUserTavuGuest(bool value)
    {
        assignPlain(m_isUserTavuGuest, value, &KTWatchPartyViewModel::isUserTavuGuestChanged);
    }
    void setGuestUserAccessLimit(int value)
    {
        assignPlain(m_guestUserAccessLimit, value, &KTWatchPartyViewModel::guestUserAccessLimitChanged);
    }
    void setGuestAccessCounts(int value)
    {
        assignPlain(m_guestAccessCounts, value, &KTWatchPartyViewModel::guestAccessCountsChanged);
    }
    void setMeetingID(const QString &value)
    {
        assignPlain(m_meetingID, value, &KTWatchPartyViewModel::meetingIDChanged);
    }
    void setMeetingPIN(const QString &value)
    {
        assignPlain(m_meetingPIN, value, &KTWatchPartyViewModel::meetingPINChanged);
    }
    void setPartyOwnerName(const QString &value)
    {
        assignPlain(m_partyOwnerName, value, &KTWatchPartyViewModel::partyOwnerNameChanged);
    }
    void setTermsConditionURL(const std::optional<QUrl> &value)
    {
        assignPlain(m_termsConditionURL, value, &KTWatchPartyViewModel::termsConditionURLChanged);
    }
    void setMixpanelEventsEnabled(bool value)
    {
        assignPlain(m_mixpanelEventsEnabled, value, &KTWatchPartyViewModel::mixpanelEventsEnabledChanged);
    }
    void setNameInputErrorMessage(const QString &value)
    {
        assignPlain(m_nameInputErrorMessage, value, &KTWatchPartyViewModel::nameInputErrorMessageChanged);
    }
    void setIsForcePartyExit(bool value)
    {
        assignPlain(m_isForcePartyExit, value, &KTWatchPartyViewModel::isForcePartyExitChanged);
    }
    void setConfigLoaderImage(const QString &value)
    {
        assignPlain(m_configLoaderImage, value, &KTWatchPartyViewModel::configLoaderImageChanged);
    }
    void setSdkUIStrings(const PartyStrings &value)
    {
        assignPlain(m_sdkUIStrings, value, &KTWatchPartyViewModel::sdkUIStringsChanged);
    }
    void setCurrentUserGuestIDS(const QStringList &value)
    {
        assignPlain(m_currentUserGuestIDS, value, &KTWatchPartyViewModel::currentUserGuestIDSChanged);
    }
    void setShowNoInternetView(bool value)
    {
        assignPlain(m_showNoInternetView, value, &KTWatchPartyViewModel::showNoInternetViewChanged);
    }
    void setShowSpeakingOnMuteView(bool value)
    {
        assignPlain(m_showSpeakingOnMuteView, value, &KTWatchPartyViewModel::showSpeakingOnMuteViewChanged);
    }
    void setShowActiveSpeaker(bool value)
    {
        assignPlain(m_showActiveSpeaker, value, &KTWatchPartyViewModel::showActiveSpeakerChanged);
    }
    void setTenorGifsBackup(const QList<TenorGIF> &value)
    {
        assignPlain(m_tenorGifsBackup, value, &KTWatchPartyViewModel::tenorGifsBackupChanged);
    }

    /// Size of the root view: stands in for the screen bounds (keyboard rule, video grid).
    QSizeF screenSize() const { return m_screenSize; }
    void setScreenSize(const QSizeF &size)
    {
        assignPlain(m_screenSize, size, &KTWatchPartyViewModel::screenSizeChanged);
    }

    // QML views of the shared participant references.
    CVMeetingUser *localUserObject() const { return m_localUser.data(); }
    CVMeetingUser *reactionReceivedUserObject() const { return m_reactionReceivedUser.data(); }
    QList<QObject *> allUsersObjects() const;
    QVariant currentlySelectedGIFVariant() const;

    /// The current meeting client; absent only before start-up finished.
    CVClient *corvaneClient() const { return m_corvaneClient.get(); }

    // --- state model -------------------------------------------------------------------------
    Q_INVOKABLE void resetData();
    Q_INVOKABLE void resetDataAndStartNewParty();
    Q_INVOKABLE bool isUserAlreadyInParty() const;
    Q_INVOKABLE bool shouldShowPartyStartedHeader() const;
    Q_INVOKABLE QString getCurrentPartyID() const;
    Q_INVOKABLE void openNameEditView();
    Q_INVOKABLE void openChat();
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void openPartyMenuView();
    Q_INVOKABLE void closePartyMenuView();
    Q_INVOKABLE void openLeavePartyConfirmView();
    Q_INVOKABLE void closeLeavePartyConfirmView(bool leavingParty);

    // --- host bridge ---------------------------------------------------------------------------
    void setUserType(const KTPartyUserType &type);
    void setUserType(bool isGuestUser);
    Q_INVOKABLE void setMeetingData(const QString &meetingID, const QString &meetingPIN, const QString &ownerName);
    void setcustomParameters(const QVariantMap &params);
    void forceLeaveCurrentWatchParty(std::function<void(bool)> completion = {});
    Q_INVOKABLE void sendShareInvitationNotification(wp::OverlayScreen screen);
    Q_INVOKABLE void openAppSettings();

    // --- name rules ----------------------------------------------------------------------------
    Q_INVOKABLE bool validateUserDisplayName();

    // --- create party --------------------------------------------------------------------------
    Q_INVOKABLE void createWatchParty(const QString &token);

    // --- join and leave ------------------------------------------------------------------------
    Q_INVOKABLE void validateDataAndStartMeetingProcess();
    Q_INVOKABLE void joinMeeting();
    Q_INVOKABLE void leaveMeeting(bool isForce);
    void didLocalUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user) override;
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error) override;
    void didLocalUserLeftMeeting(const CVMeeting &meeting, CVUserLeftReason reason) override;

    // --- analytics -----------------------------------------------------------------------------
    void sendAnalyticEvent(const QVariantMap &params);
    Q_INVOKABLE void sendPartyPageLoadAnalyticEvent();
    Q_INVOKABLE void sendStartPartyButtonClickAnalyticEvent();
    void sendNameValidationErrorAnalyticEvent(bool isCreatingParty, const QString &error);
    Q_INVOKABLE void sendTermsConditionAnalyticEvent();
    void sendMicCameraPermissionAnalyticEvent(bool isAllowed);
    void sendFailedToCreatePartyAnalyticEvent();
    void sendPartyStartLoadTimeAnalyticEvent();
    void sendPartyCreatedAndJoinedAnalyticEvent();
    void sendPartyJoinedAnalyticEvent();
    void sendPartyRejoinedAnalyticEvent();
    void sendPartyExpiredAnalyticEvent();
    void sendPartyFullErrorAnalyticEvent();
    void sendMicAnalyticEvent(bool isMicOn);
    void sendVideoAnalyticEvent(bool isVideoOn);
    void sendChatOpenAnalyticEvent();
    void sendChatMessageSendAnalyticEvent(bool isSuccessfull);
    void sendGifMessageAnalyticEvent(bool isSuccess);
    void sendExitPartyAnalyticEvent();

    // --- microphone and camera -----------------------------------------------------------------
    void checkMicCameraPermission(std::function<void(bool)> completion);
    void getAudioVideoAuthorization(std::function<void(bool cameraAuthorized, bool micAuthorized,
                                                       bool cameraPromptAnswered)> completion);
    Q_INVOKABLE void muteUnmuteLocalMic();
    Q_INVOKABLE void muteUnmuteLocalVideo();
    Q_INVOKABLE void switchCamera();
    /// The live screen's bottom bar: dispatches a button by its id (unknown ids do nothing).
    Q_INVOKABLE void didPressTabBarItem(int id);

    // --- roster and in-call events -------------------------------------------------------------
    void didRemoteUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user) override;
    void didRemoteUserLeftMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user,
                                  CVUserLeftReason reason) override;
    void didRemoteUserMicStatusUpdated(const CVMeeting &meeting, const CVMeetingUserRef &user, bool isMuted) override;
    void didRemoteUserVideoStatusUpdated(const CVMeeting &meeting, const CVMeetingUserRef &user,
                                         bool isMuted) override;
    void didLocalUserMicStatusUpdated(const CVMeeting &meeting, bool muted) override;
    void didLocalUserVideoStatusUpdated(const CVMeeting &meeting, bool muted) override;
    void didLoudestSpeakerUpdated(const CVMeeting &meeting, const CVMeetingUserRef &user) override;
    void didLocalSpeakerVolumeChanges(const CVMeeting &meeting, int volume, bool localUserSpeaking) override;
    void didMeetingDataRefreshed(const CVMeeting &meeting, CVMeetingRefreshReason reason) override;
    void didNetworkConnectedStateUpdated(const CVMeeting &meeting, bool connected) override;

    // --- volume --------------------------------------------------------------------------------
    Q_INVOKABLE void setPartyVolumeLevel(float newLevel);
    /// Slider report: `replacedLevel` is the level its write replaced, i.e. the one in force before the move.
    Q_INVOKABLE void setPartyVolumeLevel(float newLevel, float replacedLevel);
    Q_INVOKABLE void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent);
    Q_INVOKABLE void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent, float replacedLevel);

    // --- reactions -----------------------------------------------------------------------------
    Q_INVOKABLE void sendReaction(int type);
    Q_INVOKABLE void setReactionState(bool state);
    void didRecieveReaction(const CVMeeting &meeting, const CVMeetingUserRef &user,
                            const QString &reactionsType) override;

    // --- chat ----------------------------------------------------------------------------------
    Q_INVOKABLE void getChatMessages();
    Q_INVOKABLE void sendChatMessage(const QString &text);
    Q_INVOKABLE void sendChatTextMessage(const QString &text);
    void sendGIFMessage(const QString &caption, const TenorGIF &gif);
    void didRecieveNewChatMessage(const CVChatMessage &message) override;

    // --- GIFs ----------------------------------------------------------------------------------
    Q_INVOKABLE void getPartyGIFs();
    Q_INVOKABLE void searchGIFs(const QString &query);
    void setCurrentSelectedGIF(const TenorGIF &gif, bool rearrangePosition);
    Q_INVOKABLE void resetTenorGIFsData();

signals:
    void screenSizeChanged();
    /// Announces a coming change of any observable property, before the new value is stored.
    void objectWillChange();
    void currentScreenChanged();
    void joiningCaseChanged();
    void partyJoinErrorChanged();
    void currentOverlayScreenChanged();
    void currentUserNameChanged();
    void isErrorInCurrentUserNameChanged();
    void isLocalUserMicMutedChanged();
    void isLocalUserVideoMutedChanged();
    void localUserChanged();
    void allUsersChanged();
    void chatMessagesChanged();
    void isWaitingForJWTTokenChanged();
    void currentMediaPlayerVolumeChanged();
    void currentPartyVolumeChanged();
    void tenorGIFsChanged();
    void currentSearchedGifsChanged();
    void isSearchingGIFsChanged();
    void currentlySelectedGIFChanged();
    void unreadMessageCountChanged();
    void keyboardHeightChanged();
    void isUserSpeakingOnMuteChanged();
    void isConnectedToNetworkChanged();
    void loudestUserUidChanged();
    void isReactionsClickedChanged();
    void isReactionSendChanged();
    void reactionReceivedUserChanged();
    void forceExitPartyCompletionChanged();
    void outputVolumeObserveChanged();
    void reactionsbaseurlChanged();
    void reactionsCountChanged();
    void selectedReactionTypeChanged();
    void receivedReactionTypeChanged();
    void hasUserJoinedMeetingChanged();
    void isGifEnabledChanged();
    void isUserTavuGuestChanged();
    void guestUserAccessLimitChanged();
    void guestAccessCountsChanged();
    void meetingIDChanged();
    void meetingPINChanged();
    void partyOwnerNameChanged();
    void termsConditionURLChanged();
    void mixpanelEventsEnabledChanged();
    void nameInputErrorMessageChanged();
    void isForcePartyExitChanged();
    void configLoaderImageChanged();
    void sdkUIStringsChanged();
    void currentUserGuestIDSChanged();
    void showNoInternetViewChanged();
    void showSpeakingOnMuteViewChanged();
    void showActiveSpeakerChanged();
    void tenorGifsBackupChanged();

private:
    /// Stores an observable property: announces the coming change, stores, then notifies (also for equal values).
    template <typename T, typename V>
    void assignObservable(T &field, V &&value, void (KTWatchPartyViewModel::*changed)())
    {
        emit objectWillChange();
        field = std::forward<V>(value);
        emit(this->*changed)();
    }
    /// Stores a plain property and tells QML to read it again.
    template <typename T, typename V>
    void assignPlain(T &field, V &&value, void (KTWatchPartyViewModel::*changed)())
    {
        field = std::forward<V>(value);
        emit(this->*changed)();
    }

    void didRecieveConfigNotification(const Notification &notification);
    void handleKeyboardFrame(const Notification &notification);
    void getVideoAuthorization(std::function<void(bool authorized, bool promptAnswered)> completion);
    void getAudioAuthorization(std::function<void(bool authorized)> completion);

    PartyCurrentScreen m_currentScreen{PartyCurrentScreen::configLoading};
    PartyJoinCase m_joiningCase{PartyJoinCase::startParty};
    PartyJoinError m_partyJoinError{PartyJoinError::noError};
    OverlayScreen m_currentOverlayScreen{OverlayScreen::none};
    QString m_currentUserName;
    bool m_isErrorInCurrentUserName{false};
    bool m_isLocalUserMicMuted{false};
    bool m_isLocalUserVideoMuted{false};
    CVMeetingUserRef m_localUser{CVMeetingUserRef::create()};
    QList<CVMeetingUserRef> m_allUsers;
    QList<WatchPartyChatMessage> m_chatMessages;
    bool m_isWaitingForJWTToken{false};
    float m_currentMediaPlayerVolume{1.0f};
    float m_currentPartyVolume{0.25f};
    QList<TenorGIF> m_tenorGIFs;
    QList<TenorGIF> m_currentSearchedGifs;
    bool m_isSearchingGIFs{false};
    std::optional<TenorGIF> m_currentlySelectedGIF;
    int m_unreadMessageCount{0};
    double m_keyboardHeight{0};
    bool m_isUserSpeakingOnMute{false};
    bool m_isConnectedToNetwork{true};
    QString m_loudestUserUid;
    bool m_isReactionsClicked{false};
    bool m_isReactionSend{false};
    CVMeetingUserRef m_reactionReceivedUser;
    std::function<void(bool)> m_forceExitPartyCompletion;
    QVariant m_outputVolumeObserve;
    QString m_reactionsbaseurl;
    int m_reactionsCount{0};
    int m_selectedReactionType{-1};
    QString m_receivedReactionType;
    bool m_hasUserJoinedMeeting{false};
    bool m_isGifEnabled{false};
    bool m_isUserTavuGuest{false};
    int m_guestUserAccessLimit{4};
    int m_guestAccessCounts{0};
    QString m_meetingID;
    QString m_meetingPIN;
    QString m_partyOwnerName;
    std::optional<QUrl> m_termsConditionURL;
    bool m_mixpanelEventsEnabled{false};
    QString m_nameInputErrorMessage;
    bool m_isForcePartyExit{false};
    QString m_configLoaderImage;
    PartyStrings m_sdkUIStrings;
    QStringList m_currentUserGuestIDS;
    bool m_showNoInternetView{true};
    bool m_showSpeakingOnMuteView{true};
    bool m_showActiveSpeaker{false};
    QList<TenorGIF> m_tenorGifsBackup;

    // Private plain properties.
    CVClientPtr m_corvaneClient;
    QDateTime m_partyJoinStartTime = QDateTime::currentDateTimeUtc();
    QList<QVariantMap> m_customParameters;
    QUuid m_identifier = QUuid::createUuid();
    /// Keeps in-flight web requests alive for the view model's life (create party, GIF search).
    std::vector<QPointer<QObject>> m_cancellables;
    std::optional<QPointer<QObject>> m_cancellationCreateParty;
    QNetworkAccessManager *m_network = nullptr;
    QSizeF m_screenSize{390, 844};

    NotificationObserver m_configObserver;
    NotificationObserver m_keyboardObserver;

    // Private helpers and state of each concern; each block belongs to the source file named.
    // host_bridge.cpp, configuration.cpp, name_validation.cpp:
    // create_party.cpp:
    /// Builds and sends the create request; its outcome is applied later on the main thread.
    void callCreatePartyApiRequest(const QString &token);
    // join_leave.cpp:
    // media/permissions.cpp:
    // media/roster.cpp, media/volume.cpp, media/reactions.cpp:
    // chat/chat_session.cpp:
    /// Replaces the chat list with a non-empty history, newest service element first.
    void replaceChatHistory(const QList<CVChatMessage> &messages);
    /// The end of a text or GIF send: event, log line, and the entry unless the echo came first.
    void completeChatSend(const std::optional<CVChatMessage> &message, const std::optional<CVApiRequestError> &error,
                          bool isGif);
    // chat/tenor_client.cpp:
    /// The shared network manager, started afresh for GIF searches whenever the trusted authorities changed.
    QNetworkAccessManager *gifSearchNetwork();
    /// One GIF search; `onValue` runs on success only, failures are logged.
    void fetchTenorGIFs(const QString &query, std::function<void(const QList<TenorGIF> &)> onValue);
    QByteArray m_gifSearchTrustDigest;
};

} // namespace wp
