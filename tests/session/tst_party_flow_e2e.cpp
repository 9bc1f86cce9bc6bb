// The whole party road with the in-process meeting and the local HTTPS party service:
// a host that answers the module's callbacks, real TLS, real rooms.
#include "media/scripted_authorization.h"
#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "platform/network_trust.h"
#include "platform/settings.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"
#include "session/persisted_keys.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace wp;
using namespace wp::test;

using Platform = PlatformAuthorizationStatus;
Q_DECLARE_METATYPE(wp::PlatformAuthorizationStatus)
Q_DECLARE_METATYPE(wp::CVMeetingJoinError)

namespace {

const QByteArray kSecret = "party flow secret";

/// The host application: answers a token request with a token of its own signer, counts the rest.
struct Host {
    QByteArray nextToken;
    int tokenRequests = 0;
    int loginRequests = 0;
    QList<float> volumes;
    QStringList events;
    std::unique_ptr<KTWatchPartyView> view;

    explicit Host(KTWatchPartyViewModel &vm)
    {
        nextToken = Jwt::issue(QStringLiteral("ada"), kSecret);
        view = std::make_unique<KTWatchPartyView>(
            [this] {
                ++tokenRequests;
                // Like a host that fetches the token first: the answer comes later.
                QTimer::singleShot(0, view.get(), [this] {
                    NotificationCenter::defaultCenter().post(rawValue(KTWatchPartyNotificationName::jwtTokenToCreateParty),
                                                             nullptr, QVariantMap{{QStringLiteral("jwtToken"), QString::fromLatin1(nextToken)}});
                });
            },
            [](std::optional<QUrl>) {}, [](QString, QString, QString) {}, [this](float level) { volumes << level; },
            [this] { ++loginRequests; },
            [this](const WatchPartyAnalyticEvent &event) {
                events << event.eventData.value(QStringLiteral("meta")).toMap().value(QStringLiteral("data")).toMap()
                              .value(QStringLiteral("eventName")).toString();
            });
        view->setViewModel(&vm);
    }
};

QString headerValue(const LocalPartyService::ReceivedRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return {};
}

QList<QByteArray> headerNames(const LocalPartyService::ReceivedRequest &request)
{
    QList<QByteArray> names;
    for (const auto &header : request.headers)
        names << header.first.toLower();
    return names;
}

} // namespace

class TestPartyFlowEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalPartyService> m_service;
    std::shared_ptr<ScriptedAuthorization> m_platform;

    /// A view model set up the way a host does it, on the home screen with analytics on.
    std::unique_ptr<KTWatchPartyViewModel> makeViewModel(const QString &serviceHost)
    {
        auto vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setUserType(KTPartyUserType::loggedIn(QStringLiteral("Ada Lovelace")));
        vm->setcustomParameters({{rawValue(CVClientConstants::apiServerHost), serviceHost}});
        [&] { QTRY_COMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput); }(); // configuration arrived
        vm->setMixpanelEventsEnabled(true);
        return vm;
    }

    /// The user's leave: confirmation, leave request, then the meeting's answer.
    static void leave(KTWatchPartyViewModel &vm)
    {
        vm.openLeavePartyConfirmView();
        vm.leaveMeeting(false);
        vm.closeLeavePartyConfirmView(true);
        QTRY_COMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_service = std::make_unique<LocalPartyService>(kSecret, 10);
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
    }
    void init()
    {
        clearPersistedSettings();
        SimulatedMeeting::instance().clear();
        m_service->resetPartyCount();
        m_service->setPartyLimit(10);
        NetworkTrust::clearTrustedCertificates();
        NetworkTrust::addTrustedCertificate(m_service->certificate());
        m_platform = ScriptedAuthorization::install();
    }
    void cleanup()
    {
        ScriptedAuthorization::uninstall();
        m_platform.reset();
        NetworkTrust::clearTrustedCertificates();
    }

    void startLeaveRejoinAndStartAgain()
    {
        m_platform->video.status = Platform::notDetermined;
        m_platform->audio.status = Platform::notDetermined;
        auto vm = makeViewModel(m_service->hostText());
        Host host(*vm);
        const int requestsBefore = int(m_service->requests().size());

        // Start: permission prompts, token, create request, join.
        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE_WITH_TIMEOUT(vm->currentScreen(), PartyCurrentScreen::live, 15000);
        QCOMPARE(host.tokenRequests, 1);
        QCOMPARE(m_service->requests().size(), requestsBefore + 1);
        const auto created = m_service->requests().last();
        QCOMPARE(created.status, 200);
        QCOMPARE(created.method, QByteArray("POST"));
        QCOMPARE(created.path, QStringLiteral("/api/thirdparty/validateExtTokenAndProvisionRoom"));
        const QList<QByteArray> names = headerNames(created);
        QVERIFY(names.indexOf("deviceid") < names.indexOf("authorization"));
        QVERIFY(names.indexOf("authorization") < names.indexOf("content-type"));
        QCOMPARE(headerValue(created, "authorization"), QString::fromLatin1(host.nextToken));
        QCOMPARE(headerValue(created, "content-type"), QStringLiteral("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(created.body).object();
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
        QCOMPARE(body.value(QStringLiteral("lname")).toString(), QStringLiteral("Lovelace"));
        const QString firstUniqueId = body.value(QStringLiteral("uniqueId")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(firstUniqueId).hasMatch());

        const QString room = vm->meetingID();
        QVERIFY(SimulatedMeeting::instance().hasRoom(room));
        QCOMPARE(SimulatedMeeting::instance().participants(room).size(), 1);
        QCOMPARE(vm->localUser()->displayName(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(PersistedSettings::text(kCurrentUserNameKey), std::optional<QString>(QStringLiteral("Ada Lovelace")));
        QVERIFY(host.events.contains(QStringLiteral("watchPartyAudioVideoPermission")));
        QCOMPARE(host.events.mid(host.events.indexOf(QStringLiteral("watchPartyVideoPageLoad"))),
                 (QStringList{"watchPartyVideoPageLoad", "watchPartyVideoStartTNC"}));

        // Leave: back home, in the rejoin case, the host's player at full volume.
        leave(*vm);
        QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::none);
        QCOMPARE(vm->joiningCase(), PartyJoinCase::rejoinSelfParty);
        QCOMPARE(host.volumes.last(), 1.0f);
        QVERIFY(SimulatedMeeting::instance().participants(room).isEmpty());

        // Rejoin: the same room, no token and no create request.
        host.events.clear();
        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE_WITH_TIMEOUT(vm->currentScreen(), PartyCurrentScreen::live, 15000);
        QCOMPARE(vm->meetingID(), room);
        QCOMPARE(host.tokenRequests, 1);
        QCOMPARE(m_service->requests().size(), requestsBefore + 1);
        QCOMPARE(host.events, (QStringList{"watchPartyVideoPageLoad", "watchPartyRejoin"}));

        // A new party after leaving asks for a token again and gets a new room.
        leave(*vm);
        vm->resetDataAndStartNewParty();
        QTRY_COMPARE_WITH_TIMEOUT(vm->currentScreen(), PartyCurrentScreen::live, 15000);
        QCOMPARE(host.tokenRequests, 2);
        QVERIFY(vm->meetingID() != room);
        const QJsonObject second = QJsonDocument::fromJson(m_service->requests().last().body).object();
        QVERIFY(second.value(QStringLiteral("uniqueId")).toString() != firstUniqueId);
        leave(*vm);
    }

    void invitationJoinsWithoutAToken()
    {
        SimulatedMeeting::instance().createRoom(QStringLiteral("room-inv"), QStringLiteral("1111"));
        SimulatedMeeting::instance().addRemoteParticipant(QStringLiteral("room-inv"), QStringLiteral("Bo Ng"));
        auto vm = makeViewModel(m_service->hostText());
        Host host(*vm);
        const int requestsBefore = int(m_service->requests().size());
        vm->setMeetingData(QStringLiteral("room-inv"), QStringLiteral("1111"), QStringLiteral("Bo Ng"));
        QCOMPARE(vm->joiningCase(), PartyJoinCase::joinParty);

        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE_WITH_TIMEOUT(vm->currentScreen(), PartyCurrentScreen::live, 15000);
        QCOMPARE(host.tokenRequests, 0);
        QCOMPARE(m_service->requests().size(), requestsBefore);
        QCOMPARE(vm->allUsers().size(), 2);
        QVERIFY(host.events.endsWith(QStringLiteral("watchPartyJoinTNC")));
        leave(*vm);
        QCOMPARE(vm->joiningCase(), PartyJoinCase::rejoinOthersParty);
    }

    void guestReachesTheLimitByJoining()
    {
        PersistedSettings::setValue(kGuestAccessCountKey, 3);
        PersistedSettings::setValue(kCurrentUserNameKey, QStringLiteral("Guest Star"));
        SimulatedMeeting::instance().createRoom(QStringLiteral("room-g"), QStringLiteral("2222"));
        auto vm = makeViewModel(m_service->hostText());
        vm->setUserType(KTPartyUserType::guest());
        Host host(*vm);
        vm->setMeetingData(QStringLiteral("room-g"), QStringLiteral("2222"), QStringLiteral("Bo"));

        // Count 3 of 4: the join goes ahead and raises it to 4.
        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE_WITH_TIMEOUT(vm->currentScreen(), PartyCurrentScreen::live, 15000);
        QCOMPARE(PersistedSettings::integer(kGuestAccessCountKey), std::optional<int>(4));
        leave(*vm);

        // Count 4 of 4: exactly one login request, no permission check, nothing else.
        m_platform->video.status = Platform::notDetermined;
        vm->validateDataAndStartMeetingProcess();
        QCOMPARE(host.loginRequests, 1);
        QVERIFY(m_platform->prompts.isEmpty());
        QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::none);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(host.tokenRequests, 0);
    }

    void permissionRefused_data()
    {
        QTest::addColumn<Platform>("camera");
        QTest::addColumn<bool>("cameraAnswer");
        QTest::addColumn<Platform>("mic");
        QTest::addColumn<bool>("micAnswer");
        QTest::addColumn<bool>("permissionEvent");
        QTest::newRow("refused at the camera prompt") << Platform::notDetermined << false << Platform::notDetermined << true << true;
        QTest::newRow("refused at the microphone prompt") << Platform::authorized << true << Platform::notDetermined << false << false;
        QTest::newRow("camera restricted") << Platform::restricted << true << Platform::authorized << true << false;
    }

    void permissionRefused()
    {
        QFETCH(Platform, camera);
        QFETCH(bool, cameraAnswer);
        QFETCH(Platform, mic);
        QFETCH(bool, micAnswer);
        QFETCH(bool, permissionEvent);
        m_platform->video = {camera, cameraAnswer};
        m_platform->audio = {mic, micAnswer};
        auto vm = makeViewModel(m_service->hostText());
        Host host(*vm);

        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE(vm->currentOverlayScreen(), OverlayScreen::micCameraError);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(host.tokenRequests, 0);
        QCOMPARE(host.events.contains(QStringLiteral("watchPartyAudioVideoPermission")), permissionEvent);
        // The refusal is remembered by the platform: the next start fails at once, without prompts.
        const auto prompts = m_platform->prompts.size();
        vm->setCurrentOverlayScreen(OverlayScreen::none);
        vm->validateDataAndStartMeetingProcess();
        QCOMPARE(vm->currentOverlayScreen(), OverlayScreen::micCameraError);
        QCOMPARE(m_platform->prompts.size(), prompts);
    }

    void createFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<PartyJoinError>("error");
        QTest::newRow("all parties taken") << "limit" << PartyJoinError::partyLimitReached;
        QTest::newRow("expired token") << "expired" << PartyJoinError::unknownError;
        QTest::newRow("certificate not trusted") << "untrusted" << PartyJoinError::unknownError;
        QTest::newRow("closed port") << "closed" << PartyJoinError::unknownError;
    }

    void createFailures()
    {
        QFETCH(QString, fault);
        QFETCH(PartyJoinError, error);
        QString serviceHost = m_service->hostText();
        if (fault == QLatin1String("closed")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            serviceHost = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        }
        auto vm = makeViewModel(serviceHost);
        Host host(*vm);
        if (fault == QLatin1String("limit"))
            m_service->setPartyLimit(0);
        if (fault == QLatin1String("expired"))
            host.nextToken = Jwt::issue(QStringLiteral("ada"), kSecret, -60);
        if (fault == QLatin1String("untrusted"))
            NetworkTrust::clearTrustedCertificates();

        vm->validateDataAndStartMeetingProcess();
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::joining);
        QTRY_COMPARE_WITH_TIMEOUT(vm->partyJoinError(), error, 15000);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QVERIFY(host.events.endsWith(QStringLiteral("watchPartyCreationError")));
        QCOMPARE(m_service->partyCount(), 0);
        QVERIFY(vm->meetingID().isEmpty());
    }

    void joinFailures_data()
    {
        using K = CVMeetingJoinError::Kind;
        QTest::addColumn<CVMeetingJoinError>("failure");
        QTest::addColumn<PartyJoinError>("error");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("event");
        QTest::newRow("failed to join call") << CVMeetingJoinError::failedToJoinCall(QStringLiteral("media path failed"))
                                             << PartyJoinError::unknownError << "media path failed" << QString();
        QTest::newRow("other") << CVMeetingJoinError::other(QStringLiteral("server said no")) << PartyJoinError::unknownError
                               << "server said no" << QString();
        QTest::newRow("invalid configuration") << CVMeetingJoinError(K::invalidConfiguration) << PartyJoinError::unknownError << QString() << QString();
        QTest::newRow("invalid meeting details") << CVMeetingJoinError(K::invalidMeetingDetails) << PartyJoinError::partyExpired
                                                 << QString() << "watchPartyErrorLinkExpired";
        QTest::newRow("meeting expired") << CVMeetingJoinError(K::meetingExpired) << PartyJoinError::partyExpired
                                         << QString() << "watchPartyErrorLinkExpired";
        QTest::newRow("failed to register user") << CVMeetingJoinError(K::failedToRegisterUser) << PartyJoinError::unknownError << QString() << QString();
        QTest::newRow("participant limit") << CVMeetingJoinError(K::maxParticipantsLimit) << PartyJoinError::participantLimit
                                           << QString() << "watchPartyFull";
        QTest::newRow("party limit") << CVMeetingJoinError(K::partyLimitReached) << PartyJoinError::partyLimitReached << QString() << QString();
    }

    void joinFailures()
    {
        QFETCH(CVMeetingJoinError, failure);
        QFETCH(PartyJoinError, error);
        QFETCH(QString, logLine);
        QFETCH(QString, event);
        SimulatedMeeting::instance().createRoom(QStringLiteral("room-f"), QStringLiteral("3333"));
        auto vm = makeViewModel(m_service->hostText());
        Host host(*vm);
        vm->setMeetingData(QStringLiteral("room-f"), QStringLiteral("3333"), QStringLiteral("Bo"));
        SimulatedMeeting::instance().failNextJoin(failure);
        LogRecorder log;

        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE_WITH_TIMEOUT(vm->partyJoinError(), error, 15000);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(u'\n')));
        const QStringList failureEvents{QStringLiteral("watchPartyErrorLinkExpired"), QStringLiteral("watchPartyFull")};
        QStringList emitted;
        for (const QString &name : host.events)
            if (failureEvents.contains(name))
                emitted << name;
        QCOMPARE(emitted, event.isEmpty() ? QStringList() : QStringList{event});
    }

    void wrongPinIsAnExpiredLink()
    {
        SimulatedMeeting::instance().createRoom(QStringLiteral("room-p"), QStringLiteral("4444"));
        auto vm = makeViewModel(m_service->hostText());
        Host host(*vm);
        vm->setMeetingData(QStringLiteral("room-p"), QStringLiteral("0000"), QStringLiteral("Bo"));
        vm->validateDataAndStartMeetingProcess();
        QTRY_COMPARE_WITH_TIMEOUT(vm->partyJoinError(), PartyJoinError::partyExpired, 15000);
        QVERIFY(host.events.endsWith(QStringLiteral("watchPartyErrorLinkExpired")));
    }
};

QTEST_GUILESS_MAIN(TestPartyFlowEndToEnd)
#include "tst_party_flow_e2e.moc"
