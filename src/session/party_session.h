#pragma once

#include "chat/party_chat.h"
#include "media/media_controls.h"
#include "media/party_playback.h"
#include "media/party_roster.h"
#include "meeting/cv_client.h"
#include "platform/notification_center.h"
#include "platform/observable_object.h"
#include "session/analytics.h"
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
/// leaving a party, the host's settings and requests, the configuration and the analytics events. It owns
/// the meeting client and composes the roster, the chat and the media controls, which it keeps in step
/// with the party (a join fills them, a leave and a reset empty them).
class PartySession : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY screenSizeChanged)
    Q_PROPERTY(wp::PartyCurrentScreen currentScreen READ currentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(wp::PartyJoinCase joiningCase READ joiningCase NOTIFY joiningCaseChanged)
    Q_PROPERTY(wp::PartyJoinError partyJoinError READ partyJoinError NOTIFY partyJoinErrorChanged)
    Q_PROPERTY(wp::OverlayScreen currentOverlayScreen READ currentOverlayScreen NOTIFY currentOverlayScreenChanged)
    Q_PROPERTY(QString currentUserName READ currentUserName NOTIFY currentUserNameChanged)
    Q_PROPERTY(bool isErrorInCurrentUserName READ isErrorInCurrentUserName NOTIFY isErrorInCurrentUserNameChanged)
    Q_PROPERTY(QString nameInputErrorMessage READ nameInputErrorMessage NOTIFY nameInputErrorMessageChanged)
    Q_PROPERTY(double keyboardHeight READ keyboardHeight NOTIFY keyboardHeightChanged)
    Q_PROPERTY(wp::PartyStrings sdkUIStrings READ sdkUIStrings NOTIFY sdkUIStringsChanged)
    Q_PROPERTY(QString partyOwnerName READ partyOwnerName NOTIFY partyOwnerNameChanged)
    Q_PROPERTY(QString meetingID READ meetingID NOTIFY meetingIDChanged)
    Q_PROPERTY(bool hasTermsConditionLink READ hasTermsConditionLink NOTIFY termsConditionURLChanged)
    // Texts chosen for the current state.
    Q_PROPERTY(QString primaryMessage READ getPrimaryMessage NOTIFY homeTextsChanged)
    Q_PROPERTY(QString secondaryMessage READ getSecondaryMessage NOTIFY homeTextsChanged)
    Q_PROPERTY(QString nameHelperLabelText READ getNameHelperLabelText NOTIFY homeTextsChanged)
    Q_PROPERTY(QString startButtonText READ getStartButtonText NOTIFY homeTextsChanged)
    Q_PROPERTY(QStringList errorMessage READ getErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString participantInfoMessage READ getParticipantInfoMessage NOTIFY participantInfoMessageChanged)
    /// The menu's section title: the configured settings label in upper case.
    Q_PROPERTY(QString menuSettingsTitle READ menuSettingsTitle NOTIFY sdkUIStringsChanged)
    /// The menu's participant count against the party's capacity ("3/8").
    Q_PROPERTY(QString participantCountText READ participantCountText NOTIFY participantInfoMessageChanged)
    /// Exactly as many participants as the party holds: nobody more can be invited.
    Q_PROPERTY(bool isPartyFull READ isPartyFull NOTIFY participantInfoMessageChanged)
    /// The live screen's video/chat switch stands on its chat segment.
    Q_PROPERTY(bool isChatViewShown READ isChatViewShown NOTIFY currentOverlayScreenChanged)
    Q_PROPERTY(bool isRejoin READ isRejoin NOTIFY joiningCaseChanged)

public:
    /// The roster, the chat, the media controls and the session itself follow the events of every meeting
    /// client the session creates.
    PartySession(PartyRoster *roster, PartyChat *chat, MediaControls *media, PlaybackSync *playback,
                 QObject *parent = nullptr);
    ~PartySession() override;

    /// Start-up: reads the persisted name and guest count, creates a meeting client that fetches the
    /// configuration, and starts listening for the configuration and the keyboard.
    void start();

    /// The current meeting client; absent only before start-up finished.
    CVClient *corvaneClient() const { return m_corvaneClient.get(); }

    // Observable.
    const PartyCurrentScreen &currentScreen() const { return m_currentScreen; }
    const PartyJoinCase &joiningCase() const { return m_joiningCase; }
    const PartyJoinError &partyJoinError() const { return m_partyJoinError; }
    const OverlayScreen &currentOverlayScreen() const { return m_currentOverlayScreen; }
    const QString &currentUserName() const { return m_currentUserName; }
    bool isErrorInCurrentUserName() const { return m_isErrorInCurrentUserName; }
    bool isWaitingForJWTToken() const { return m_isWaitingForJWTToken; }
    double keyboardHeight() const { return m_keyboardHeight; }
    void setCurrentScreen(const PartyCurrentScreen &value) { assignObservable(m_currentScreen, value, &PartySession::currentScreenChanged); }
    void setJoiningCase(const PartyJoinCase &value) { assignObservable(m_joiningCase, value, &PartySession::joiningCaseChanged); }
    void setPartyJoinError(const PartyJoinError &value) { assignObservable(m_partyJoinError, value, &PartySession::partyJoinErrorChanged); }
    void setCurrentOverlayScreen(const OverlayScreen &value) { assignObservable(m_currentOverlayScreen, value, &PartySession::currentOverlayScreenChanged); }
    void setCurrentUserName(const QString &value) { assignObservable(m_currentUserName, value, &PartySession::currentUserNameChanged); }
    void setIsErrorInCurrentUserName(bool value) { assignObservable(m_isErrorInCurrentUserName, value, &PartySession::isErrorInCurrentUserNameChanged); }
    void setIsWaitingForJWTToken(bool value) { assignObservable(m_isWaitingForJWTToken, value, &PartySession::isWaitingForJWTTokenChanged); }
    void setKeyboardHeight(double value) { assignObservable(m_keyboardHeight, value, &PartySession::keyboardHeightChanged); }

    // Plain.
    const std::function<void(bool)> &forceExitPartyCompletion() const { return m_forceExitPartyCompletion; }
    bool hasUserJoinedMeeting() const { return m_hasUserJoinedMeeting; }
    bool isUserTavuGuest() const { return m_isUserTavuGuest; }
    int guestUserAccessLimit() const { return m_guestUserAccessLimit; }
    int guestAccessCounts() const { return m_guestAccessCounts; }
    const QString &meetingID() const { return m_meetingID; }
    const QString &meetingPIN() const { return m_meetingPIN; }
    const QString &partyOwnerName() const { return m_partyOwnerName; }
    const std::optional<QUrl> &termsConditionURL() const { return m_termsConditionURL; }
    bool hasTermsConditionLink() const { return m_termsConditionURL.has_value(); }
    bool mixpanelEventsEnabled() const { return m_mixpanelEventsEnabled; }
    const QString &nameInputErrorMessage() const { return m_nameInputErrorMessage; }
    bool isForcePartyExit() const { return m_isForcePartyExit; }
    const QString &configLoaderImage() const { return m_configLoaderImage; }
    const PartyStrings &sdkUIStrings() const { return m_sdkUIStrings; }
    QSizeF screenSize() const { return m_screenSize; }
    void setForceExitPartyCompletion(const std::function<void(bool)> &value) { assignPlain(m_forceExitPartyCompletion, value, &PartySession::forceExitPartyCompletionChanged); }
    void setHasUserJoinedMeeting(bool value) { assignPlain(m_hasUserJoinedMeeting, value, &PartySession::hasUserJoinedMeetingChanged); }
    void setIsUserTavuGuest(bool value) { assignPlain(m_isUserTavuGuest, value, &PartySession::isUserTavuGuestChanged); }
    void setGuestUserAccessLimit(int value) { assignPlain(m_guestUserAccessLimit, value, &PartySession::guestUserAccessLimitChanged); }
    void setGuestAccessCounts(int value) { assignPlain(m_guestAccessCounts, value, &PartySession::guestAccessCountsChanged); }
    void setMeetingID(const QString &value) { assignPlain(m_meetingID, value, &PartySession::meetingIDChanged); }
    /// The owner secret of the party just created (see WatchParty); kept while the meeting stays the same.
    void setPartyOwnerSecret(const QString &value) { m_partyOwnerSecret = value; }
    void setMeetingPIN(const QString &value) { assignPlain(m_meetingPIN, value, &PartySession::meetingPINChanged); }
    void setPartyOwnerName(const QString &value) { assignPlain(m_partyOwnerName, value, &PartySession::partyOwnerNameChanged); }
    void setTermsConditionURL(const std::optional<QUrl> &value) { assignPlain(m_termsConditionURL, value, &PartySession::termsConditionURLChanged); }
    void setMixpanelEventsEnabled(bool value) { assignPlain(m_mixpanelEventsEnabled, value, &PartySession::mixpanelEventsEnabledChanged); }
    void setNameInputErrorMessage(const QString &value) { assignPlain(m_nameInputErrorMessage, value, &PartySession::nameInputErrorMessageChanged); }
    void setIsForcePartyExit(bool value) { assignPlain(m_isForcePartyExit, value, &PartySession::isForcePartyExitChanged); }
    void setConfigLoaderImage(const QString &value) { assignPlain(m_configLoaderImage, value, &PartySession::configLoaderImageChanged); }
    void setSdkUIStrings(const PartyStrings &value);
    /// Size of the root view: stands in for the screen bounds (keyboard rule, video grid).
    void setScreenSize(const QSizeF &value) { assignPlain(m_screenSize, value, &PartySession::screenSizeChanged); }

    // --- state model ---------------------------------------------------------------------------
    Q_INVOKABLE void resetData();
    Q_INVOKABLE void resetDataAndStartNewParty();
    bool isUserAlreadyInParty() const;
    Q_INVOKABLE bool shouldShowPartyStartedHeader() const;
    QString getCurrentPartyID() const { return m_meetingID; }
    Q_INVOKABLE void openNameEditView();
    Q_INVOKABLE void openChat();
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void openPartyMenuView();
    Q_INVOKABLE void closePartyMenuView();
    Q_INVOKABLE void openLeavePartyConfirmView();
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
    Q_INVOKABLE void chooseChatSegment();
    Q_INVOKABLE void chooseVideoSegment();
    bool isChatViewShown() const { return m_currentOverlayScreen == OverlayScreen::chat; }

    // --- texts for the current state ----------------------------------------------------------
    QString getPrimaryMessage() const;
    QString getSecondaryMessage() const;
    QString getNameHelperLabelText() const;
    QString getStartButtonText() const;
    bool isRejoin() const;
    QStringList getErrorMessage() const;
    QString getParticipantInfoMessage() const;
    QString participantCountText() const;
    QString menuSettingsTitle() const;
    bool isPartyFull() const;

    // --- host bridge ---------------------------------------------------------------------------
    void setUserType(const KTPartyUserType &type);
    void setUserType(bool isGuestUser);
    void setMeetingData(const QString &meetingID, const QString &meetingPIN, const QString &ownerName);
    void setcustomParameters(const QVariantMap &params);
    void forceLeaveCurrentWatchParty(std::function<void(bool)> completion);
    Q_INVOKABLE void sendShareInvitationNotification(wp::OverlayScreen screen);
    Q_INVOKABLE void openAppSettings();

    // --- name rules, create, join and leave ----------------------------------------------------
    bool validateUserDisplayName();
    void createWatchParty(const QString &token);
    void validateDataAndStartMeetingProcess();
    void joinMeeting();
    void leaveMeeting(bool isForce);
    void didLocalUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user);
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error);
    void didLocalUserLeftMeeting();
    void checkMicCameraPermission(std::function<void(bool)> completion);

    // --- analytics -----------------------------------------------------------------------------
    /// Hands one event dictionary to the host, while analytics is on (mixpanelEventsEnabled()).
    void sendAnalyticEvent(const QVariantMap &params);
    /// Reports `event` with `fields` (see analyticEventTable()); the one sender of every event.
    void report(PartyAnalyticEvent event, const QVariantMap &fields = {});
    /// Reports `event` with the party identifier as its one field.
    void reportInParty(PartyAnalyticEvent event);
    /// The panel was shown: reported outside a party only.
    Q_INVOKABLE void sendPartyPageLoadAnalyticEvent();
    /// The terms link was pressed.
    Q_INVOKABLE void sendTermsConditionAnalyticEvent();

signals:
    void currentScreenChanged();
    void joiningCaseChanged();
    void partyJoinErrorChanged();
    void currentOverlayScreenChanged();
    void currentUserNameChanged();
    void isErrorInCurrentUserNameChanged();
    void isWaitingForJWTTokenChanged();
    void keyboardHeightChanged();
    void forceExitPartyCompletionChanged();
    void hasUserJoinedMeetingChanged();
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
    void screenSizeChanged();
    void homeTextsChanged();
    void errorMessageChanged();
    void participantInfoMessageChanged();

private:
    /// A new meeting client, with the roster, the chat, the media controls and the session following its
    /// events (the old one, if any, is released first).
    void replaceClient();
    void didRecieveConfigNotification(const Notification &notification);
    void handleKeyboardFrame(const Notification &notification);
    /// Builds and sends the create request; its outcome is applied later on the main thread.
    void callCreatePartyApiRequest(const QString &token);

    PartyRoster *m_roster;
    PartyChat *m_chat;
    MediaControls *m_media;
    PlaybackSync *m_playback;

    PartyCurrentScreen m_currentScreen{PartyCurrentScreen::configLoading};
    PartyJoinCase m_joiningCase{PartyJoinCase::startParty};
    PartyJoinError m_partyJoinError{PartyJoinError::noError};
    OverlayScreen m_currentOverlayScreen{OverlayScreen::none};
    QString m_currentUserName;
    bool m_isErrorInCurrentUserName{false};
    bool m_isWaitingForJWTToken{false};
    double m_keyboardHeight{0};
    std::function<void(bool)> m_forceExitPartyCompletion;
    bool m_hasUserJoinedMeeting{false};
    bool m_isUserTavuGuest{false};
    int m_guestUserAccessLimit{PartyConfiguration::kDefaultGuestPartyJoiningLimit};
    int m_guestAccessCounts{0};
    QString m_meetingID;
    QString m_meetingPIN;
    QString m_partyOwnerName;
    /// The owner secret of the party this user created (`m_meetingID`), or empty; never logged.
    QString m_partyOwnerSecret;
    std::optional<QUrl> m_termsConditionURL;
    bool m_mixpanelEventsEnabled{false};
    QString m_nameInputErrorMessage;
    bool m_isForcePartyExit{false};
    QString m_configLoaderImage;
    PartyStrings m_sdkUIStrings;
    QSizeF m_screenSize{390, 844};

    // Private plain properties.
    CVClientPtr m_corvaneClient;
    QDateTime m_partyJoinStartTime = QDateTime::currentDateTimeUtc();
    QList<QVariantMap> m_customParameters;
    /// Keeps in-flight create-party requests alive for the session's life.
    std::vector<QPointer<QObject>> m_cancellables;
    std::optional<QPointer<QObject>> m_cancellationCreateParty;

    NotificationObserver m_configObserver;
    NotificationObserver m_keyboardObserver;
};

} // namespace wp
