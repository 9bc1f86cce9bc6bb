#include "media/scripted_authorization.h"
#include "platform/settings.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "session/persisted_keys.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

using Platform = PlatformAuthorizationStatus;
Q_DECLARE_METATYPE(wp::PlatformAuthorizationStatus)
Q_DECLARE_METATYPE(wp::CVMeetingJoinError)

namespace {
const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");
const QString kTokenRequest = QStringLiteral("kt_wp_party_request_jwt_token");
const QString kLoginRequest = QStringLiteral("kt_wp_party_user_login_request");
const QString kMediaVolume = QStringLiteral("kt_wp_party_change_media_player_volume");

QStringList eventNames(const NotificationRecorder &recorder)
{
    QStringList names;
    for (const auto &n : recorder.named(kAnalytics))
        names << n.userInfo.toMap().value(QStringLiteral("eventName")).toString();
    return names;
}

QVariantMap propertiesOf(const NotificationRecorder &recorder, const QString &eventName)
{
    for (const auto &n : recorder.named(kAnalytics)) {
        const QVariantMap event = n.userInfo.toMap();
        if (event.value(QStringLiteral("eventName")).toString() == eventName)
            return event.value(QStringLiteral("properties")).toMap();
    }
    return {};
}
} // namespace

class TestJoinLeave : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;
    std::shared_ptr<ScriptedAuthorization> m_platform;

    static std::unique_ptr<KTWatchPartyViewModel> makeViewModel()
    {
        auto vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setMixpanelEventsEnabled(true);
        vm->setCurrentScreen(PartyCurrentScreen::nameInput);
        vm->setCurrentUserName(QStringLiteral("Ada Lovelace"));
        return vm;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        clearPersistedSettings();
        m_factory = RecordingClient::install();
        m_platform = ScriptedAuthorization::install();
    }
    void cleanup()
    {
        ScriptedAuthorization::uninstall();
        m_platform.reset();
        m_factory.reset();
    }

    // Start -------------------------------------------------------------------------------------

    void start_data()
    {
        QTest::addColumn<PartyJoinCase>("joiningCase");
        QTest::addColumn<bool>("guest");
        QTest::addColumn<int>("guestCount");
        QTest::addColumn<bool>("cameraAllowed");
        QTest::addColumn<QString>("outcome"); // "token", "join", "login" or "refused"

        QTest::newRow("new party asks the host for a token") << PartyJoinCase::startParty << false << 0 << true << "token";
        QTest::newRow("invitation joins at once") << PartyJoinCase::joinParty << false << 0 << true << "join";
        QTest::newRow("own party again joins at once") << PartyJoinCase::rejoinSelfParty << false << 0 << true << "join";
        QTest::newRow("other's party again joins at once") << PartyJoinCase::rejoinOthersParty << false << 0 << true << "join";
        QTest::newRow("guest at the limit must log in") << PartyJoinCase::startParty << true << 4 << true << "login";
        QTest::newRow("guest over the limit must log in") << PartyJoinCase::joinParty << true << 7 << true << "login";
        QTest::newRow("guest below the limit goes on") << PartyJoinCase::startParty << true << 3 << true << "token";
        QTest::newRow("logged-in user ignores the count") << PartyJoinCase::startParty << false << 9 << true << "token";
        QTest::newRow("camera refused") << PartyJoinCase::joinParty << false << 0 << false << "refused";
    }

    void start()
    {
        QFETCH(PartyJoinCase, joiningCase);
        QFETCH(bool, guest);
        QFETCH(int, guestCount);
        QFETCH(bool, cameraAllowed);
        QFETCH(QString, outcome);
        // A fresh install: both prompts are shown and answered on another thread.
        m_platform->video = {Platform::notDetermined, cameraAllowed};
        m_platform->audio = {Platform::notDetermined, true};

        auto vm = makeViewModel();
        vm->setMeetingID(QStringLiteral("room-1"));
        vm->setMeetingPIN(QStringLiteral("4321"));
        vm->setJoiningCase(joiningCase);
        vm->setIsUserTavuGuest(guest);
        vm->setGuestAccessCounts(guestCount);
        NotificationRecorder host({kTokenRequest, kLoginRequest});
        const int clientsBefore = int(RecordingClient::instances().size());

        vm->validateDataAndStartMeetingProcess();
        if (outcome == QLatin1String("login")) {
            QCOMPARE(host.count(kLoginRequest), 1);
            QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::none);
            QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
            QVERIFY(m_platform->prompts.isEmpty());
            return;
        }
        QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::micCameraPermissionInfo);
        if (outcome == QLatin1String("refused")) {
            QTRY_COMPARE(vm->currentOverlayScreen(), OverlayScreen::micCameraError);
            QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        } else {
            QTRY_COMPARE(vm->currentScreen(), PartyCurrentScreen::joining);
            QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::none);
        }
        QCOMPARE(host.count(kTokenRequest), outcome == QLatin1String("token") ? 1 : 0);
        QCOMPARE(host.count(kLoginRequest), 0);
        const bool joined = RecordingClient::instances().size() > clientsBefore;
        QCOMPARE(joined, outcome == QLatin1String("join"));
        if (joined) {
            QCOMPARE(RecordingClient::latest()->joinData->meetingId, QStringLiteral("room-1"));
            QCOMPARE(RecordingClient::latest()->joinData->meetingPin, QStringLiteral("4321"));
        }
    }

    void startWithBothPermissionsKnownRunsWithinTheCall()
    {
        auto vm = makeViewModel();
        QSignalSpy overlay(vm->session(), &PartySession::currentOverlayScreenChanged);
        NotificationRecorder host({kTokenRequest});
        vm->validateDataAndStartMeetingProcess();
        QCOMPARE(overlay.count(), 2); // info overlay set and cleared
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::joining);
        QCOMPARE(host.count(kTokenRequest), 1);
    }

    void resetAndStartNewPartyAsksForATokenEvenWithABadName()
    {
        auto vm = makeViewModel();
        vm->setCurrentUserName(QString());
        vm->setJoiningCase(PartyJoinCase::rejoinSelfParty);
        vm->setMeetingID(QStringLiteral("room-1"));
        NotificationRecorder host({kTokenRequest});
        vm->resetDataAndStartNewParty();
        QCOMPARE(host.count(kTokenRequest), 1);
        QVERIFY(vm->isErrorInCurrentUserName());
        QCOMPARE(vm->meetingID(), QString());
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::joining);
    }

    // Join --------------------------------------------------------------------------------------

    void joinUsesAFreshClientConfiguredInOrder()
    {
        auto vm = makeViewModel();
        vm->setcustomParameters({{QStringLiteral("cv_a"), 1}});
        vm->setcustomParameters({{QStringLiteral("cv_b"), 2}});
        vm->setMeetingID(QStringLiteral("room-1"));
        vm->setMeetingPIN(QStringLiteral("4321"));
        QPointer<RecordingClient> startUpClient = RecordingClient::latest();

        vm->joinMeeting();
        auto *first = RecordingClient::latest();
        QVERIFY(first != startUpClient);
        QCOMPARE(vm->corvaneClient(), first);
        QCOMPARE(first->calls, (QStringList{"setParameters", "setParameters", "setParameters", "setParameters",
                                            "setParameters", "joinMeeting"}));
        QCOMPARE(first->parameters, (QList<QVariantMap>{
                                        {{rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")}},
                                        {{rawValue(CVClientConstants::maxParticipantsLimit), 8}},
                                        {{QStringLiteral("cv_leave_chat_thread_on_leave"), true}},
                                        {{QStringLiteral("cv_a"), 1}},
                                        {{QStringLiteral("cv_b"), 2}},
                                    }));
        // Chat messages and the join's outcome find their receivers from the first moment in the room.
        QVERIFY(first->chatFollowedAtJoin);
        QVERIFY(first->joinFollowedAtJoin);
        QCOMPARE(first->joinData->meetingId, QStringLiteral("room-1"));
        QCOMPARE(first->joinData->meetingPin, QStringLiteral("4321"));
        QCOMPARE(first->joinData->displayName, QStringLiteral("Ada Lovelace"));
        QCOMPARE(first->joinConfig->userRole, CVUserRole::speaker);
        QVERIFY(first->joinConfig->isInitialAudioOn && first->joinConfig->isInitialVideoOn);
        QTRY_VERIFY(!startUpClient); // the released client goes away

        vm->joinMeeting();
        auto *second = RecordingClient::latest();
        QVERIFY(second != first);
        QCOMPARE(second->chatIdentifier, first->chatIdentifier);
    }

    void joinedEvent_data()
    {
        QTest::addColumn<PartyJoinCase>("joiningCase");
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QString>("secondEvent");
        QTest::newRow("new party, guest") << PartyJoinCase::startParty << true << "watchPartyVideoStartTNC";
        QTest::newRow("invitation") << PartyJoinCase::joinParty << false << "watchPartyJoinTNC";
        QTest::newRow("own party again") << PartyJoinCase::rejoinSelfParty << false << "watchPartyRejoin";
        QTest::newRow("other's party again, guest") << PartyJoinCase::rejoinOthersParty << true << "watchPartyRejoin";
    }

    void joinedEvent()
    {
        QFETCH(PartyJoinCase, joiningCase);
        QFETCH(bool, guest);
        QFETCH(QString, secondEvent);
        PersistedSettings::setValue(kGuestAccessCountKey, 2);
        auto vm = makeViewModel();
        vm->setJoiningCase(joiningCase);
        vm->setIsUserTavuGuest(guest);
        vm->setPartyJoinError(PartyJoinError::unknownError);
        vm->setCurrentUserGuestIDS({QStringLiteral("g-me")});
        vm->joinMeeting();
        NotificationRecorder analytics({kAnalytics});

        const auto me = makeUser(QStringLiteral("me"), QStringLiteral("Ada L."), QStringLiteral("g-me"));
        me->setAudioMuted(true);
        const auto other = makeUser(QStringLiteral("bo"));
        emit vm->corvaneClient()->didLocalUserJoinedMeeting(meetingWith({me, other}), me);

        QVERIFY(vm->hasUserJoinedMeeting());
        QCOMPARE(vm->partyJoinError(), PartyJoinError::noError);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::live);
        QVERIFY(vm->isLocalUserMicMuted());
        QVERIFY(!vm->isLocalUserVideoMuted());
        QCOMPARE(vm->localUser(), me);
        QCOMPARE(vm->allUsers(), (QList<CVMeetingUserRef>{me, other}));
        QCOMPARE(vm->currentUserGuestIDS(), (QStringList{"g-me", "g-me"})); // appended even when known
        // The meeting's name for the user is what is remembered, not the typed one.
        QCOMPARE(PersistedSettings::text(kCurrentUserNameKey), std::optional<QString>(QStringLiteral("Ada L.")));
        QCOMPARE(vm->guestAccessCounts(), guest ? 3 : 2);
        QCOMPARE(PersistedSettings::integer(kGuestAccessCountKey), std::optional<int>(guest ? 3 : 2));
        QCOMPARE(eventNames(analytics), (QStringList{QStringLiteral("watchPartyVideoPageLoad"), secondEvent}));
        const double loadTime = propertiesOf(analytics, QStringLiteral("watchPartyVideoPageLoad"))
                                    .value(QStringLiteral("videoPageLoadTime")).toDouble();
        QVERIFY(loadTime >= 0 && loadTime < 5);
    }

    void joinFailure_data()
    {
        using K = CVMeetingJoinError::Kind;
        QTest::addColumn<CVMeetingJoinError>("error");
        QTest::addColumn<PartyJoinError>("expected");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("failed to join call") << CVMeetingJoinError::failedToJoinCall(QStringLiteral("ICE failed"))
                                             << PartyJoinError::unknownError << "ICE failed" << QStringList();
        QTest::newRow("other") << CVMeetingJoinError::other(QStringLiteral("socket closed")) << PartyJoinError::unknownError
                               << "socket closed" << QStringList();
        QTest::newRow("invalid configuration") << CVMeetingJoinError(K::invalidConfiguration) << PartyJoinError::unknownError
                                               << QString() << QStringList();
        QTest::newRow("invalid meeting details") << CVMeetingJoinError(K::invalidMeetingDetails) << PartyJoinError::partyExpired
                                                 << QString() << QStringList{"watchPartyErrorLinkExpired"};
        QTest::newRow("meeting expired") << CVMeetingJoinError(K::meetingExpired) << PartyJoinError::partyExpired
                                         << QString() << QStringList{"watchPartyErrorLinkExpired"};
        QTest::newRow("failed to register user") << CVMeetingJoinError(K::failedToRegisterUser) << PartyJoinError::unknownError
                                                 << QString() << QStringList();
        QTest::newRow("participant limit") << CVMeetingJoinError(K::maxParticipantsLimit) << PartyJoinError::participantLimit
                                           << QString() << QStringList{"watchPartyFull"};
        QTest::newRow("party limit") << CVMeetingJoinError(K::partyLimitReached) << PartyJoinError::partyLimitReached
                                     << QString() << QStringList();
    }

    void joinFailure()
    {
        QFETCH(CVMeetingJoinError, error);
        QFETCH(PartyJoinError, expected);
        QFETCH(QString, logLine);
        QFETCH(QStringList, events);
        auto vm = makeViewModel();
        vm->setJoiningCase(PartyJoinCase::joinParty);
        vm->setMeetingID(QStringLiteral("room-1"));
        vm->setCurrentOverlayScreen(OverlayScreen::chat);
        vm->joinMeeting();
        vm->setCurrentScreen(PartyCurrentScreen::joining);
        auto *client = vm->corvaneClient();
        NotificationRecorder analytics({kAnalytics});
        LogRecorder log;

        emit vm->corvaneClient()->didLocalUserFailedToJoinMeeting(error);
        QCOMPARE(vm->partyJoinError(), expected);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(log.lines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QCOMPARE(eventNames(analytics), events);
        if (!events.isEmpty())
            QCOMPARE(propertiesOf(analytics, events.first()).value(QStringLiteral("partyID")).toString(), QStringLiteral("room-1"));
        // What the failure leaves alone.
        QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::chat);
        QCOMPARE(vm->joiningCase(), PartyJoinCase::joinParty);
        QCOMPARE(vm->meetingID(), QStringLiteral("room-1"));
        QCOMPARE(vm->corvaneClient(), client);
    }

    // Leave -------------------------------------------------------------------------------------

    void leaveMeeting_data()
    {
        QTest::addColumn<bool>("isForce");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("the user's leave") << false << QStringList{"watchPartyLeave/watchPartyCancel"};
        QTest::newRow("the host's leave") << true << QStringList();
    }

    void leaveMeeting()
    {
        QFETCH(bool, isForce);
        QFETCH(QStringList, events);
        auto vm = makeViewModel();
        vm->setMeetingID(QStringLiteral("room-1"));
        NotificationRecorder analytics({kAnalytics});
        vm->leaveMeeting(isForce);
        QCOMPARE(RecordingClient::latest()->calls.last(), QStringLiteral("leaveMeeting"));
        QCOMPARE(eventNames(analytics), events);
        if (!isForce)
            QCOMPARE(propertiesOf(analytics, events.first()).value(QStringLiteral("partyID")).toString(), QStringLiteral("room-1"));
    }

    void leftEvent_data()
    {
        QTest::addColumn<PartyJoinCase>("inParty");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<PartyJoinCase>("after");
        QTest::newRow("own new party") << PartyJoinCase::startParty << false << PartyJoinCase::rejoinSelfParty;
        QTest::newRow("own party again") << PartyJoinCase::rejoinSelfParty << false << PartyJoinCase::rejoinSelfParty;
        QTest::newRow("invitation") << PartyJoinCase::joinParty << false << PartyJoinCase::rejoinOthersParty;
        QTest::newRow("other's party again") << PartyJoinCase::rejoinOthersParty << false << PartyJoinCase::rejoinOthersParty;
        QTest::newRow("host-forced leave keeps the case") << PartyJoinCase::joinParty << true << PartyJoinCase::joinParty;
    }

    void leftEvent()
    {
        QFETCH(PartyJoinCase, inParty);
        QFETCH(bool, forced);
        QFETCH(PartyJoinCase, after);
        auto vm = makeViewModel();
        vm->setJoiningCase(inParty);
        vm->setMeetingID(QStringLiteral("room-1"));
        vm->setMeetingPIN(QStringLiteral("4321"));
        vm->setCurrentScreen(PartyCurrentScreen::live);
        vm->setCurrentOverlayScreen(OverlayScreen::leavingParty);
        vm->setAllUsers({makeUser(QStringLiteral("me"))});
        vm->setPartyJoinError(PartyJoinError::unknownError);
        vm->setIsForcePartyExit(forced);
        vm->setUnreadMessageCount(3);
        vm->setCurrentPartyVolume(0.8f);
        vm->setCurrentMediaPlayerVolume(0.1f);
        vm->setIsUserSpeakingOnMute(true);
        NotificationRecorder host({kAnalytics, kMediaVolume});

        emit vm->corvaneClient()->didLocalUserLeftMeeting(meetingWith({}), CVUserLeftReason::meetingEnded);
        QVERIFY(vm->allUsers().isEmpty());
        QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::none);
        QCOMPARE(vm->partyJoinError(), PartyJoinError::noError);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(vm->joiningCase(), after);
        QVERIFY(!vm->isForcePartyExit());
        QCOMPARE(vm->unreadMessageCount(), 0);
        QCOMPARE(vm->currentPartyVolume(), 0.25f);
        QCOMPARE(vm->currentMediaPlayerVolume(), 1.0f);
        QVERIFY(!vm->isUserSpeakingOnMute());
        // Kept for the rejoin.
        QCOMPARE(vm->meetingID(), QStringLiteral("room-1"));
        QCOMPARE(vm->meetingPIN(), QStringLiteral("4321"));
        // The host gets its volume back, without a volume event.
        QCOMPARE(eventNames(host), QStringList{QStringLiteral("watchPartyExit")});
        QCOMPARE(host.count(kMediaVolume), 1);
        const QVariant level = host.named(kMediaVolume).first().userInfo.toMap().value(QStringLiteral("newLevel"));
        QCOMPARE(level.typeId(), int(QMetaType::Float));
        QCOMPARE(level.toFloat(), 1.0f);
    }

    void forcedLeaveCompletesOnEveryLaterLeftEvent()
    {
        auto vm = makeViewModel();
        vm->setJoiningCase(PartyJoinCase::joinParty);
        vm->joinMeeting();
        NotificationRecorder analytics({kAnalytics});
        QList<bool> completions;
        vm->forceLeaveCurrentWatchParty([&](bool ok) { completions << ok; });
        QCOMPARE(RecordingClient::latest()->calls.last(), QStringLiteral("leaveMeeting"));
        QVERIFY(completions.isEmpty());

        emit vm->corvaneClient()->didLocalUserLeftMeeting(meetingWith({}), CVUserLeftReason::leaveMeeting);
        QCOMPARE(completions, QList<bool>{true});
        QCOMPARE(vm->joiningCase(), PartyJoinCase::startParty);
        QVERIFY(!vm->isForcePartyExit());

        // A later ordinary leave calls the stored completion again, and maps the case as usual.
        emit vm->corvaneClient()->didLocalUserLeftMeeting(meetingWith({}), CVUserLeftReason::leaveMeeting);
        QCOMPARE(completions, (QList<bool>{true, true}));
        QCOMPARE(vm->joiningCase(), PartyJoinCase::rejoinSelfParty);
        QCOMPARE(eventNames(analytics), (QStringList{"watchPartyExit", "watchPartyExit"}));
    }

    void completionMayStartAnotherForcedLeave()
    {
        auto vm = makeViewModel();
        int calls = 0;
        vm->forceLeaveCurrentWatchParty([&](bool) {
            if (++calls == 1)
                vm->forceLeaveCurrentWatchParty([&](bool) { calls += 10; });
        });
        emit vm->corvaneClient()->didLocalUserLeftMeeting(meetingWith({}), CVUserLeftReason::leaveMeeting);
        QCOMPARE(calls, 1);
        emit vm->corvaneClient()->didLocalUserLeftMeeting(meetingWith({}), CVUserLeftReason::leaveMeeting);
        QCOMPARE(calls, 11);
    }
};

QTEST_GUILESS_MAIN(TestJoinLeave)
#include "tst_join_leave.moc"
