#pragma once

#include "chat/party_chat.h"
#include "media/media_controls.h"
#include "media/party_roster.h"
#include "meeting/cv_client.h"
#include "session/configuration.h"
#include "session/party_enums.h"
#include "session/party_keyboard.h"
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

/// The whole state of a watch party and every party operation, as the host sees it. The host creates one,
/// keeps it, and hands it to the root view. Seven objects own the state and the rules, each reachable as a
/// constant property:
///   session       screens, overlays, name, create, join and leave, host settings
///   configuration the configuration as announced: texts, terms page, guest limit
///   keyboard      the on-screen keyboard's height over the root view
///   roster        participants (a list model), loudest speaker, speaking-on-mute hint, network
///   chat          messages (a list model), unread count, GIF lists (list models) and the chosen GIF
///   media         microphone, camera, volumes, reactions, the live screen's bottom bar
///   playback      the host's player kept with the party's (reports in, requests out, the party's clock)
/// Beside them, analytics reports the events of the table (analyticEventTable()) and the host bridge carries
/// every request to the host. Each of them listens to the meeting client's events it owns, and the
/// configuration announces to each the part it takes. Screens bind to those objects; this class
/// keeps the names of the state model for the host and the rules, every getter, setter and operation in one
/// line to the object that owns it. Every observable assignment emits objectWillChange() before the store and
/// the owner's xChanged() after it, also for equal values; plain properties only emit xChanged().
class KTWatchPartyViewModel : public QObject
{
    Q_OBJECT
    /// The party's flow: screens, overlays, name, create, join and leave, host settings.
    Q_PROPERTY(wp::PartySession *session READ session CONSTANT)
    /// The configuration as announced: the texts, the terms page, the guest limit.
    Q_PROPERTY(wp::PartyConfigurationState *configuration READ configuration CONSTANT)
    /// The on-screen keyboard: how much of the root view it covers.
    Q_PROPERTY(wp::PartyKeyboard *keyboard READ keyboard CONSTANT)
    /// Who is in the party: participants (a list model), loudest speaker, speaking-on-mute hint, network.
    Q_PROPERTY(wp::PartyRoster *roster READ roster CONSTANT)
    /// The chat: messages (a list model), unread count, GIF lists and the chosen GIF.
    Q_PROPERTY(wp::PartyChat *chat READ chat CONSTANT)
    /// The local user's controls: microphone, camera, volumes, reactions, the programme's sound.
    Q_PROPERTY(wp::MediaControls *media READ media CONSTANT)
    /// The host's player in the party: its reports, the requests to follow the party.
    Q_PROPERTY(wp::PartyPlayback *playback READ playback CONSTANT)

public:
    /// Reads the saved name and guest count and creates a meeting client that fetches the configuration;
    /// currentScreen() stays `configLoading` until the configuration arrives.
    explicit KTWatchPartyViewModel(QObject *parent = nullptr);
    ~KTWatchPartyViewModel() override;

    /// The party's flow: screens, overlays, name, create, join and leave, host settings.
    PartySession *session() const { return m_session; }
    /// The configuration as announced: the texts, the terms page, the guest limit; the other concerns
    /// take their part of each one announced.
    PartyConfigurationState *configuration() const { return m_configuration; }
    /// The on-screen keyboard: how much of the root view it covers.
    PartyKeyboard *keyboard() const { return m_keyboard; }
    /// The analytics events: built from their table, handed to the host while analytics is on.
    PartyAnalytics *analytics() const { return m_analytics; }
    /// Every request to the host, posted as the host's notifications.
    PartyHostBridge *hostBridge() const { return m_hostBridge; }
    /// Who is in the party: participants (a list model), loudest speaker, speaking-on-mute hint, network.
    PartyRoster *roster() const { return m_roster; }
    /// The chat: messages (a list model), unread count, GIF lists and the chosen GIF.
    PartyChat *chat() const { return m_chat; }
    /// The local user's controls: microphone, camera, volumes, reactions.
    MediaControls *media() const { return m_media; }
    /// The host's player in the party: its reports, the requests to follow the party.
    PartyPlayback *playback() const { return m_playback; }
    /// Where the host's player writes its programme's sound while the party takes it (media's).
    ProgrammeSound *programmeSound() const { return m_media->programmeSound(); }

    // Properties, each with its owner's getter and setter.
    /// Size of the root view; stands in for the screen (keyboard height, video grid). The root view sets it.
    ///@{
    QSizeF screenSize() const { return m_session->screenSize(); }
    void setScreenSize(QSizeF value) { m_session->setScreenSize(value); }
    ///@}
    /// The main screen the panel shows.
    ///@{
    const PartyCurrentScreen &currentScreen() const { return m_session->currentScreen(); }
    void setCurrentScreen(const PartyCurrentScreen & value) { m_session->setCurrentScreen(value); }
    ///@}
    /// How the user enters a party: starting one, through an invitation, or again after leaving one.
    ///@{
    const PartyJoinCase &joiningCase() const { return m_session->joiningCase(); }
    void setJoiningCase(const PartyJoinCase & value) { m_session->setJoiningCase(value); }
    ///@}
    /// Why the last create or join failed; `noError` otherwise.
    ///@{
    const PartyJoinError &partyJoinError() const { return m_session->partyJoinError(); }
    void setPartyJoinError(const PartyJoinError & value) { m_session->setPartyJoinError(value); }
    ///@}
    /// What is shown above the main screen, or `none`.
    ///@{
    const OverlayScreen &currentOverlayScreen() const { return m_session->currentOverlayScreen(); }
    void setCurrentOverlayScreen(const OverlayScreen & value) { m_session->setCurrentOverlayScreen(value); }
    ///@}
    /// The name the user appears under: typed, saved from the last party, or the host's for a logged-in user.
    ///@{
    const QString &currentUserName() const { return m_session->currentUserName(); }
    void setCurrentUserName(const QString & value) { m_session->setCurrentUserName(value); }
    ///@}
    /// The name broke a rule at the last check (see nameInputErrorMessage()).
    ///@{
    bool isErrorInCurrentUserName() const { return m_session->isErrorInCurrentUserName(); }
    void setIsErrorInCurrentUserName(bool value) { m_session->setIsErrorInCurrentUserName(value); }
    ///@}
    /// The local microphone is off; follows the meeting client's status events.
    ///@{
    bool isLocalUserMicMuted() const { return m_media->isLocalUserMicMuted(); }
    void setIsLocalUserMicMuted(bool value) { m_media->setIsLocalUserMicMuted(value); }
    ///@}
    /// The local camera is off; follows the meeting client's status events.
    ///@{
    bool isLocalUserVideoMuted() const { return m_media->isLocalUserVideoMuted(); }
    void setIsLocalUserVideoMuted(bool value) { m_media->setIsLocalUserVideoMuted(value); }
    ///@}
    /// The local participant; an empty placeholder before the first join.
    ///@{
    const CVMeetingUserRef &localUser() const { return m_roster->localUser(); }
    void setLocalUser(const CVMeetingUserRef & value) { m_roster->setLocalUser(value); }
    ///@}
    /// Everybody in the party, the local user included, in the meeting client's order.
    ///@{
    const QList<CVMeetingUserRef> &allUsers() const { return m_roster->allUsers(); }
    void setAllUsers(const QList<CVMeetingUserRef> & value) { m_roster->setAllUsers(value); }
    ///@}
    /// The chat's entries (the rows of chat()->messages()).
    ///@{
    const QList<WatchPartyChatMessage> &chatMessages() const { return m_chat->chatMessages(); }
    void setChatMessages(const QList<WatchPartyChatMessage> & value) { m_chat->setChatMessages(value); }
    ///@}
    /// Reserved: the module never sets it (false).
    ///@{
    bool isWaitingForJWTToken() const { return m_session->isWaitingForJWTToken(); }
    void setIsWaitingForJWTToken(bool value) { m_session->setIsWaitingForJWTToken(value); }
    ///@}
    /// The media-player slider's level, 0 to 1 (1 before and after a party).
    ///@{
    float currentMediaPlayerVolume() const { return m_media->currentMediaPlayerVolume(); }
    void setCurrentMediaPlayerVolume(float value) { m_media->setCurrentMediaPlayerVolume(value); }
    ///@}
    /// The party-volume slider's level, 0 to 1 (0.25 before and after a party).
    ///@{
    float currentPartyVolume() const { return m_media->currentPartyVolume(); }
    void setCurrentPartyVolume(float value) { m_media->setCurrentPartyVolume(value); }
    ///@}
    /// The GIF picker's list (the rows of chat()->gifs()).
    ///@{
    const QList<TenorGIF> &tenorGIFs() const { return m_chat->tenorGIFs(); }
    void setTenorGIFs(const QList<TenorGIF> & value) { m_chat->setTenorGIFs(value); }
    ///@}
    /// The results of the last GIF search (the rows of chat()->searchedGifs()).
    ///@{
    const QList<TenorGIF> &currentSearchedGifs() const { return m_chat->currentSearchedGifs(); }
    void setCurrentSearchedGifs(const QList<TenorGIF> & value) { m_chat->setCurrentSearchedGifs(value); }
    ///@}
    /// A GIF search is under way.
    ///@{
    bool isSearchingGIFs() const { return m_chat->isSearchingGIFs(); }
    void setIsSearchingGIFs(bool value) { m_chat->setIsSearchingGIFs(value); }
    ///@}
    /// The GIF chosen for the next message, if any.
    ///@{
    const std::optional<TenorGIF> &currentlySelectedGIF() const { return m_chat->currentlySelectedGIF(); }
    void setCurrentlySelectedGIF(const std::optional<TenorGIF> & value) { m_chat->setCurrentlySelectedGIF(value); }
    ///@}
    /// Messages that arrived while the chat was not shown.
    ///@{
    int unreadMessageCount() const { return m_chat->unreadMessageCount(); }
    void setUnreadMessageCount(int value) { m_chat->setUnreadMessageCount(value); }
    ///@}
    /// Height of the on-screen keyboard over the root view; 0 while it is hidden.
    ///@{
    double keyboardHeight() const { return m_keyboard->keyboardHeight(); }
    void setKeyboardHeight(double value) { m_keyboard->setKeyboardHeight(value); }
    ///@}
    /// The user seems to speak with the microphone off: the hint shows.
    ///@{
    bool isUserSpeakingOnMute() const { return m_roster->isUserSpeakingOnMute(); }
    void setIsUserSpeakingOnMute(bool value) { m_roster->setIsUserSpeakingOnMute(value); }
    ///@}
    /// The meeting's connection is up (followed only while showNoInternetView() is on).
    ///@{
    bool isConnectedToNetwork() const { return m_roster->isConnectedToNetwork(); }
    void setIsConnectedToNetwork(bool value) { m_roster->setIsConnectedToNetwork(value); }
    ///@}
    /// The id of the loudest speaker; empty for nobody.
    ///@{
    const QString &loudestUserUid() const { return m_roster->loudestUserUid(); }
    void setLoudestUserUid(const QString & value) { m_roster->setLoudestUserUid(value); }
    ///@}
    /// The reaction picker is open.
    ///@{
    bool isReactionsClicked() const { return m_media->isReactionsClicked(); }
    void setIsReactionsClicked(bool value) { m_media->setIsReactionsClicked(value); }
    ///@}
    /// The user's own reaction is shown (for 1.5 s after sendReaction()).
    ///@{
    bool isReactionSend() const { return m_media->isReactionSend(); }
    void setIsReactionSend(bool value) { m_media->setIsReactionSend(value); }
    ///@}
    /// Who sent the received reaction being shown (for 2 s); null while none is.
    ///@{
    const CVMeetingUserRef &reactionReceivedUser() const { return m_media->reactionReceivedUser(); }
    void setReactionReceivedUser(const CVMeetingUserRef & value) { m_media->setReactionReceivedUser(value); }
    ///@}
    /// The completion given to forceLeaveCurrentWatchParty(), called with true when the leave is reported.
    ///@{
    const std::function<void(bool)> &forceExitPartyCompletion() const { return m_session->forceExitPartyCompletion(); }
    void setForceExitPartyCompletion(const std::function<void(bool)> & value) { m_session->setForceExitPartyCompletion(value); }
    ///@}
    /// Reserved: the module neither sets nor reads it.
    ///@{
    const QVariant &outputVolumeObserve() const { return m_media->outputVolumeObserve(); }
    void setOutputVolumeObserve(const QVariant & value) { m_media->setOutputVolumeObserve(value); }
    ///@}
    /// Where the reaction animations are fetched from (configuration).
    ///@{
    const QString &reactionsbaseurl() const { return m_media->reactionsbaseurl(); }
    void setReactionsbaseurl(const QString & value) { m_media->setReactionsbaseurl(value); }
    ///@}
    /// How many reactions the picker offers (configuration).
    ///@{
    int reactionsCount() const { return m_media->reactionsCount(); }
    void setReactionsCount(int value) { m_media->setReactionsCount(value); }
    ///@}
    /// The number of the user's own reaction being shown; -1 for none.
    ///@{
    int selectedReactionType() const { return m_media->selectedReactionType(); }
    void setSelectedReactionType(int value) { m_media->setSelectedReactionType(value); }
    ///@}
    /// The received reaction being shown, as its sender's text; empty for none.
    ///@{
    const QString &receivedReactionType() const { return m_media->receivedReactionType(); }
    void setReceivedReactionType(const QString & value) { m_media->setReceivedReactionType(value); }
    ///@}
    /// The user has been in a party since this view model was created.
    ///@{
    bool hasUserJoinedMeeting() const { return m_session->hasUserJoinedMeeting(); }
    void setHasUserJoinedMeeting(bool value) { m_session->setHasUserJoinedMeeting(value); }
    ///@}
    /// GIF messages are offered (configuration).
    ///@{
    bool isGifEnabled() const { return m_chat->isGifEnabled(); }
    void setIsGifEnabled(bool value) { m_chat->setIsGifEnabled(value); }
    ///@}
    /// The user is a guest of the host: not logged in (see setUserType()).
    ///@{
    bool isUserTavuGuest() const { return m_session->isUserTavuGuest(); }
    void setIsUserTavuGuest(bool value) { m_session->setIsUserTavuGuest(value); }
    ///@}
    /// Parties a guest may join before a start asks the host for a login (configuration, default 4).
    ///@{
    int guestUserAccessLimit() const { return m_configuration->guestUserAccessLimit(); }
    void setGuestUserAccessLimit(int value) { m_configuration->setGuestUserAccessLimit(value); }
    ///@}
    /// Parties joined as a guest so far; kept across runs.
    ///@{
    int guestAccessCounts() const { return m_session->guestAccessCounts(); }
    void setGuestAccessCounts(int value) { m_session->setGuestAccessCounts(value); }
    ///@}
    /// The party identifier: from the invitation, or of the party just created; empty after a reset.
    ///@{
    const QString &meetingID() const { return m_session->meetingID(); }
    void setMeetingID(const QString & value) { m_session->setMeetingID(value); }
    ///@}
    /// The party's PIN: from the invitation, or of the party just created.
    ///@{
    const QString &meetingPIN() const { return m_session->meetingPIN(); }
    void setMeetingPIN(const QString & value) { m_session->setMeetingPIN(value); }
    ///@}
    /// The name of whoever sent the invitation; empty when the user starts the party.
    ///@{
    const QString &partyOwnerName() const { return m_session->partyOwnerName(); }
    void setPartyOwnerName(const QString & value) { m_session->setPartyOwnerName(value); }
    ///@}
    /// The terms page from the configuration, if it names one.
    ///@{
    const std::optional<QUrl> &termsConditionURL() const { return m_configuration->termsConditionURL(); }
    void setTermsConditionURL(const std::optional<QUrl> & value) { m_configuration->setTermsConditionURL(value); }
    ///@}
    /// Analytics events go to the host (configuration).
    ///@{
    bool mixpanelEventsEnabled() const { return m_analytics->mixpanelEventsEnabled(); }
    void setMixpanelEventsEnabled(bool value) { m_analytics->setMixpanelEventsEnabled(value); }
    ///@}
    /// The text for the rule the name broke; empty while the name passes.
    ///@{
    const QString &nameInputErrorMessage() const { return m_session->nameInputErrorMessage(); }
    void setNameInputErrorMessage(const QString & value) { m_session->setNameInputErrorMessage(value); }
    ///@}
    /// A leave asked for by forceLeaveCurrentWatchParty() is under way.
    ///@{
    bool isForcePartyExit() const { return m_session->isForcePartyExit(); }
    void setIsForcePartyExit(bool value) { m_session->setIsForcePartyExit(value); }
    ///@}
    /// Reserved: the module never sets it (empty).
    ///@{
    const QString &configLoaderImage() const { return m_configuration->configLoaderImage(); }
    void setConfigLoaderImage(const QString & value) { m_configuration->setConfigLoaderImage(value); }
    ///@}
    /// The user-visible texts: built in, or from the configuration.
    ///@{
    const PartyStrings &sdkUIStrings() const { return m_configuration->sdkUIStrings(); }
    void setSdkUIStrings(const PartyStrings & value) { m_configuration->setSdkUIStrings(value); }
    ///@}
    /// Every guest id the local user has had (one per party joined), by which the chat tells the user's own lines.
    ///@{
    const QStringList &currentUserGuestIDS() const { return m_chat->currentUserGuestIDS(); }
    void setCurrentUserGuestIDS(const QStringList & value) { m_chat->setCurrentUserGuestIDS(value); }
    ///@}
    /// Configuration switch: a lost connection is shown.
    ///@{
    bool showNoInternetView() const { return m_roster->showNoInternetView(); }
    void setShowNoInternetView(bool value) { m_roster->setShowNoInternetView(value); }
    ///@}
    /// Configuration switch: speaking with the microphone off raises a hint.
    ///@{
    bool showSpeakingOnMuteView() const { return m_roster->showSpeakingOnMuteView(); }
    void setShowSpeakingOnMuteView(bool value) { m_roster->setShowSpeakingOnMuteView(value); }
    ///@}
    /// Reserved: the module never sets it (false).
    ///@{
    bool showActiveSpeaker() const { return m_roster->showActiveSpeaker(); }
    void setShowActiveSpeaker(bool value) { m_roster->setShowActiveSpeaker(value); }
    ///@}
    /// The picker's list as last fetched; the picker returns to it when a chosen GIF is dropped or sent.
    ///@{
    const QList<TenorGIF> &tenorGifsBackup() const { return m_chat->tenorGifsBackup(); }
    void setTenorGifsBackup(const QList<TenorGIF> & value) { m_chat->setTenorGifsBackup(value); }
    ///@}

    /// The current meeting client; absent only before start-up finished.
    CVClient *corvaneClient() const { return m_session ? m_session->corvaneClient() : nullptr; }

    // --- state model -------------------------------------------------------------------------
    /// Back to a fresh start: no chat, participants or invitation, no error, overlay or mute.
    void resetData() { m_session->resetData(); }
    /// resetData(), then a new party is started (guest limit, camera and microphone, token request).
    void resetDataAndStartNewParty() { m_session->resetDataAndStartNewParty(); }
    /// The user is joining or in a party (the joining or live screen).
    Q_INVOKABLE bool isUserAlreadyInParty() const { return m_session->isUserAlreadyInParty(); }
    /// The party is the user's own: started now, or rejoined after leaving it.
    bool shouldShowPartyStartedHeader() const { return m_session->shouldShowPartyStartedHeader(); }
    /// The identifier of the party being joined, in progress or just left (meetingID()).
    Q_INVOKABLE QString getCurrentPartyID() const { return m_session->getCurrentPartyID(); }
    /// Opens the name editor (reported to analytics).
    void openNameEditView() { m_session->openNameEditView(); }
    /// Opens the chat and loads its history (reported to analytics).
    void openChat() { m_session->openChat(); }
    /// Closes the chat.
    void closeChat() { m_session->closeChat(); }
    /// Opens the party menu (reported to analytics).
    void openPartyMenuView() { m_session->openPartyMenuView(); }
    /// Closes the party menu.
    void closePartyMenuView() { m_session->closePartyMenuView(); }
    /// Asks the user whether to leave the party.
    void openLeavePartyConfirmView() { m_session->openLeavePartyConfirmView(); }
    /// Closes that question; with `leavingParty` the leaving overlay shows instead.
    void closeLeavePartyConfirmView(bool leavingParty) { m_session->closeLeavePartyConfirmView(leavingParty); }

    // --- what the screens do -------------------------------------------------------------------
    /// The home screen's start button: checks the name, reports the press, then starts or joins.
    void startParty() { m_session->startParty(); }
    /// The live screen's bottom bar: dispatches a button by its id (unknown ids do nothing).
    void didPressTabBarItem(int id) { m_session->didPressTabBarItem(id); }

    // --- host bridge ---------------------------------------------------------------------------
    /// Who the user is for the host: a logged-in user takes the host's name, a guest the name saved from the last
    /// party.
    void setUserType(const KTPartyUserType &type) { m_session->setUserType(type); }
    /// Only marks the user as a guest or not; the name stays.
    void setUserType(bool isGuestUser) { m_session->setUserType(isGuestUser); }
    /// The invitation the user came through; with a party identifier the home screen offers to join `ownerName`'s
    /// party.
    Q_INVOKABLE void setMeetingData(const QString &meetingID, const QString &meetingPIN, const QString &ownerName)
    {
        m_session->setMeetingData(meetingID, meetingPIN, ownerName);
    }
    /// Adds meeting-client and GIF-search settings, kept for the view model's life and handed, in order, to every
    /// meeting client it creates.
    void setcustomParameters(const QVariantMap &params) { m_session->setcustomParameters(params); }
    /// Leaves the party from outside, without the leave event, and resets; `completion` gets true once the meeting
    /// client reports the leave.
    void forceLeaveCurrentWatchParty(std::function<void(bool)> completion = {})
    {
        m_session->forceLeaveCurrentWatchParty(std::move(completion));
    }
    /// Asks the host to share the invitation; `screen` (partyMenu, chat, or another for the video) says where, for
    /// analytics.
    void sendShareInvitationNotification(wp::OverlayScreen screen) { m_session->sendShareInvitationNotification(screen); }
    /// Would open the platform's settings page for this application; desktop systems have none, so it is only logged.
    void openAppSettings() { m_session->openAppSettings(); }

    // --- name rules, create, join and leave ----------------------------------------------------
    /// Checks currentUserName() against the name rules, sets the error flag and message, and returns whether it passed.
    bool validateUserDisplayName() { return m_session->validateUserDisplayName(); }
    /// The host's answer to the token request: creates the party at the party service and joins it (an empty token
    /// fails).
    Q_INVOKABLE void createWatchParty(const QString &token) { m_session->createWatchParty(token); }
    /// Starts or joins after the checks: guest limit (else a login request to the host), camera and microphone access,
    /// then a token request or the join.
    void validateDataAndStartMeetingProcess() { m_session->validateDataAndStartMeetingProcess(); }
    /// Joins meetingID() with meetingPIN() under currentUserName(), through a new meeting client.
    void joinMeeting() { m_session->joinMeeting(); }
    /// Leaves the party; `isForce` leaves out the leave event for analytics.
    void leaveMeeting(bool isForce) { m_session->leaveMeeting(isForce); }

    // --- analytics -----------------------------------------------------------------------------
    /// Hands one event dictionary (see buildAnalyticEvent()) to the host, while analytics is on
    /// (mixpanelEventsEnabled()).
    void sendAnalyticEvent(const QVariantMap &params) { m_analytics->sendAnalyticEvent(params); }
    /// Reports that the panel was shown; outside a party only.
    void sendPartyPageLoadAnalyticEvent() { m_analytics->sendPartyPageLoadAnalyticEvent(); }

    // --- microphone and camera -----------------------------------------------------------------
    /// Shows the access overlay and asks for the camera, then the microphone; `completion` gets whether both are
    /// authorised.
    void checkMicCameraPermission(std::function<void(bool)> completion)
    {
        m_session->checkMicCameraPermission(std::move(completion));
    }
    /// Asks for the camera, then the microphone; `cameraPromptAnswered` tells whether the user was asked about the
    /// camera during this call.
    void getAudioVideoAuthorization(std::function<void(bool cameraAuthorized, bool micAuthorized,
                                                       bool cameraPromptAnswered)> completion)
    {
        MediaControls::getAudioVideoAuthorization(std::move(completion));
    }
    /// Turns the microphone off or on; the flag follows the meeting client's answer.
    void muteUnmuteLocalMic() { m_media->muteUnmuteLocalMic(); }
    /// Turns the camera off or on; the flag follows the meeting client's answer.
    void muteUnmuteLocalVideo() { m_media->muteUnmuteLocalVideo(); }
    /// Changes to the other camera.
    void switchCamera() { m_media->switchCamera(); }

    // --- roster and in-call events -------------------------------------------------------------

    // --- volume --------------------------------------------------------------------------------
    /// Applies the party volume to the meeting client and reports the move; the slider stores the level, not this call.
    void setPartyVolumeLevel(float newLevel) { m_media->setPartyVolumeLevel(newLevel); }
    /// Slider report: `replacedLevel` is the level its write replaced, i.e. the one in force before the move.
    void setPartyVolumeLevel(float newLevel, float replacedLevel)
    {
        m_media->setPartyVolumeLevel(newLevel, replacedLevel);
    }
    /// Asks the host to play at `newLevel`; with `sendEvent` the move is reported too, measured against
    /// `replacedLevel` (default: the current level).
    ///@{
    void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent)
    {
        m_media->sendMediaPlayerVolumeNotification(newLevel, sendEvent);
    }
    void sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent, float replacedLevel)
    {
        m_media->sendMediaPlayerVolumeNotification(newLevel, sendEvent, replacedLevel);
    }
    ///@}

    // --- reactions -----------------------------------------------------------------------------
    /// Sends reaction number `type` and shows it on the user's tile for 1.5 s; closes the picker.
    void sendReaction(int type) { m_media->sendReaction(type); }
    /// Shows or hides the user's own reaction (isReactionSend()).
    void setReactionState(bool state) { m_media->setReactionState(state); }

    // --- the host's player ----------------------------------------------------------------------
    /// The host's player now (programme, position in milliseconds, playing or paused, rate), reported
    /// whenever a user changes it or it stalls (`cause`); requests come back as "kt_wp_party_player_sync_request".
    void reportPlayerState(const QString &programmeId, qint64 positionMs, bool isPlaying, double rate,
                           PlayerReportCause cause)
    {
        m_playback->reportPlayerState(programmeId, positionMs, isPlaying, rate, cause);
    }

    // --- chat ----------------------------------------------------------------------------------
    /// Loads the chat history; a non-empty one replaces the list.
    void getChatMessages() { m_chat->getChatMessages(); }
    /// The send button: the chosen GIF with `text` as its caption, or else `text` alone.
    void sendChatMessage(const QString &text) { m_chat->sendChatMessage(text); }
    /// Sends `text` as a message; a blank text is not sent.
    void sendChatTextMessage(const QString &text) { m_chat->sendChatTextMessage(text); }
    /// Sends `gif` with `caption`.
    void sendGIFMessage(const QString &caption, const TenorGIF &gif) { m_chat->sendGIFMessage(caption, gif); }

    // --- GIFs ----------------------------------------------------------------------------------
    /// Fetches the picker's GIF list.
    void getPartyGIFs() { m_chat->getPartyGIFs(); }
    /// Searches GIFs; each answer replaces currentSearchedGifs() as it arrives.
    void searchGIFs(const QString &query) { m_chat->searchGIFs(query); }
    /// Chooses `gif` for the next message; `rearrangePosition` also puts it first in the picker.
    void setCurrentSelectedGIF(const TenorGIF &gif, bool rearrangePosition)
    {
        m_chat->setCurrentSelectedGIF(gif, rearrangePosition);
    }
    /// Gives the picker back its list as last fetched (tenorGifsBackup()).
    void resetTenorGIFsData() { m_chat->resetTenorGIFsData(); }

signals:
    /// Announces a coming change of any observable property of the concern objects, before the new
    /// value is stored; each concern object emits the property's own xChanged() after it.
    void objectWillChange();

private:
    PartyRoster *m_roster = nullptr;
    PartyChat *m_chat = nullptr;
    MediaControls *m_media = nullptr;
    PartyPlayback *m_playback = nullptr;
    PartyHostBridge *m_hostBridge = nullptr;
    PartyConfigurationState *m_configuration = nullptr;
    PartyKeyboard *m_keyboard = nullptr;
    PartySession *m_session = nullptr;
    PartyAnalytics *m_analytics = nullptr;
};

} // namespace wp
