/*
 * Places one QObject between the host, the screens and the meeting client on one side and four
 * state-owning parts on the other. Calls travel inward through inline forwarders, client callbacks
 * enter through the delegate overrides and go to the part whose state they affect, and changes
 * travel outward as signals relayed by forward(). The class keeps no party state, just the four
 * pointers. A new property therefore needs its accessors, a signal, a forward() line in the
 * constructor and, if QML is to bind to it, a Q_PROPERTY.
 */
#pragma once

#include "chat/party_chat.h"
#include "media/media_controls.h"
#include "media/party_roster.h"
#include "meeting/cv_client.h"
#include "session/party_enums.h"
#include "session/party_session.h"
#include "session/party_strings.h"

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace wp {

/// The whole state of a watch party and every party operation, as the host and the screens see it. The host
/// creates one, keeps it, and hands it to the root view. It is a façade: four objects own the state and the
/// rules, each reachable as a constant property, and every getter, setter and operation here forwards to the
/// one that owns it:
///   session  screens, overlays, name, create, join and leave, host settings, configuration, analytics
///   roster   participants (a list model), loudest speaker, speaking-on-mute hint, network
///   chat     messages (a list model), unread count, GIF lists (list models) and the chosen GIF
///   media    microphone, camera, volumes, reactions
/// Screens read the read-only properties and call operations; the setters are for the host and the rules.
/// Every observable assignment emits objectWillChange() before the store and xChanged() after it, also for
/// equal values; plain properties only emit xChanged().
class KTWatchPartyViewModel : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
    Q_OBJECT
    Q_PROPERTY(wp::PartySession *session READ session CONSTANT)
    Q_PROPERTY(wp::PartyRoster *roster READ roster CONSTANT)
    Q_PROPERTY(wp::PartyChat *chat READ chat CONSTANT)
    Q_PROPERTY(wp::MediaControls *media READ media CONSTANT)
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY screenSizeChanged)
    Q_PROPERTY(wp::PartyCurrentScreen currentScreen READ currentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(wp::PartyJoinCase joiningCase READ joiningCase NOTIFY joiningCaseChanged)
    Q_PROPERTY(wp::PartyJoinError partyJoinError READ partyJoinError NOTIFY partyJoinErrorChanged)
    Q_PROPERTY(wp::OverlayScreen currentOverlayScreen READ currentOverlayScreen NOTIFY currentOverlayScreenChanged)
    Q_PROPERTY(QString currentUserName READ currentUserName NOTIFY currentUserNameChanged)
    Q_PROPERTY(bool isErrorInCurrentUserName READ isErrorInCurrentUserName NOTIFY isErrorInCurrentUserNameChanged)
    Q_PROPERTY(bool isLocalUserMicMuted READ isLocalUserMicMuted NOTIFY isLocalUserMicMutedChanged)
    Q_PROPERTY(bool isLocalUserVideoMuted READ isLocalUserVideoMuted NOTIFY isLocalUserVideoMutedChanged)
    Q_PROPERTY(wp::CVMeetingUser * localUser READ localUserObject NOTIFY localUserChanged)
    Q_PROPERTY(QList<QObject *> allUsers READ allUsersObjects NOTIFY allUsersChanged)
    Q_PROPERTY(QList<WatchPartyChatMessage> chatMessages READ chatMessages NOTIFY chatMessagesChanged)
    Q_PROPERTY(bool isWaitingForJWTToken READ isWaitingForJWTToken NOTIFY isWaitingForJWTTokenChanged)
    Q_PROPERTY(float currentMediaPlayerVolume READ currentMediaPlayerVolume NOTIFY currentMediaPlayerVolumeChanged)
    Q_PROPERTY(float currentPartyVolume READ currentPartyVolume NOTIFY currentPartyVolumeChanged)
    Q_PROPERTY(QList<TenorGIF> tenorGIFs READ tenorGIFs NOTIFY tenorGIFsChanged)
    Q_PROPERTY(QList<TenorGIF> currentSearchedGifs READ currentSearchedGifs NOTIFY currentSearchedGifsChanged)
    Q_PROPERTY(bool isSearchingGIFs READ isSearchingGIFs NOTIFY isSearchingGIFsChanged)
    Q_PROPERTY(QVariant currentlySelectedGIF READ currentlySelectedGIFVariant NOTIFY currentlySelectedGIFChanged)
    Q_PROPERTY(int unreadMessageCount READ unreadMessageCount NOTIFY unreadMessageCountChanged)
    Q_PROPERTY(double keyboardHeight READ keyboardHeight NOTIFY keyboardHeightChanged)
    Q_PROPERTY(bool isUserSpeakingOnMute READ isUserSpeakingOnMute NOTIFY isUserSpeakingOnMuteChanged)
    Q_PROPERTY(bool isConnectedToNetwork READ isConnectedToNetwork NOTIFY isConnectedToNetworkChanged)
    Q_PROPERTY(QString loudestUserUid READ loudestUserUid NOTIFY loudestUserUidChanged)
    Q_PROPERTY(bool isReactionsClicked READ isReactionsClicked NOTIFY isReactionsClickedChanged)
    Q_PROPERTY(bool isReactionSend READ isReactionSend NOTIFY isReactionSendChanged)
    Q_PROPERTY(wp::CVMeetingUser * reactionReceivedUser READ reactionReceivedUserObject NOTIFY reactionReceivedUserChanged)
    Q_PROPERTY(QString reactionsbaseurl READ reactionsbaseurl NOTIFY reactionsbaseurlChanged)
    Q_PROPERTY(int reactionsCount READ reactionsCount NOTIFY reactionsCountChanged)
    Q_PROPERTY(int selectedReactionType READ selectedReactionType NOTIFY selectedReactionTypeChanged)
    Q_PROPERTY(QString receivedReactionType READ receivedReactionType NOTIFY receivedReactionTypeChanged)
    Q_PROPERTY(bool hasUserJoinedMeeting READ hasUserJoinedMeeting NOTIFY hasUserJoinedMeetingChanged)
    Q_PROPERTY(bool isGifEnabled READ isGifEnabled NOTIFY isGifEnabledChanged)
    Q_PROPERTY(bool isUserTavuGuest READ isUserTavuGuest NOTIFY isUserTavuGuestChanged)
    Q_PROPERTY(int guestUserAccessLimit READ guestUserAccessLimit NOTIFY guestUserAccessLimitChanged)
    Q_PROPERTY(int guestAccessCounts READ guestAccessCounts NOTIFY guestAccessCountsChanged)
    Q_PROPERTY(QString meetingID READ meetingID NOTIFY meetingIDChanged)
    Q_PROPERTY(QString meetingPIN READ meetingPIN NOTIFY meetingPINChanged)
    Q_PROPERTY(QString partyOwnerName READ partyOwnerName NOTIFY partyOwnerNameChanged)
    Q_PROPERTY(bool mixpanelEventsEnabled READ mixpanelEventsEnabled NOTIFY mixpanelEventsEnabledChanged)
    Q_PROPERTY(QString nameInputErrorMessage READ nameInputErrorMessage NOTIFY nameInputErrorMessageChanged)
    Q_PROPERTY(bool isForcePartyExit READ isForcePartyExit NOTIFY isForcePartyExitChanged)
    Q_PROPERTY(QString configLoaderImage READ configLoaderImage NOTIFY configLoaderImageChanged)
    Q_PROPERTY(wp::PartyStrings sdkUIStrings READ sdkUIStrings NOTIFY sdkUIStringsChanged)
    Q_PROPERTY(QStringList currentUserGuestIDS READ currentUserGuestIDS NOTIFY currentUserGuestIDSChanged)
    Q_PROPERTY(bool showNoInternetView READ showNoInternetView NOTIFY showNoInternetViewChanged)
    Q_PROPERTY(bool showSpeakingOnMuteView READ showSpeakingOnMuteView NOTIFY showSpeakingOnMuteViewChanged)
    Q_PROPERTY(bool showActiveSpeaker READ showActiveSpeaker NOTIFY showActiveSpeakerChanged)

public:
    // The session is started before the constructor returns. Signals emitted during that call come
    // before a creator can connect, so new listeners should read the current values once instead
    // of waiting for a first change.
    explicit KTWatchPartyViewModel(QObject *parent = nullptr);
    ~KTWatchPartyViewModel() override;

    // The four pointers are set in the constructor and not reassigned, which is what CONSTANT
    // promises to QML. The parts belong to the view model, so callers must neither delete them nor
    // keep them longer than it lives.
    PartySession *session() const { return m_session; }
    PartyRoster *roster() const { return m_roster; }
    PartyChat *chat() const { return m_chat; }
    MediaControls *media() const { return m_media; }

    // Properties, each with its owner's getter and setter.
    QSizeF screenSize() const { return m_session->screenSize(); }
    // Setters in this block pass the value on without comparing it with the old one. Because
    // observable properties also signal equal values, a change handler that writes its own
    // property again would trigger itself without end.
    void setScreenSize(QSizeF value) { m_session->setScreenSize(value); }
    const PartyCurrentScreen &currentScreen() const { return m_session->currentScreen(); }
    // The getter hands out a reference, so code that needs the previous screen for a comparison
    // has to copy it before calling this setter.
    void setCurrentScreen(const PartyCurrentScreen & value) { m_session->setCurrentScreen(value); }
    const PartyJoinCase &joiningCase() const { return m_session->joiningCase(); }
    void setJoiningCase(const PartyJoinCase & value) { m_session->setJoiningCase(value); }
    const PartyJoinError &partyJoinError() const { return m_session->partyJoinError(); }
    void setPartyJoinError(const PartyJoinError & value) { m_session->setPartyJoinError(value); }
    const OverlayScreen &currentOverlayScreen() const { return m_session->currentOverlayScreen(); }
    void setCurrentOverlayScreen(const OverlayScreen & value) { m_session->setCurrentOverlayScreen(value); }
    const QString &currentUserName() const { return m_session->currentUserName(); }
    // Setting the name and checking it are separate calls; the check is requested through
    // validateUserDisplayName().
    void setCurrentUserName(const QString & value) { m_session->setCurrentUserName(value); }
    bool isErrorInCurrentUserName() const { return m_session->isErrorInCurrentUserName(); }
    // The error flag and nameInputErrorMessage are two properties with their own signals. A
    // listener that reacts to one may still read the old value of the other.
    void setIsErrorInCurrentUserName(bool value) { m_session->setIsErrorInCurrentUserName(value); }
    bool isLocalUserMicMuted() const { return m_media->isLocalUserMicMuted(); }
    // Takes the wanted value of the state property, whereas muteUnmuteLocalMic() is the operation
    // that screens call and takes no target state.
    void setIsLocalUserMicMuted(bool value) { m_media->setIsLocalUserMicMuted(value); }
    bool isLocalUserVideoMuted() const { return m_media->isLocalUserVideoMuted(); }
    void setIsLocalUserVideoMuted(bool value) { m_media->setIsLocalUserVideoMuted(value); }
    const CVMeetingUserRef &localUser() const { return m_roster->localUser(); }
    // The reference is shared, so the holder keeps the participant alive. QML reads the same
    // participant through localUserObject() as a plain pointer, without that guarantee.
    void setLocalUser(const CVMeetingUserRef & value) { m_roster->setLocalUser(value); }
    const QList<CVMeetingUserRef> &allUsers() const { return m_roster->allUsers(); }
    // Replaces the whole list. This may drop the last reference to a participant whose plain
    // pointer was given out earlier by allUsersObjects(), so readers should fetch the list again
    // after allUsersChanged().
    void setAllUsers(const QList<CVMeetingUserRef> & value) { m_roster->setAllUsers(value); }
    const QList<WatchPartyChatMessage> &chatMessages() const { return m_chat->chatMessages(); }
    // QList is implicitly shared, so handing over a long history copies no messages until one of
    // the two lists is modified.
    void setChatMessages(const QList<WatchPartyChatMessage> & value) { m_chat->setChatMessages(value); }
    bool isWaitingForJWTToken() const { return m_session->isWaitingForJWTToken(); }
    void setIsWaitingForJWTToken(bool value) { m_session->setIsWaitingForJWTToken(value); }
    float currentMediaPlayerVolume() const { return m_media->currentMediaPlayerVolume(); }
    // The value is a float, as in the host's volume callback. Converting a float such as 0.1f to
    // double and comparing it with 0.1 gives false, so compare levels as floats.
    void setCurrentMediaPlayerVolume(float value) { m_media->setCurrentMediaPlayerVolume(value); }
    float currentPartyVolume() const { return m_media->currentPartyVolume(); }
    void setCurrentPartyVolume(float value) { m_media->setCurrentPartyVolume(value); }
    const QList<TenorGIF> &tenorGIFs() const { return m_chat->tenorGIFs(); }
    // The general list, the search results and the backup list are three separate properties;
    // writing one through this class does not write the others here.
    void setTenorGIFs(const QList<TenorGIF> & value) { m_chat->setTenorGIFs(value); }
    const QList<TenorGIF> &currentSearchedGifs() const { return m_chat->currentSearchedGifs(); }
    void setCurrentSearchedGifs(const QList<TenorGIF> & value) { m_chat->setCurrentSearchedGifs(value); }
    bool isSearchingGIFs() const { return m_chat->isSearchingGIFs(); }
    void setIsSearchingGIFs(bool value) { m_chat->setIsSearchingGIFs(value); }
    const std::optional<TenorGIF> &currentlySelectedGIF() const { return m_chat->currentlySelectedGIF(); }
    // Passing std::nullopt clears the choice, and QML then reads undefined. The similarly named
    // setCurrentSelectedGIF() takes a plain GIF and therefore cannot express "none".
    void setCurrentlySelectedGIF(const std::optional<TenorGIF> & value) { m_chat->setCurrentlySelectedGIF(value); }
    int unreadMessageCount() const { return m_chat->unreadMessageCount(); }
    void setUnreadMessageCount(int value) { m_chat->setUnreadMessageCount(value); }
    double keyboardHeight() const { return m_session->keyboardHeight(); }
    void setKeyboardHeight(double value) { m_session->setKeyboardHeight(value); }
    bool isUserSpeakingOnMute() const { return m_roster->isUserSpeakingOnMute(); }
    // Whether the user speaks while muted and whether the hint is shown are separate values; the
    // second is showSpeakingOnMuteView.
    void setIsUserSpeakingOnMute(bool value) { m_roster->setIsUserSpeakingOnMute(value); }
    bool isConnectedToNetwork() const { return m_roster->isConnectedToNetwork(); }
    // The connection state is likewise kept apart from showNoInternetView, so code that sets one
    // directly has to consider the other as well.
    void setIsConnectedToNetwork(bool value) { m_roster->setIsConnectedToNetwork(value); }
    const QString &loudestUserUid() const { return m_roster->loudestUserUid(); }
    // This is an identifier, not a participant reference. It keeps nobody alive, so a reader has
    // to look it up in the participant list and cope with finding no match.
    void setLoudestUserUid(const QString & value) { m_roster->setLoudestUserUid(value); }
    bool isReactionsClicked() const { return m_media->isReactionsClicked(); }
    void setIsReactionsClicked(bool value) { m_media->setIsReactionsClicked(value); }
    bool isReactionSend() const { return m_media->isReactionSend(); }
    void setIsReactionSend(bool value) { m_media->setIsReactionSend(value); }
    const CVMeetingUserRef &reactionReceivedUser() const { return m_media->reactionReceivedUser(); }
    // As with the local user, the stored reference is shared, while the QML property exposes the
    // plain pointer behind it.
    void setReactionReceivedUser(const CVMeetingUserRef & value) { m_media->setReactionReceivedUser(value); }
    const std::function<void(bool)> &forceExitPartyCompletion() const { return m_session->forceExitPartyCompletion(); }
    // An empty std::function is a legal value here and throws std::bad_function_call if invoked,
    // so whoever takes the completion from the getter has to test it first.
    void setForceExitPartyCompletion(const std::function<void(bool)> & value) { m_session->setForceExitPartyCompletion(value); }
    const QVariant &outputVolumeObserve() const { return m_media->outputVolumeObserve(); }
    // A QVariant leaves the stored type open, so readers have to check it before converting. The
    // value has a change signal but no Q_PROPERTY.
    void setOutputVolumeObserve(const QVariant & value) { m_media->setOutputVolumeObserve(value); }
    const QString &reactionsbaseurl() const { return m_media->reactionsbaseurl(); }
    void setReactionsbaseurl(const QString & value) { m_media->setReactionsbaseurl(value); }
    int reactionsCount() const { return m_media->reactionsCount(); }
    void setReactionsCount(int value) { m_media->setReactionsCount(value); }
    int selectedReactionType() const { return m_media->selectedReactionType(); }
    // The selected reaction is an integer, whereas the received one is text. No conversion takes
    // place between the two here, so they cannot be compared directly.
    void setSelectedReactionType(int value) { m_media->setSelectedReactionType(value); }
    const QString &receivedReactionType() const { return m_media->receivedReactionType(); }
    void setReceivedReactionType(const QString & value) { m_media->setReceivedReactionType(value); }
    bool hasUserJoinedMeeting() const { return m_session->hasUserJoinedMeeting(); }
    void setHasUserJoinedMeeting(bool value) { m_session->setHasUserJoinedMeeting(value); }
    bool isGifEnabled() const { return m_chat->isGifEnabled(); }
    void setIsGifEnabled(bool value) { m_chat->setIsGifEnabled(value); }
    bool isUserTavuGuest() const { return m_session->isUserTavuGuest(); }
    void setIsUserTavuGuest(bool value) { m_session->setIsUserTavuGuest(value); }
    int guestUserAccessLimit() const { return m_session->guestUserAccessLimit(); }
    // The limit and the count in guestAccessCounts are independent integers. These accessors do
    // not compare them, so setting a lower limit here does not adjust the count.
    void setGuestUserAccessLimit(int value) { m_session->setGuestUserAccessLimit(value); }
    int guestAccessCounts() const { return m_session->guestAccessCounts(); }
    void setGuestAccessCounts(int value) { m_session->setGuestAccessCounts(value); }
    const QString &meetingID() const { return m_session->meetingID(); }
    // When an invitation is shared, KTWatchPartyView reads the ID and the PIN one after the other.
    // Both must belong to the same meeting by then; setMeetingData() passes them together with the
    // owner name in one call.
    void setMeetingID(const QString & value) { m_session->setMeetingID(value); }
    const QString &meetingPIN() const { return m_session->meetingPIN(); }
    void setMeetingPIN(const QString & value) { m_session->setMeetingPIN(value); }
    const QString &partyOwnerName() const { return m_session->partyOwnerName(); }
    void setPartyOwnerName(const QString & value) { m_session->setPartyOwnerName(value); }
    const std::optional<QUrl> &termsConditionURL() const { return m_session->termsConditionURL(); }
    // An absent address is a valid state: KTWatchPartyView still calls the host's terms callback
    // and passes std::nullopt on, so the host must handle it.
    void setTermsConditionURL(const std::optional<QUrl> & value) { m_session->setTermsConditionURL(value); }
    bool mixpanelEventsEnabled() const { return m_session->mixpanelEventsEnabled(); }
    void setMixpanelEventsEnabled(bool value) { m_session->setMixpanelEventsEnabled(value); }
    const QString &nameInputErrorMessage() const { return m_session->nameInputErrorMessage(); }
    // An empty text and a cleared error flag are different things to a reader, so update the
    // message together with isErrorInCurrentUserName.
    void setNameInputErrorMessage(const QString & value) { m_session->setNameInputErrorMessage(value); }
    bool isForcePartyExit() const { return m_session->isForcePartyExit(); }
    void setIsForcePartyExit(bool value) { m_session->setIsForcePartyExit(value); }
    const QString &configLoaderImage() const { return m_session->configLoaderImage(); }
    void setConfigLoaderImage(const QString & value) { m_session->setConfigLoaderImage(value); }
    const PartyStrings &sdkUIStrings() const { return m_session->sdkUIStrings(); }
    // The texts are replaced as one value with a single signal, so a change of one string makes
    // bindings to the whole property evaluate again.
    void setSdkUIStrings(const PartyStrings & value) { m_session->setSdkUIStrings(value); }
    const QStringList &currentUserGuestIDS() const { return m_chat->currentUserGuestIDS(); }
    void setCurrentUserGuestIDS(const QStringList & value) { m_chat->setCurrentUserGuestIDS(value); }
    bool showNoInternetView() const { return m_roster->showNoInternetView(); }
    void setShowNoInternetView(bool value) { m_roster->setShowNoInternetView(value); }
    bool showSpeakingOnMuteView() const { return m_roster->showSpeakingOnMuteView(); }
    // Controls the visibility value; the underlying observation is isUserSpeakingOnMute.
    void setShowSpeakingOnMuteView(bool value) { m_roster->setShowSpeakingOnMuteView(value); }
    bool showActiveSpeaker() const { return m_roster->showActiveSpeaker(); }
    void setShowActiveSpeaker(bool value) { m_roster->setShowActiveSpeaker(value); }
    const QList<TenorGIF> &tenorGifsBackup() const { return m_chat->tenorGifsBackup(); }
    // Has a change signal but no Q_PROPERTY, so the backup list is for C++ code, while QML binds
    // to tenorGIFs and currentSearchedGifs.
    void setTenorGifsBackup(const QList<TenorGIF> & value) { m_chat->setTenorGifsBackup(value); }

    // QML views of the shared participant references and the optional GIF.
    CVMeetingUser *localUserObject() const { return m_roster->localUserObject(); }
    // Gives QML a plain pointer because a property of a shared reference type would not expose the
    // participant's own properties directly. The pointer must not be stored beyond the next change
    // signal.
    CVMeetingUser *reactionReceivedUserObject() const { return m_media->reactionReceivedUserObject(); }
    // Each read builds a new list, so a binding that indexes this property inside a loop pays for
    // the whole list at every step; read it once and keep the result for the loop.
    QList<QObject *> allUsersObjects() const;
    // Wraps the optional because QML has no direct view of std::optional.
    QVariant currentlySelectedGIFVariant() const;

    /// The current meeting client; absent only before start-up finished.
    CVClient *corvaneClient() const { return m_session ? m_session->corvaneClient() : nullptr; }

    // --- state model -------------------------------------------------------------------------
    Q_INVOKABLE void resetData() { m_session->resetData(); }
    Q_INVOKABLE void resetDataAndStartNewParty() { m_session->resetDataAndStartNewParty(); }
    Q_INVOKABLE bool isUserAlreadyInParty() const { return m_session->isUserAlreadyInParty(); }
    Q_INVOKABLE bool shouldShowPartyStartedHeader() const { return m_session->shouldShowPartyStartedHeader(); }
    Q_INVOKABLE QString getCurrentPartyID() const { return m_session->getCurrentPartyID(); }
    Q_INVOKABLE void openNameEditView() { m_session->openNameEditView(); }
    Q_INVOKABLE void openChat() { m_session->openChat(); }
    Q_INVOKABLE void closeChat() { m_session->closeChat(); }
    Q_INVOKABLE void openPartyMenuView() { m_session->openPartyMenuView(); }
    Q_INVOKABLE void closePartyMenuView() { m_session->closePartyMenuView(); }
    Q_INVOKABLE void openLeavePartyConfirmView() { m_session->openLeavePartyConfirmView(); }
    // The argument tells the session which answer closed the dialog, so a plain dismissal has to
    // pass false.
    Q_INVOKABLE void closeLeavePartyConfirmView(bool leavingParty) { m_session->closeLeavePartyConfirmView(leavingParty); }

    // --- what the screens do -------------------------------------------------------------------
    Q_INVOKABLE void startParty() { m_session->startParty(); }
    Q_INVOKABLE void didPressTabBarItem(int id) { m_session->didPressTabBarItem(id); }

    // --- host bridge ---------------------------------------------------------------------------
    void setUserType(const KTPartyUserType &type) { m_session->setUserType(type); }
    // Overload choice needs care: converting an int or a pointer to bool is a standard conversion,
    // which C++ prefers to a user-defined one. A string literal would therefore select this
    // overload and arrive as true.
    void setUserType(bool isGuestUser) { m_session->setUserType(isGuestUser); }
    // All three arguments are text, so swapped values still compile. The order is meeting ID, PIN,
    // owner name.
    Q_INVOKABLE void setMeetingData(const QString &meetingID, const QString &meetingPIN, const QString &ownerName)
    {
        m_session->setMeetingData(meetingID, meetingPIN, ownerName);
    }
    void setcustomParameters(const QVariantMap &params) { m_session->setcustomParameters(params); }
    // The completion is taken by value and moved on, which lets callers pass a temporary without a
    // copy. The default is an empty function, so code that finally runs it must test it first. Its
    // std::function parameter also keeps this method from being useful to QML.
    void forceLeaveCurrentWatchParty(std::function<void(bool)> completion = {})
    {
        m_session->forceLeaveCurrentWatchParty(std::move(completion));
    }
    // The enum type is written with its namespace because moc records parameter types as they are
    // spelled, and QML matches them by that name.
    Q_INVOKABLE void sendShareInvitationNotification(wp::OverlayScreen screen) { m_session->sendShareInvitationNotification(screen); }
    Q_INVOKABLE void openAppSettings() { m_session->openAppSettings(); }

    // --- name rules, create, join and leave ----------------------------------------------------
    Q_INVOKABLE bool validateUserDisplayName() { return m_session->validateUserDisplayName(); }
    // The usual caller is KTWatchPartyView::handleJwtToken(), which passes an empty string if the
    // notification held no usable text. An empty token is therefore an expected input and is not
    // filtered on the way to the session.
    Q_INVOKABLE void createWatchParty(const QString &token) { m_session->createWatchParty(token); }
    Q_INVOKABLE void validateDataAndStartMeetingProcess() { m_session->validateDataAndStartMeetingProcess(); }
    // There is no return value to wait for: the client reports the outcome later through
    // didLocalUserJoinedMeeting() or didLocalUserFailedToJoinMeeting().
    Q_INVOKABLE void joinMeeting() { m_session->joinMeeting(); }
    // The flag separates a forced departure from an ordinary one and is passed on unchanged. A
    // host that needs to know the outcome uses forceLeaveCurrentWatchParty() with a completion
    // instead.
    Q_INVOKABLE void leaveMeeting(bool isForce) { m_session->leaveMeeting(isForce); }
    // Although it carries a participant, this callback goes to the session and not to the roster,
    // because joining is part of the session's state. The session holds the roster and can update
    // it from there.
    void didLocalUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user) override
    {
        m_session->didLocalUserJoinedMeeting(meeting, user);
    }
    // Counterpart of the successful join. The error object is passed on whole, so its translation
    // into partyJoinError is left to the session.
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error) override
    {
        m_session->didLocalUserFailedToJoinMeeting(error);
    }
    // Both arguments are dropped, so the session cannot tell from this call why the user left.
    // Code that needs the reason has to extend the forwarded call.
    void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason) override { m_session->didLocalUserLeftMeeting(); }

    // --- analytics -----------------------------------------------------------------------------
    void sendAnalyticEvent(const QVariantMap &params) { m_session->sendAnalyticEvent(params); }
    // KTWatchPartyView calls this 300 ms after the view appeared, provided a view model is
    // attached by then.
    Q_INVOKABLE void sendPartyPageLoadAnalyticEvent() { m_session->sendPartyPageLoadAnalyticEvent(); }
    Q_INVOKABLE void sendStartPartyButtonClickAnalyticEvent() { m_session->sendStartPartyButtonClickAnalyticEvent(); }
    // The first argument tells creating from joining, and the second is the error text. The method
    // is not invokable from QML, so it has to be called from C++.
    void sendNameValidationErrorAnalyticEvent(bool isCreatingParty, const QString &error)
    {
        m_session->sendNameValidationErrorAnalyticEvent(isCreatingParty, error);
    }
    // This event, the page load and the start button are the analytics calls marked invokable; the
    // other senders in this group can be reached from C++ but not from a screen's script.
    Q_INVOKABLE void sendTermsConditionAnalyticEvent() { m_session->sendTermsConditionAnalyticEvent(); }
    // True means that access was granted. The argument is the answer itself, not whether a prompt
    // was shown.
    void sendMicCameraPermissionAnalyticEvent(bool isAllowed) { m_session->sendMicCameraPermissionAnalyticEvent(isAllowed); }
    void sendFailedToCreatePartyAnalyticEvent() { m_session->sendFailedToCreatePartyAnalyticEvent(); }
    void sendPartyStartLoadTimeAnalyticEvent() { m_session->sendPartyStartLoadTimeAnalyticEvent(); }
    void sendPartyCreatedAndJoinedAnalyticEvent() { m_session->sendPartyCreatedAndJoinedAnalyticEvent(); }
    void sendPartyJoinedAnalyticEvent() { m_session->sendPartyJoinedAnalyticEvent(); }
    void sendPartyRejoinedAnalyticEvent() { m_session->sendPartyRejoinedAnalyticEvent(); }
    void sendPartyExpiredAnalyticEvent() { m_session->sendPartyExpiredAnalyticEvent(); }
    void sendPartyFullErrorAnalyticEvent() { m_session->sendPartyFullErrorAnalyticEvent(); }
    // The flag says that the microphone is on, while the status callbacks report muted. A caller
    // that starts from a callback has to invert it: muted = true becomes
    // sendMicAnalyticEvent(false).
    void sendMicAnalyticEvent(bool isMicOn) { m_session->sendMicAnalyticEvent(isMicOn); }
    // Uses the same positive sense as the microphone event, so a muted camera is reported with
    // false.
    void sendVideoAnalyticEvent(bool isVideoOn) { m_session->sendVideoAnalyticEvent(isVideoOn); }
    void sendChatOpenAnalyticEvent() { m_session->sendChatOpenAnalyticEvent(); }
    // Takes the result of the attempt, so the call belongs after the outcome of sending is known,
    // not before.
    void sendChatMessageSendAnalyticEvent(bool isSuccessfull) { m_session->sendChatMessageSendAnalyticEvent(isSuccessfull); }
    void sendGifMessageAnalyticEvent(bool isSuccess) { m_session->sendGifMessageAnalyticEvent(isSuccess); }
    void sendExitPartyAnalyticEvent() { m_session->sendExitPartyAnalyticEvent(); }

    // --- microphone and camera -----------------------------------------------------------------
    void checkMicCameraPermission(std::function<void(bool)> completion)
    {
        // This check goes through the session, unlike the plain authorization query below, which
        // goes straight to the media class.
        m_session->checkMicCameraPermission(std::move(completion));
    }
    void getAudioVideoAuthorization(std::function<void(bool cameraAuthorized, bool micAuthorized,
                                                       bool cameraPromptAnswered)> completion)
    {
        // A static function is called, so the query does not depend on the state of m_media. The
        // completion receives camera first, then microphone, then whether the camera prompt was
        // answered; all are bool, so a swapped order would compile unnoticed.
        MediaControls::getAudioVideoAuthorization(std::move(completion));
    }
    // No target state is passed, so a caller that needs a definite state must look at
    // isLocalUserMicMuted first.
    Q_INVOKABLE void muteUnmuteLocalMic() { m_media->muteUnmuteLocalMic(); }
    Q_INVOKABLE void muteUnmuteLocalVideo() { m_media->muteUnmuteLocalVideo(); }
    Q_INVOKABLE void switchCamera() { m_media->switchCamera(); }

    // --- roster and in-call events -------------------------------------------------------------
    void didRemoteUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user) override
    {
        // Unlike the other remote-user callbacks below, this one hands the participant on as well
        // as the meeting.
        m_roster->didRemoteUserJoinedMeeting(meeting, user);
    }
    void didRemoteUserLeftMeeting(const CVMeeting &meeting, const CVMeetingUserRef &, CVUserLeftReason) override
    {
        // The departed user and the reason are dropped; the roster receives just the meeting and
        // has to work from the participants found there.
        m_roster->didRemoteUserLeftMeeting(meeting);
    }
    void didRemoteUserMicStatusUpdated(const CVMeeting &meeting, const CVMeetingUserRef &, bool) override
    {
        // Which user changed and the new value are not passed on. Microphone, camera and refresh
        // callbacks all lead to didParticipantStatusUpdated(), which is given the meeting as its
        // single source.
        m_roster->didParticipantStatusUpdated(meeting);
    }
    void didRemoteUserVideoStatusUpdated(const CVMeeting &meeting, const CVMeetingUserRef &, bool) override
    {
        m_roster->didParticipantStatusUpdated(meeting);
    }
    void didLocalUserMicStatusUpdated(const CVMeeting &meeting, bool muted) override
    {
        // Local microphone and camera changes go to the session, not to the roster like those of
        // remote users. The session holds both the roster and the media controls, so it can bring
        // the two in line.
        m_session->didLocalUserMicStatusUpdated(meeting, muted);
    }
    void didLocalUserVideoStatusUpdated(const CVMeeting &meeting, bool muted) override
    {
        // The new muted value is kept here, in contrast to the remote camera callback, because
        // this call concerns one known user.
        m_session->didLocalUserVideoStatusUpdated(meeting, muted);
    }
    void didLoudestSpeakerUpdated(const CVMeeting &meeting, const CVMeetingUserRef &) override
    {
        // The reported speaker is dropped, so the roster has to derive loudestUserUid from the
        // meeting itself.
        m_roster->didLoudestSpeakerUpdated(meeting);
    }
    void didLocalSpeakerVolumeChanges(const CVMeeting &meeting, int volume, bool) override
    {
        // The volume is passed as the integer that the client reports, and the trailing flag is
        // dropped. It must not be mixed with the float levels of the volume operations below.
        m_roster->didLocalSpeakerVolumeChanges(meeting, volume);
    }
    void didMeetingDataRefreshed(const CVMeeting &meeting, CVMeetingRefreshReason) override
    {
        // Every refresh is treated like a participant status change, whatever its reason, since
        // the reason is not forwarded.
        m_roster->didParticipantStatusUpdated(meeting);
    }
    void didNetworkConnectedStateUpdated(const CVMeeting &, bool connected) override
    {
        // Only the connection flag matters to the roster here, so this path works without looking
        // at the meeting.
        m_roster->didNetworkConnectedStateUpdated(connected);
    }

    // --- volume --------------------------------------------------------------------------------
    Q_INVOKABLE void setPartyVolumeLevel(float newLevel) { m_media->setPartyVolumeLevel(newLevel); }
    /// Slider report: `replacedLevel` is the level its write replaced, i.e. the one in force before the move.
    Q_INVOKABLE void setPartyVolumeLevel(float newLevel, float replacedLevel)
    {
        // When a slider goes from 0.4 to 0.7, its own write may already have stored 0.7. The call
        // is then setPartyVolumeLevel(0.7, 0.4), which keeps 0.4 available as the earlier level;
        // the one-argument overload has no way to convey it.
        m_media->setPartyVolumeLevel(newLevel, replacedLevel);
    }
    // The level must remain a float on its way into a changeMediaPlayerVolume notification,
    // because KTWatchPartyView ignores a "newLevel" stored as a double. QML numbers are doubles
    // and are converted by this signature.
    Q_INVOKABLE void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent)
    {
        m_media->sendMediaPlayerVolumeNotification(newLevel, sendEvent);
    }
    // The third argument has the same meaning as in the party volume overload: going from 0.8 to
    // 0.2, replacedLevel is 0.8. Separate overloads let a caller without an earlier level leave it
    // out instead of inventing one.
    Q_INVOKABLE void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent, float replacedLevel)
    {
        m_media->sendMediaPlayerVolumeNotification(newLevel, sendEvent, replacedLevel);
    }

    // --- reactions -----------------------------------------------------------------------------
    Q_INVOKABLE void sendReaction(int type) { m_media->sendReaction(type); }
    void setReactionState(bool state) { m_media->setReactionState(state); }
    // The meeting is dropped, and the sender is kept together with the reaction text. This is the
    // receiving side; sendReaction() takes an integer instead.
    void didRecieveReaction(const CVMeeting &, const CVMeetingUserRef &user, const QString &reactionsType) override
    {
        m_media->didRecieveReaction(user, reactionsType);
    }

    // --- chat ----------------------------------------------------------------------------------
    Q_INVOKABLE void getChatMessages() { m_chat->getChatMessages(); }
    Q_INVOKABLE void sendChatMessage(const QString &text) { m_chat->sendChatMessage(text); }
    Q_INVOKABLE void sendChatTextMessage(const QString &text) { m_chat->sendChatTextMessage(text); }
    // The GIF is an explicit argument, so the message does not depend on currentlySelectedGIF at
    // the time of the call. The caption comes first.
    void sendGIFMessage(const QString &caption, const TenorGIF &gif) { m_chat->sendGIFMessage(caption, gif); }
    // The only client callback routed to the chat part; the others end in the session, the roster
    // or the media controls.
    void didRecieveNewChatMessage(const CVChatMessage &message) override { m_chat->didRecieveNewChatMessage(message); }

    // --- GIFs ----------------------------------------------------------------------------------
    Q_INVOKABLE void getPartyGIFs() { m_chat->getPartyGIFs(); }
    // Returns nothing; screens follow a search through isSearchingGIFs and currentSearchedGifs
    // rather than through a result of this call.
    Q_INVOKABLE void searchGIFs(const QString &query) { m_chat->searchGIFs(query); }
    // The second argument lets the caller say whether the choice may also change the GIF's
    // position. Clearing the choice goes through setCurrentlySelectedGIF() with std::nullopt.
    void setCurrentSelectedGIF(const TenorGIF &gif, bool rearrangePosition)
    {
        m_chat->setCurrentSelectedGIF(gif, rearrangePosition);
    }
    Q_INVOKABLE void resetTenorGIFsData() { m_chat->resetTenorGIFsData(); }

signals:
    /// Announces a coming change of any observable property, before the new value is stored.
    void objectWillChange();
    // The change signals carry no value, so a listener calls the getter to learn the new one.
    // Keeping them free of parameters is also required by the signature of forward().
    void screenSizeChanged();
    void currentScreenChanged();
    void joiningCaseChanged();
    void partyJoinErrorChanged();
    void currentOverlayScreenChanged();
    void currentUserNameChanged();
    void isErrorInCurrentUserNameChanged();
    void isLocalUserMicMutedChanged();
    void isLocalUserVideoMutedChanged();
    void localUserChanged();
    // Announces the list as a whole without saying who joined or left; a listener that needs the
    // difference has to compare with its own earlier copy.
    void allUsersChanged();
    void chatMessagesChanged();
    void isWaitingForJWTTokenChanged();
    void currentMediaPlayerVolumeChanged();
    void currentPartyVolumeChanged();
    void tenorGIFsChanged();
    void currentSearchedGifsChanged();
    void isSearchingGIFsChanged();
    // Also covers the change to no selection, so handlers have to expect undefined from the QML
    // property.
    void currentlySelectedGIFChanged();
    void unreadMessageCountChanged();
    void keyboardHeightChanged();
    void isUserSpeakingOnMuteChanged();
    void isConnectedToNetworkChanged();
    void loudestUserUidChanged();
    void isReactionsClickedChanged();
    void isReactionSendChanged();
    void reactionReceivedUserChanged();
    // Together with the signals for outputVolumeObserve, termsConditionURL and tenorGifsBackup,
    // this one has no Q_PROPERTY and serves listeners that use the C++ getters.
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
    // Source is deduced from both the object and the signal, and the two must agree. A signal
    // inherited from a base class has the base in its type and would not compile here, which is
    // why objectWillChange is connected separately in the constructor.
    template <typename Source>
    void forward(Source *source, void (Source::*from)(), void (KTWatchPartyViewModel::*to)())
    {
        // Connects signal to signal, with no slot in between. Within one thread the relay runs
        // directly, before the emitting part continues, so the order of announcement, store and
        // change signal is the same for listeners of the view model.
        connect(source, from, this, to);
    }

    // Members are initialized in the order declared here, whatever order the constructor lists.
    // The session must stay last because its constructor is given the other three pointers.
    PartyRoster *m_roster = nullptr;
    PartyChat *m_chat = nullptr;
    MediaControls *m_media = nullptr;
    // The way to the meeting client leads through this pointer: corvaneClient() asks the session
    // on each call, so no second copy of the client pointer has to be kept up to date here.
    PartySession *m_session = nullptr;
};

} // namespace wp
