#include "platform/media_authorization.h"
#include "platform/settings.h"
#include "recording_client.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"
#include "session/persisted_keys.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace wp;
using namespace wp::test;

namespace
{

const QString kTokenNote = QStringLiteral("kt_wp_party_create_jwt_token");
const QString kShareNote = QStringLiteral("kt_wp_party_share_invite_request");
const QString kVolumeNote = QStringLiteral("kt_wp_party_change_media_player_volume");
const QString kAnalyticsNote = QStringLiteral("kt_wp_party_analytics_event");
const QString kTokenRequestNote = QStringLiteral("kt_wp_party_request_jwt_token");
const QString kLoginNote = QStringLiteral("kt_wp_party_user_login_request");
const QString kDeclaredLoginNote = QStringLiteral("kt_wp_party_request_to_user_login");
const QStringList kObserved{kTokenNote,     kShareNote,        kVolumeNote,
                            kAnalyticsNote, kTokenRequestNote, kLoginNote};

void post(const QString &name, const QVariant &userInfo = {})
{
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

/// Camera and microphone always granted, without touching real devices.
class GrantingProvider : public MediaAuthorizationProvider
{
public:
    PlatformAuthorizationStatus status(CaptureMediaType) override
    {
        return PlatformAuthorizationStatus::authorized;
    }
    void requestAccess(CaptureMediaType, std::function<void(bool)> granted) override { granted(true); }
};

/// Stands in for the host: records every callback.
struct Host {
    int tokenRequests = 0;
    int loginRequests = 0;
    QList<std::optional<QUrl>> termsLinks;
    QList<QStringList> shares;
    QList<float> levels;
    QList<QVariantMap> events; ///< envelopes received
    QElapsedTimer clock;

    std::unique_ptr<KTWatchPartyView> makeView(KTWatchPartyViewModel *vm = nullptr)
    {
        auto view = std::make_unique<KTWatchPartyView>(
            [this] { ++tokenRequests; }, [this](std::optional<QUrl> url) { termsLinks << url; },
            [this](QString id, QString pin, QString name) {
                shares << QStringList{id, pin, name};
            },
            [this](float level) { levels << level; }, [this] { ++loginRequests; },
            [this](const WatchPartyAnalyticEvent &event) { events << event.eventData; });
        view->setViewModel(vm);
        return view;
    }
    int total() const
    {
        return tokenRequests + loginRequests +
               int(termsLinks.size() + shares.size() + levels.size() + events.size());
    }
};

QVariantMap dataOf(const QVariantMap &envelope)
{
    return envelope.value("meta").toMap().value("data").toMap();
}

} // namespace

class TestHostBridge : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        MediaAuthorizationProvider::setCurrent(std::make_shared<GrantingProvider>());
    }
    void cleanupTestCase() { MediaAuthorizationProvider::setCurrent(nullptr); }
    void init()
    {
        clearPersistedSettings();
        m_factory = RecordingClient::install();
    }
    void cleanup() { m_factory.reset(); }

    // --- the root view -------------------------------------------------------------------------

    void subscriptionsLiveAsLongAsTheView()
    {
        auto &center = NotificationCenter::defaultCenter();
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        for (const QString &name : kObserved)
            QCOMPARE(center.observerCount(name), 1);
        QCOMPARE(center.observerCount(kDeclaredLoginNote), 0);

        view.reset();
        for (const QString &name : kObserved) {
            QCOMPARE(center.observerCount(name), 0);
            post(name, QVariantMap{{"newLevel", 0.5f}, {"jwtToken", ""}});
        }
        QCOMPARE(host.total(), 0);
        QCOMPARE(vm.partyJoinError(), PartyJoinError::noError); // no create request either
    }

    void eachNotificationCallsTheHostOnce()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        post(kTokenRequestNote);
        QCOMPARE(host.tokenRequests, 1);
        post(kLoginNote, QStringLiteral("anything"));
        QCOMPARE(host.loginRequests, 1);
        post(kDeclaredLoginNote);
        QCOMPARE(host.total(), 2);
    }

    void tokenFromUserInfo_data()
    {
        QTest::addColumn<QVariant>("userInfo");
        QTest::addColumn<QString>("token");
        QTest::newRow("a token") << QVariant(QVariantMap{{"jwtToken", "abc.def"}}) << "abc.def";
        QTest::newRow("in a hash") << QVariant(QVariantHash{{"jwtToken", "abc"}}) << "abc";
        QTest::newRow("white space is a token") << QVariant(QVariantMap{{"jwtToken", "  "}}) << "  ";
        QTest::newRow("no user info") << QVariant() << "";
        QTest::newRow("no key") << QVariant(QVariantMap{{"token", "abc"}}) << "";
        QTest::newRow("a number") << QVariant(QVariantMap{{"jwtToken", 12}}) << "";
        QTest::newRow("bytes") << QVariant(QVariantMap{{"jwtToken", QByteArray("abc")}}) << "";
        QTest::newRow("user info is a text") << QVariant(QStringLiteral("abc")) << "";
        QTest::newRow("user info is a list") << QVariant(QVariantList{"abc"}) << "";
    }

    void tokenFromUserInfo()
    {
        QFETCH(QVariant, userInfo);
        QFETCH(QString, token);
        QCOMPARE(jwtTokenFromUserInfo(userInfo), token);
    }

    void unusableTokenBecomesAnErrorOnTheHomeScreen()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        vm.setCurrentScreen(PartyCurrentScreen::joining);
        post(kTokenNote, QVariantMap{{"jwtToken", 42}});
        QCOMPARE(vm.partyJoinError(), PartyJoinError::unknownError);
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
    }

    void tokenReachesTheCreateRequestWithTheHostParameters()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        const QVariantMap first{{"cv_server", "a"}}, second{{"cv_server", "b"}, {"x", 1}};
        vm.setcustomParameters(first);
        vm.setcustomParameters(second);
        auto *client = RecordingClient::latest();
        const int before = int(client->parameters.size());
        LogRecorder log;
        post(kTokenNote, QVariantMap{{"jwtToken", "secret-token"}});
        QCOMPARE(vm.partyJoinError(), PartyJoinError::noError);
        QCOMPARE(client->parameters.mid(before), (QList<QVariantMap>{first, second}));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("secret-token"), qPrintable(line));
    }

    void shareRequestCarriesIdPinAndName()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        vm.setMeetingData("room-1", "4711", "Owner");
        vm.setCurrentUserName(" Ada ");
        vm.sendShareInvitationNotification(OverlayScreen::partyMenu);
        QCOMPARE(host.shares, (QList<QStringList>{{"room-1", "4711", " Ada "}}));
        QCOMPARE(host.total(), 1); // analytics are off
    }

    void withoutAViewModelNothingCrashes()
    {
        Host host;
        auto view = host.makeView();
        LogRecorder log;
        post(kTokenNote, QVariantMap{{"jwtToken", "abc"}});
        post(kShareNote);
        view->pressTermsAndConditionLink();
        QCOMPARE(host.total(), 0);
        QCOMPARE(log.lines().size(), 3);
        // Notifications that need no view model still reach the host.
        post(kVolumeNote, QVariantMap{{"newLevel", 0.5f}});
        post(kAnalyticsNote);
        QCOMPARE(host.total(), 2);
    }

    void theViewModelMayGoAway()
    {
        Host host;
        auto vm = std::make_unique<KTWatchPartyViewModel>();
        auto view = host.makeView(vm.get());
        vm.reset();
        QCOMPARE(view->viewModel(), nullptr);
        post(kShareNote);
        QCOMPARE(host.total(), 0);
    }

    void mediaPlayerLevel_data()
    {
        QTest::addColumn<QVariant>("userInfo");
        QTest::addColumn<QList<float>>("levels");
        QTest::newRow("a 32-bit float") << QVariant(QVariantMap{{"newLevel", 0.3f}}) << QList<float>{0.3f};
        QTest::newRow("silence") << QVariant(QVariantMap{{"newLevel", 0.0f}}) << QList<float>{0.0f};
        QTest::newRow("a double is not taken") << QVariant(QVariantMap{{"newLevel", 0.3}}) << QList<float>{};
        QTest::newRow("an integer is not taken") << QVariant(QVariantMap{{"newLevel", 1}}) << QList<float>{};
        QTest::newRow("a text is not taken") << QVariant(QVariantMap{{"newLevel", "0.3"}}) << QList<float>{};
        QTest::newRow("no key") << QVariant(QVariantMap{{"level", 0.3f}}) << QList<float>{};
        QTest::newRow("no user info") << QVariant() << QList<float>{};
        QTest::newRow("user info is a float") << QVariant(0.3f) << QList<float>{};
    }

    void mediaPlayerLevel()
    {
        QFETCH(QVariant, userInfo);
        QFETCH(QList<float>, levels);
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        post(kVolumeNote, userInfo);
        QCOMPARE(host.levels, levels);
        QCOMPARE(host.total(), int(levels.size()));
    }

    void mediaPlayerLevelFromTheViewModel()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        vm.sendMediaPlayerVolumeNotification(0.8f, false);
        QCOMPARE(host.levels, QList<float>{0.8f});
    }

    void analyticsReachTheHostInTheEnvelope()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        vm.setMixpanelEventsEnabled(true);
        vm.analytics()->report(PartyAnalyticEvent::exitParty);
        QCOMPARE(host.events.size(), 1);
        QCOMPARE(host.events.first().value("clientId").toString(), QStringLiteral("QXNT_Tamberly"));
        QCOMPARE(dataOf(host.events.first()).value("eventName").toString(), QStringLiteral("watchPartyExit"));
        QCOMPARE(host.total(), 1);
    }

    void unusableAnalyticsUserInfoGivesAnEmptyEvent_data()
    {
        QTest::addColumn<QVariant>("userInfo");
        QTest::addColumn<QVariantMap>("data");
        QTest::newRow("none") << QVariant() << QVariantMap{};
        QTest::newRow("a list") << QVariant(QVariantList{1, 2}) << QVariantMap{};
        QTest::newRow("a text") << QVariant(QStringLiteral("eventName")) << QVariantMap{};
        QTest::newRow("a hash is usable")
            << QVariant(QVariantHash{{"eventName", "x"}}) << QVariantMap{{"eventName", "x"}};
    }

    void unusableAnalyticsUserInfoGivesAnEmptyEvent()
    {
        QFETCH(QVariant, userInfo);
        QFETCH(QVariantMap, data);
        Host host;
        auto view = host.makeView();
        post(kAnalyticsNote, userInfo);
        QCOMPARE(host.events.size(), 1);
        QCOMPARE(host.events.first(), WatchPartyAnalyticEvent(data).eventData);
    }

    void pageLoadFollowsTheAppearance()
    {
        Host host;
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        auto view = host.makeView(&vm);
        QElapsedTimer clock;
        clock.start();
        view->viewDidAppear();
        QCOMPARE(host.events.size(), 0);
        QTRY_COMPARE(host.events.size(), 1);
        QVERIFY(clock.elapsed() >= 290);
        QCOMPARE(dataOf(host.events.first()).value("eventName").toString(),
                 QStringLiteral("watchPartyPageLoad"));
    }

    void pageLoad_data()
    {
        QTest::addColumn<PartyCurrentScreen>("screen");
        QTest::addColumn<bool>("removeViewModel");
        QTest::addColumn<bool>("removeView");
        QTest::newRow("skipped while live") << PartyCurrentScreen::live << false << false;
        QTest::newRow("skipped while joining") << PartyCurrentScreen::joining << false << false;
        QTest::newRow("view model gone") << PartyCurrentScreen::nameInput << true << false;
        QTest::newRow("view gone") << PartyCurrentScreen::nameInput << false << true;
    }

    void pageLoad()
    {
        QFETCH(PartyCurrentScreen, screen);
        QFETCH(bool, removeViewModel);
        QFETCH(bool, removeView);
        Host host;
        auto vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setMixpanelEventsEnabled(true);
        vm->setCurrentScreen(screen);
        auto view = host.makeView(vm.get());
        view->viewDidAppear();
        if (removeViewModel)
            vm.reset();
        if (removeView)
            view.reset();
        // Wait past the delay by a later timer, then check that nothing arrived.
        QTimer marker;
        marker.setSingleShot(true);
        QSignalSpy fired(&marker, &QTimer::timeout);
        marker.start(600);
        QVERIFY(fired.wait(2000));
        QCOMPARE(host.total(), 0);
    }

    void termsLink()
    {
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        view->pressTermsAndConditionLink();
        NotificationCenter::defaultCenter().post("cv_client_get_config_notification", nullptr,
                                                 QVariantMap{{"termsConditionUrl", "https://example.com/t"}});
        view->pressTermsAndConditionLink();
        QCOMPARE(host.termsLinks, (QList<std::optional<QUrl>>{std::nullopt, QUrl("https://example.com/t")}));
    }

    // --- host operations on the view model -----------------------------------------------------

    void setUserType_data()
    {
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QVariant>("persisted");
        QTest::addColumn<QString>("name");
        QTest::newRow("logged in") << false << QVariant("Stored") << "Host Name";
        QTest::newRow("guest with a stored name") << true << QVariant("Stored") << "Stored";
        QTest::newRow("guest without a stored name") << true << QVariant() << "";
        QTest::newRow("guest with a stored number") << true << QVariant(5) << "";
    }

    void setUserType()
    {
        QFETCH(bool, guest);
        QFETCH(QVariant, persisted);
        QFETCH(QString, name);
        KTWatchPartyViewModel vm;
        if (persisted.isValid())
            PersistedSettings::setValue(kCurrentUserNameKey, persisted);
        vm.setUserType(guest);
        vm.setCurrentUserName("typed");
        vm.setUserType(guest ? KTPartyUserType::guest() : KTPartyUserType::loggedIn("Host Name"));
        QCOMPARE(vm.isUserTavuGuest(), guest);
        QCOMPARE(vm.currentUserName(), name);
    }

    void setUserTypeByFlagKeepsTheName()
    {
        KTWatchPartyViewModel vm;
        vm.setCurrentUserName("Ada");
        LogRecorder log;
        vm.setUserType(true);
        QVERIFY(vm.isUserTavuGuest());
        vm.setUserType(false);
        QVERIFY(!vm.isUserTavuGuest());
        QCOMPARE(vm.currentUserName(), QStringLiteral("Ada"));
        QCOMPARE(log.lines(), (QStringList{"LOGS ::: WatchParty ::: Setting User Type Guest",
                                           "LOGS ::: WatchParty ::: Setting User Type Loggined"}));
    }

    void setMeetingData_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<PartyCurrentScreen>("screen");
        QTest::addColumn<PartyJoinCase>("joinCase");
        QTest::newRow("an invitation")
            << "room-9" << PartyCurrentScreen::nameInput << PartyJoinCase::joinParty;
        QTest::newRow("no identifier")
            << "" << PartyCurrentScreen::configLoading << PartyJoinCase::startParty;
    }

    void setMeetingData()
    {
        QFETCH(QString, id);
        QFETCH(PartyCurrentScreen, screen);
        QFETCH(PartyJoinCase, joinCase);
        KTWatchPartyViewModel vm;
        LogRecorder log;
        vm.setMeetingData(id, "864213", "Grace Hopper");
        QCOMPARE(vm.meetingID(), id);
        QCOMPARE(vm.meetingPIN(), QStringLiteral("864213"));
        QCOMPARE(vm.partyOwnerName(), QStringLiteral("Grace Hopper"));
        QCOMPARE(vm.currentScreen(), screen);
        QCOMPARE(vm.joiningCase(), joinCase);
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(log.lines()[0], QStringLiteral("LOGS ::: WatchParty ::: Setting MeetingID ") + id);
        QVERIFY(log.lines()[1].startsWith("LOGS ::: WatchParty ::: Setting MeetingPIN "));
        QVERIFY2(!log.lines()[1].contains("864213"), "the PIN must never reach the log");

        // A later configuration keeps the home screen of the invitation.
        NotificationCenter::defaultCenter().post("cv_client_get_config_notification", nullptr, QVariantMap{});
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(vm.joiningCase(), joinCase);
    }

    void forcedLeave()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        vm.setMeetingData("room-3", "1", "Owner");
        vm.setCurrentOverlayScreen(OverlayScreen::partyMenu);
        QList<bool> first, second;
        vm.forceLeaveCurrentWatchParty([&](bool ok) { first << ok; });
        NotificationRecorder events({kAnalyticsNote});
        vm.forceLeaveCurrentWatchParty([&](bool ok) { second << ok; });

        QVERIFY(vm.isForcePartyExit());
        QVERIFY(RecordingClient::latest()->calls.contains("leaveMeeting"));
        QCOMPARE(events.all().size(), 0); // a forced leave emits no leave event
        QCOMPARE(vm.joiningCase(), PartyJoinCase::startParty);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
        QCOMPARE(vm.meetingID(), QString());
        // The later completion replaced the earlier one.
        QVERIFY(vm.forceExitPartyCompletion());
        vm.forceExitPartyCompletion()(true);
        QCOMPARE(first, QList<bool>{});
        QCOMPARE(second, QList<bool>{true});
    }

    void guestAccessLimit_data()
    {
        QTest::addColumn<bool>("guest");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("loginRequests");
        QTest::newRow("guest at the limit") << true << 4 << 4 << 1;
        QTest::newRow("guest beyond the limit") << true << 9 << 4 << 1;
        QTest::newRow("guest with a limit of 0") << true << 0 << 0 << 1;
        QTest::newRow("guest below the limit") << true << 3 << 4 << 0;
        QTest::newRow("logged in, whatever the count") << false << 9 << 4 << 0;
    }

    void guestAccessLimit()
    {
        QFETCH(bool, guest);
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(int, loginRequests);
        PersistedSettings::setValue(kGuestAccessCountKey, count);
        Host host;
        KTWatchPartyViewModel vm;
        auto view = host.makeView(&vm);
        NotificationCenter::defaultCenter().post("cv_client_get_config_notification", nullptr,
                                                 QVariantMap{{"guestPartyJoiningLimit", limit}});
        vm.setUserType(guest ? KTPartyUserType::guest() : KTPartyUserType::loggedIn("Ada"));
        vm.validateDataAndStartMeetingProcess();
        QCOMPARE(host.loginRequests, loginRequests);
        if (loginRequests > 0) {
            // Refused before the permission check: nothing else moves.
            QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
            QCOMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
            QCOMPARE(host.tokenRequests, 0);
        } else {
            QTRY_COMPARE(host.tokenRequests, 1); // the start went on to ask for a token
        }
    }

    // Two view models in one process: each player request reaches only its own host's root view.
    void playerRequestsReachOnlyTheirOwnHost()
    {
        KTWatchPartyViewModel first;
        KTWatchPartyViewModel second;
        QList<int> followed{0, 0};
        KTWatchPartyView firstView({}, {}, {}, {}, {}, {});
        KTWatchPartyView secondView({}, {}, {}, {}, {}, {});
        firstView.setViewModel(&first);
        secondView.setViewModel(&second);
        firstView.setOnRequiredToFollowParty([&](const PartyPlayerSyncRequest &) { ++followed[0]; });
        secondView.setOnRequiredToFollowParty([&](const PartyPlayerSyncRequest &) { ++followed[1]; });
        NotificationRecorder posted({rawValue(KTWatchPartyNotificationName::playerSyncRequest)});
        PlayerRequest request;
        request.action = FollowAction::load;
        request.programmeId = QStringLiteral("film");
        request.atMs = 1;
        emit second.playback()->playerRequested(request);
        QCOMPARE(posted.all().size(), 1);
        QCOMPARE(posted.all().first().sender, second.hostBridge());
        QCOMPARE(followed, (QList<int>{0, 1}));
    }

    void shareRequestIsPostedOnceWithoutUserInfo()
    {
        KTWatchPartyViewModel vm;
        NotificationRecorder posted({kShareNote});
        vm.sendShareInvitationNotification(OverlayScreen::chat);
        QCOMPARE(posted.all().size(), 1);
        QCOMPARE(posted.all().first().sender, nullptr);
        QVERIFY(!posted.all().first().userInfo.isValid());
    }

    void appSettingsWithoutASettingsPage()
    {
        KTWatchPartyViewModel vm;
        LogRecorder log;
        vm.openAppSettings();
        QCOMPARE(log.lines(),
                 QStringList{"LOGS ::: WatchParty ::: No application settings page on this platform"});
    }
};

QTEST_GUILESS_MAIN(TestHostBridge)
#include "tst_host_bridge.moc"
