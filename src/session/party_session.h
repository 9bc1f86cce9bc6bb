#pragma once

#include "chat/party_chat.h"
#include "media/media_controls.h"
#include "media/party_playback.h"
#include "media/party_roster.h"
#include "meeting/cv_client.h"
#include "platform/observable_object.h"
#include "session/analytics.h"
#include "session/configuration.h"
#include "session/host_bridge.h"
#include "session/party_enums.h"
#include "session/party_strings.h"

#include <QDateTime>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <vector>

namespace wp {

/// The party's flow: which screen and overlay show, the user's name and guest state, creating, joining and
/// leaving a party, the host's settings. It reads its texts and the guest limit from the configuration
/// (PartyConfigurationState) and leaves the loading screen when that arrives. It owns the meeting client,
/// announces each new one (meetingClientChanged()) to the concerns that follow it, and keeps the roster,
/// the chat and the media controls in step with the party (a join fills them, a leave and a reset empty
/// them). Its requests to the host go through the host bridge; its analytics events are announced
/// (analyticEvent()) for PartyAnalytics to report.
class PartySession : public ObservableObject
{
    Q_OBJECT
    /// Size of the root view; stands in for the screen bounds (keyboard height, video grid).
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY screenSizeChanged)
    /// The main screen the panel shows.
    Q_PROPERTY(wp::PartyCurrentScreen currentScreen READ currentScreen NOTIFY currentScreenChanged)
    /// How the user enters a party: starting one, through an invitation, or again after leaving one.
    Q_PROPERTY(wp::PartyJoinCase joiningCase READ joiningCase NOTIFY joiningCaseChanged)
    /// Why the last create or join failed; `noError` otherwise (the join-error sheet shows while it is not).
    Q_PROPERTY(wp::PartyJoinError partyJoinError READ partyJoinError NOTIFY partyJoinErrorChanged)
    /// What is shown above the main screen, or `none`.
    Q_PROPERTY(wp::OverlayScreen currentOverlayScreen READ currentOverlayScreen NOTIFY currentOverlayScreenChanged)
    /// The name the user appears under: typed, saved from the last party, or the host's for a logged-in user.
    Q_PROPERTY(QString currentUserName READ currentUserName NOTIFY currentUserNameChanged)
    /// The name broke a rule at the last check (see nameInputErrorMessage).
    Q_PROPERTY(bool isErrorInCurrentUserName READ isErrorInCurrentUserName NOTIFY isErrorInCurrentUserNameChanged)
    /// The text for the rule the name broke; empty while the name passes.
    Q_PROPERTY(QString nameInputErrorMessage READ nameInputErrorMessage NOTIFY nameInputErrorMessageChanged)
    /// The name of whoever sent the invitation; empty when the user starts the party.
    Q_PROPERTY(QString partyOwnerName READ partyOwnerName NOTIFY partyOwnerNameChanged)
    /// The party identifier: from the invitation, or of the party just created; empty after a reset.
    Q_PROPERTY(QString meetingID READ meetingID NOTIFY meetingIDChanged)
    // Texts chosen for the current state.
    /// The home screen's headline for the way the user enters the party (joiningCase).
    Q_PROPERTY(QString primaryMessage READ getPrimaryMessage NOTIFY homeTextsChanged)
    /// The home screen's line under the headline, naming the invitation's sender where there is one.
    Q_PROPERTY(QString secondaryMessage READ getSecondaryMessage NOTIFY homeTextsChanged)
    /// The home screen's label above the name.
    Q_PROPERTY(QString nameHelperLabelText READ getNameHelperLabelText NOTIFY homeTextsChanged)
    /// The home screen's button: start, join or rejoin.
    Q_PROPERTY(QString startButtonText READ getStartButtonText NOTIFY homeTextsChanged)
    /// The join-error sheet's texts: [primary, secondary]; two empty texts for `noError`.
    Q_PROPERTY(QStringList errorMessage READ getErrorMessage NOTIFY errorMessageChanged)
    /// The menu's line under the participants: "full" at the party's capacity, otherwise an invitation.
    Q_PROPERTY(QString participantInfoMessage READ getParticipantInfoMessage NOTIFY participantInfoMessageChanged)
    /// The menu's participant count against the party's capacity ("3/8").
    Q_PROPERTY(QString participantCountText READ participantCountText NOTIFY participantInfoMessageChanged)
    /// Exactly as many participants as the party holds: nobody more can be invited.
    Q_PROPERTY(bool isPartyFull READ isPartyFull NOTIFY participantInfoMessageChanged)
    /// The live screen's video/chat switch stands on its chat segment.
    Q_PROPERTY(bool isChatViewShown READ isChatViewShown NOTIFY currentOverlayScreenChanged)
    /// The user enters again a party left before (`rejoinSelfParty` or `rejoinOthersParty`).
    Q_PROPERTY(bool isRejoin READ isRejoin NOTIFY joiningCaseChanged)

public:
    /// The session fills and empties `roster`, `chat`, `media` and `playback` as the party goes, asks
    /// the host through `host`, and reads its texts and the guest limit from `configuration`.
    PartySession(PartyRoster *roster, PartyChat *chat, MediaControls *media, PartyPlayback *playback,
                 PartyHostBridge *host, const PartyConfigurationState *configuration, QObject *parent = nullptr);
    ~PartySession() override;

    /// Start-up: reads the persisted name and guest count and creates a meeting client that fetches the
    /// configuration.
    void start();
    /// The configuration arrived (usable or not): the loading screen gives way to the home screen; any
    /// other screen stays.
    void leaveConfigLoading();

    /// The current meeting client; absent only before start-up finished.
    CVClient *corvaneClient() const { return m_corvaneClient.get(); }

    // Observable.
    /// The values of the observable properties of the same name (see above), and whether the host's
    /// token is awaited (reserved: the module never sets it, false).
    ///@{
    const PartyCurrentScreen &currentScreen() const { return m_currentScreen; }
    const PartyJoinCase &joiningCase() const { return m_joiningCase; }
    const PartyJoinError &partyJoinError() const { return m_partyJoinError; }
    const OverlayScreen &currentOverlayScreen() const { return m_currentOverlayScreen; }
    const QString &currentUserName() const { return m_currentUserName; }
    bool isErrorInCurrentUserName() const { return m_isErrorInCurrentUserName; }
    bool isWaitingForJWTToken() const { return m_isWaitingForJWTToken; }
    ///@}
    /// Store a new value of the property of the same name: objectWillChange() before the store, the
    /// property's changed signal after it, also for an equal value.
    ///@{
    void setCurrentScreen(const PartyCurrentScreen &value) { assignObservable(m_currentScreen, value, &PartySession::currentScreenChanged); }
    void setJoiningCase(const PartyJoinCase &value) { assignObservable(m_joiningCase, value, &PartySession::joiningCaseChanged); }
    void setPartyJoinError(const PartyJoinError &value) { assignObservable(m_partyJoinError, value, &PartySession::partyJoinErrorChanged); }
    void setCurrentOverlayScreen(const OverlayScreen &value) { assignObservable(m_currentOverlayScreen, value, &PartySession::currentOverlayScreenChanged); }
    void setCurrentUserName(const QString &value) { assignObservable(m_currentUserName, value, &PartySession::currentUserNameChanged); }
    void setIsErrorInCurrentUserName(bool value) { assignObservable(m_isErrorInCurrentUserName, value, &PartySession::isErrorInCurrentUserNameChanged); }
    void setIsWaitingForJWTToken(bool value) { assignObservable(m_isWaitingForJWTToken, value, &PartySession::isWaitingForJWTTokenChanged); }
    ///@}

    // Plain.
    /// The completion given to forceLeaveCurrentWatchParty(), called with true when the leave is reported.
    const std::function<void(bool)> &forceExitPartyCompletion() const { return m_forceExitPartyCompletion; }
    /// The user has been in a party since this session started.
    bool hasUserJoinedMeeting() const { return m_hasUserJoinedMeeting; }
    /// The user is a guest of the host: not logged in (see setUserType()).
    bool isUserTavuGuest() const { return m_isUserTavuGuest; }
    /// Parties joined as a guest so far; kept across runs.
    int guestAccessCounts() const { return m_guestAccessCounts; }
    /// The party identifier: from the invitation, or of the party just created; empty after a reset.
    const QString &meetingID() const { return m_meetingID; }
    /// The party's PIN: from the invitation, or of the party just created.
    const QString &meetingPIN() const { return m_meetingPIN; }
    /// The name of whoever sent the invitation; empty when the user starts the party.
    const QString &partyOwnerName() const { return m_partyOwnerName; }
    /// The text for the rule the name broke; empty while the name passes.
    const QString &nameInputErrorMessage() const { return m_nameInputErrorMessage; }
    /// A leave asked for by forceLeaveCurrentWatchParty() is under way.
    bool isForcePartyExit() const { return m_isForcePartyExit; }
    /// Size of the root view (see setScreenSize()).
    QSizeF screenSize() const { return m_screenSize; }
    /// Store a new value of the plain property of the same name and emit its changed signal (never
    /// objectWillChange()), also for an equal value.
    ///@{
    void setForceExitPartyCompletion(const std::function<void(bool)> &value) { assignPlain(m_forceExitPartyCompletion, value, &PartySession::forceExitPartyCompletionChanged); }
    void setHasUserJoinedMeeting(bool value) { assignPlain(m_hasUserJoinedMeeting, value, &PartySession::hasUserJoinedMeetingChanged); }
    void setIsUserTavuGuest(bool value) { assignPlain(m_isUserTavuGuest, value, &PartySession::isUserTavuGuestChanged); }
    void setGuestAccessCounts(int value) { assignPlain(m_guestAccessCounts, value, &PartySession::guestAccessCountsChanged); }
    void setMeetingID(const QString &value) { assignPlain(m_meetingID, value, &PartySession::meetingIDChanged); }
    ///@}
    /// The owner secret of the party just created (see WatchParty); kept while the meeting stays the same.
    void setPartyOwnerSecret(const QString &value) { m_partyOwnerSecret = value; }
    /// Store a new value of the plain property of the same name and emit its changed signal (never
    /// objectWillChange()), also for an equal value.
    ///@{
    void setMeetingPIN(const QString &value) { assignPlain(m_meetingPIN, value, &PartySession::meetingPINChanged); }
    void setPartyOwnerName(const QString &value) { assignPlain(m_partyOwnerName, value, &PartySession::partyOwnerNameChanged); }
    void setNameInputErrorMessage(const QString &value) { assignPlain(m_nameInputErrorMessage, value, &PartySession::nameInputErrorMessageChanged); }
    void setIsForcePartyExit(bool value) { assignPlain(m_isForcePartyExit, value, &PartySession::isForcePartyExitChanged); }
    ///@}
    /// Size of the root view: stands in for the screen bounds (keyboard, video grid).
    void setScreenSize(const QSizeF &value) { assignPlain(m_screenSize, value, &PartySession::screenSizeChanged); }

    // --- state model ---------------------------------------------------------------------------
    /// Back to a fresh start: no chat, participants or invitation, no error, overlay or mute.
    Q_INVOKABLE void resetData();
    /// resetData(), then a new party is started (guest limit, camera and microphone, token request).
    Q_INVOKABLE void resetDataAndStartNewParty();
    /// The user is joining or in a party (the joining or live screen).
    bool isUserAlreadyInParty() const;
    /// The party is the user's own: started now, or rejoined after leaving it.
    Q_INVOKABLE bool shouldShowPartyStartedHeader() const;
    /// The identifier of the party being joined, in progress or just left (meetingID()).
    QString getCurrentPartyID() const { return m_meetingID; }
    /// Opens the name editor (reported to analytics).
    Q_INVOKABLE void openNameEditView();
    /// Opens the chat and loads its history (reported to analytics).
    Q_INVOKABLE void openChat();
    /// Closes the chat.
    Q_INVOKABLE void closeChat();
    /// Opens the party menu (reported to analytics).
    Q_INVOKABLE void openPartyMenuView();
    /// Closes the party menu.
    Q_INVOKABLE void closePartyMenuView();
    /// Asks the user whether to leave the party.
    Q_INVOKABLE void openLeavePartyConfirmView();
    /// Closes that question; with `leavingParty` the leaving overlay shows instead.
    Q_INVOKABLE void closeLeavePartyConfirmView(bool leavingParty);

    // --- what the screens do -------------------------------------------------------------------
    /// The home screen's start button: checks the name, reports the press, then starts or joins.
    Q_INVOKABLE void startParty();
    /// The name editor's confirm button: stores and checks the name, then closes the editor.
    Q_INVOKABLE void confirmUserName(const QString &name);
    /// The home screen's terms link: reports the press; the root view opens the page.
    Q_INVOKABLE void pressTermsConditionLink();
    /// The camera/microphone error message closed on the home screen.
    Q_INVOKABLE void closeMicCameraError();
    /// The join-error sheet closed: back to a fresh start.
    Q_INVOKABLE void closeJoinError();
    /// Leave confirmed on the confirmation overlay.
    Q_INVOKABLE void confirmLeaveParty();
    /// The live screen's video/chat switch. Either segment clears the unread count; chat opens the chat
    /// overlay, video closes it.
    ///@{
    Q_INVOKABLE void chooseChatSegment();
    Q_INVOKABLE void chooseVideoSegment();
    ///@}
    /// The chat overlay shows (the live screen's switch stands on its chat segment).
    bool isChatViewShown() const { return m_currentOverlayScreen == OverlayScreen::chat; }

    // --- texts for the current state ----------------------------------------------------------
    /// The texts of the properties primaryMessage, secondaryMessage, nameHelperLabelText, startButtonText,
    /// isRejoin, errorMessage, participantInfoMessage, participantCountText and isPartyFull, in that
    /// order, for the current state.
    ///@{
    QString getPrimaryMessage() const;
    QString getSecondaryMessage() const;
    QString getNameHelperLabelText() const;
    QString getStartButtonText() const;
    bool isRejoin() const;
    QStringList getErrorMessage() const;
    QString getParticipantInfoMessage() const;
    QString participantCountText() const;
    bool isPartyFull() const;
    ///@}

    // --- host bridge ---------------------------------------------------------------------------
    /// Who the user is for the host: a logged-in user takes the host's name, a guest the name saved from
    /// the last party.
    void setUserType(const KTPartyUserType &type);
    /// Only marks the user as a guest or not; the name stays.
    void setUserType(bool isGuestUser);
    /// The invitation the user came through; with a party identifier the home screen offers to join
    /// `ownerName`'s party.
    void setMeetingData(const QString &meetingID, const QString &meetingPIN, const QString &ownerName);
    /// Adds meeting-client and GIF-search settings, kept for the session's life and handed, in order, to
    /// every meeting client it creates.
    void setcustomParameters(const QVariantMap &params);
    /// Leaves the party from outside, without the leave event, and resets; `completion` gets true once the
    /// meeting client reports the leave.
    void forceLeaveCurrentWatchParty(std::function<void(bool)> completion);
    /// Asks the host to share the invitation; `screen` (partyMenu, chat, or another for the video) says
    /// where, for analytics.
    Q_INVOKABLE void sendShareInvitationNotification(wp::OverlayScreen screen);
    /// Would open the platform's settings page for this application; desktop systems have none, so it is
    /// only logged.
    Q_INVOKABLE void openAppSettings();

    // --- name rules, create, join and leave ----------------------------------------------------
    /// The live screen's bottom bar: exit asks to leave, menu opens the menu, the other buttons go to the
    /// media controls; unknown ids do nothing.
    Q_INVOKABLE void didPressTabBarItem(int id);
    /// Checks currentUserName() against the name rules, sets the error flag and message, and returns
    /// whether it passed.
    bool validateUserDisplayName();
    /// The host's answer to the token request: creates the party at the party service and joins it (an
    /// empty token fails).
    void createWatchParty(const QString &token);
    /// Starts or joins after the checks: guest limit (else a login request to the host), camera and
    /// microphone access, then a token request or the join.
    void validateDataAndStartMeetingProcess();
    /// Joins meetingID() with meetingPIN() under currentUserName(), through a new meeting client.
    void joinMeeting();
    /// Leaves the party; `isForce` leaves out the leave event for analytics.
    void leaveMeeting(bool isForce);
    /// The meeting client's events of the local user (connected by the session to every client it
    /// creates): joined fills the roster and the chat and shows the live screen, a failed join sets
    /// partyJoinError and goes back to the home screen, a leave empties the party and gives the host's
    /// player its full volume back.
    ///@{
    void didLocalUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user);
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error);
    void didLocalUserLeftMeeting();
    ///@}
    /// Shows the access overlay and asks for the camera, then the microphone; `completion` gets whether
    /// both are authorised.
    void checkMicCameraPermission(std::function<void(bool)> completion);

signals:
    /// Emitted after the property of the same name is assigned, also to an equal value.
    ///@{
    void currentScreenChanged();
    void joiningCaseChanged();
    void partyJoinErrorChanged();
    void currentOverlayScreenChanged();
    void currentUserNameChanged();
    void isErrorInCurrentUserNameChanged();
    void isWaitingForJWTTokenChanged();
    void forceExitPartyCompletionChanged();
    void hasUserJoinedMeetingChanged();
    void isUserTavuGuestChanged();
    void guestAccessCountsChanged();
    void meetingIDChanged();
    void meetingPINChanged();
    void partyOwnerNameChanged();
    void nameInputErrorMessageChanged();
    void isForcePartyExitChanged();
    void screenSizeChanged();
    ///@}
    /// The home screen's texts may have changed (joining case, texts or owner's name).
    void homeTextsChanged();
    /// errorMessage may have changed (join error or texts).
    void errorMessageChanged();
    /// The menu's participant texts may have changed (participants or texts).
    void participantInfoMessageChanged();
    /// A new meeting client replaced the last one (which is gone): each concern follows its own events
    /// of it. The session's own handlers are connected after this, once the concerns are in step.
    void meetingClientChanged(wp::CVClient *client);
    /// Something the table of analytics events names happened in the flow (see analyticEventTable()).
    void analyticEvent(wp::PartyAnalyticEvent event, const QVariantMap &fields);

private:
    /// A new meeting client, with the roster, the chat, the media controls and the session following its
    /// events (the old one, if any, is released first).
    void replaceClient();
    /// Builds and sends the create request; its outcome is applied later on the main thread.
    void callCreatePartyApiRequest(const QString &token);
    /// Announces an analytics event of the flow; with the party identifier as its one field.
    ///@{
    void report(PartyAnalyticEvent event, const QVariantMap &fields = {}) { emit analyticEvent(event, fields); }
    void reportInParty(PartyAnalyticEvent event) { report(event, {{QStringLiteral("partyID"), m_meetingID}}); }
    ///@}

    PartyRoster *m_roster;
    PartyChat *m_chat;
    MediaControls *m_media;
    PartyPlayback *m_playback;
    PartyHostBridge *m_host;
    const PartyConfigurationState *m_configuration;

    PartyCurrentScreen m_currentScreen{PartyCurrentScreen::configLoading};
    PartyJoinCase m_joiningCase{PartyJoinCase::startParty};
    PartyJoinError m_partyJoinError{PartyJoinError::noError};
    OverlayScreen m_currentOverlayScreen{OverlayScreen::none};
    QString m_currentUserName;
    bool m_isErrorInCurrentUserName{false};
    bool m_isWaitingForJWTToken{false};
    std::function<void(bool)> m_forceExitPartyCompletion;
    bool m_hasUserJoinedMeeting{false};
    bool m_isUserTavuGuest{false};
    int m_guestAccessCounts{0};
    QString m_meetingID;
    QString m_meetingPIN;
    QString m_partyOwnerName;
    /// The owner secret of the party this user created (`m_meetingID`), or empty; never logged.
    QString m_partyOwnerSecret;
    QString m_nameInputErrorMessage;
    bool m_isForcePartyExit{false};
    QSizeF m_screenSize{390, 844};

    // Private plain properties.
    CVClientPtr m_corvaneClient;
    QDateTime m_partyJoinStartTime = QDateTime::currentDateTimeUtc();
    QList<QVariantMap> m_customParameters;
};

} // namespace wp
