// Two view models in two processes meet in a party that the create-party service made on a real media
// server (started beside this program by run_in_namespace.sh): the whole road a host's users take.
// The friend is this program with "--friend <party> <PIN> <service> <certificate>": it accepts the invitation, answers a chat
// message and reports what it sees.

#include "../media/scripted_authorization.h"
#include "meeting/janus/janus_connection.h"
#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/party_configuration.h"
#include "meeting/video_frame_source.h"
#include "platform/network_trust.h"
#include "platform/notification_center.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace wp;
using wp::test::ScriptedAuthorization;

namespace {

constexpr int kWaitMs = 30'000;
const QByteArray kTokenSecret = "network party token secret";

QString adminKey()
{
    QFile file(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// A view model as a host sets it up, with networked meeting clients and a host that answers token requests.
struct Party {
    std::shared_ptr<ScriptedAuthorization> devices = ScriptedAuthorization::install();
    std::unique_ptr<KTWatchPartyViewModel> vm;
    std::unique_ptr<KTWatchPartyView> view;

    Party(const QString &user, const QString &serviceHost)
    {
        CVClient::setFactory([] { return std::make_unique<JanusMeetingClient>(); });
        vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setUserType(KTPartyUserType::loggedIn(user));
        vm->setcustomParameters({{rawValue(CVClientConstants::apiServerHost), serviceHost}});
        view = std::make_unique<KTWatchPartyView>(
            [this, user] {
                QTimer::singleShot(0, view.get(), [user] {
                    NotificationCenter::defaultCenter().post(
                        rawValue(KTWatchPartyNotificationName::jwtTokenToCreateParty), nullptr,
                        QVariantMap{{QStringLiteral("jwtToken"), QString::fromLatin1(Jwt::issue(user, kTokenSecret))}});
                });
            },
            [](std::optional<QUrl>) {}, [](QString, QString, QString) {}, [](float) {}, [] {},
            [](const WatchPartyAnalyticEvent &) {});
        view->setViewModel(vm.get());
    }
    ~Party() { ScriptedAuthorization::uninstall(); }

    CVMeetingUserRef remote() const
    {
        for (const CVMeetingUserRef &user : vm->allUsers())
            if (user && user != vm->localUser())
                return user;
        return {};
    }
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    return condition();
}

int countFrames(VideoFrameSource *source, int wanted)
{
    int frames = 0;
    auto counting = QObject::connect(source, &VideoFrameSource::frameChanged, source, [&] { frames += !source->frame().isNull(); });
    waitFor([&] { return frames >= wanted; });
    QObject::disconnect(counting);
    return frames;
}

int runFriend(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    // The invitation carries the party, its PIN and who invites; the friend's host passes it on, and
    // points the module at the party service (argv[4]), whose certificate it trusts (argv[5]).
    NetworkTrust::addTrustedCertificate(QSslCertificate::fromPath(QString::fromUtf8(argv[5])).value(0));
    Party party(QStringLiteral("Bea Quinn"), QString::fromUtf8(argv[4]));
    if (!waitFor([&] { return party.vm->currentScreen() == PartyCurrentScreen::nameInput; }))
        return 3;
    party.vm->setMeetingData(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QStringLiteral("Ada Lovelace"));
    party.vm->validateDataAndStartMeetingProcess();
    if (!waitFor([&] { return party.vm->currentScreen() == PartyCurrentScreen::live; }))
        return 4;
    say(QStringLiteral("live"));
    if (!waitFor([&] { return party.remote() && party.remote()->streamView(); }))
        return 5;
    say(QStringLiteral("sees ") + party.remote()->displayName());
    if (countFrames(qobject_cast<VideoFrameSource *>(party.remote()->streamView()), 10) >= 10)
        say(QStringLiteral("frames"));
    const bool chatted = waitFor([&] {
        for (const WatchPartyChatMessage &message : party.vm->chatMessages())
            if (message.messageText == QLatin1String("Popcorn ready?") && message.isIncomingMessage)
                return true;
        return false;
    });
    if (chatted) {
        say(QStringLiteral("chat"));
        party.vm->sendChatMessage(QStringLiteral("Yes!"));
    }
    // Stays until the test is done with it.
    waitFor([] { return false; }, 60'000);
    return 0;
}

} // namespace

class TestNetworkViewModels : public QObject
{
    Q_OBJECT

    std::unique_ptr<JanusRooms> m_rooms;
    std::unique_ptr<LocalPartyService> m_service;
    QTemporaryDir m_folder;
    QString m_certificateFile;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QUrl server(qEnvironmentVariable("WP_MEDIA_SERVER_URL"));
        QVERIFY2(server.isValid() && !adminKey().isEmpty(), "run through run_in_namespace.sh");
        m_rooms = std::make_unique<JanusRooms>(server, adminKey(), QStringLiteral("room secret of the tests"));
        m_service = std::make_unique<LocalPartyService>(kTokenSecret, 10);
        m_service->setOwnerSecretKey("room secret of the tests"); // the key m_rooms makes the text rooms with
        m_service->setRoomCreator([this](const RoomCredentials &room, std::function<void(bool)> done) {
            m_rooms->create(room.room, room.key, PartyConfiguration::kPartyCapacity, [done](bool ok, const QString &) { done(ok); });
        });
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        NetworkTrust::addTrustedCertificate(m_service->certificate());
        QFile certificate(m_folder.filePath(QStringLiteral("service.pem")));
        QVERIFY(certificate.open(QIODevice::WriteOnly) && certificate.write(m_service->certificate().toPem()) > 0);
        m_certificateFile = certificate.fileName();
    }

    void aHostStartsAPartyAndAFriendJoinsFromAnotherProcess()
    {
        Party ada(QStringLiteral("Ada Lovelace"), m_service->hostText());
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::nameInput; }));
        ada.vm->validateDataAndStartMeetingProcess();
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::live; }));
        QCOMPARE(m_service->requests().last().status, 200);
        QVERIFY(!ada.vm->meetingID().isEmpty());

        // The party's identifier alone reaches nothing on the media server: its rooms go by other names.
        JanusConnection probe;
        QSignalSpy opened(&probe, &JanusConnection::opened);
        probe.open(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")));
        QVERIFY(opened.wait(kWaitMs));
        for (const char *plugin : {"janus.plugin.videoroom", "janus.plugin.textroom"}) {
            std::optional<qint64> handle;
            probe.attach(QLatin1String(plugin), [&](qint64 h, const QString &) { handle = h; });
            QTRY_VERIFY_WITH_TIMEOUT(handle.value_or(0) != 0, kWaitMs);
            std::optional<QJsonObject> listed;
            probe.message(*handle, {{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), ada.vm->meetingID()}},
                          {}, [&](const QJsonObject &reply) { listed = reply; });
            QTRY_VERIFY_WITH_TIMEOUT(listed.has_value(), kWaitMs);
            QVERIFY2(JanusConnection::errorCode(*listed) != 0, qPrintable(QJsonDocument(*listed).toJson()));
            QVERIFY(!JanusConnection::pluginData(*listed).contains(QStringLiteral("participants")));
        }

        QProcess bea;
        bea.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bea.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--friend"), ada.vm->meetingID(), ada.vm->meetingPIN(),
                                                            m_service->hostText(), m_certificateFile});
        QStringList said;
        auto beaSays = [&](const QString &line) {
            return waitFor([&] {
                while (bea.canReadLine())
                    said << QString::fromUtf8(bea.readLine()).trimmed();
                return said.contains(line) || bea.state() == QProcess::NotRunning;
            }) && said.contains(line);
        };
        QVERIFY2(beaSays(QStringLiteral("live")), qPrintable(said.join(u'|')));
        QVERIFY(waitFor([&] { return ada.vm->allUsers().size() == 2 && ada.remote() && ada.remote()->streamView(); }));
        QCOMPARE(ada.remote()->displayName(), QStringLiteral("Bea Quinn"));
        QVERIFY(countFrames(qobject_cast<VideoFrameSource *>(ada.remote()->streamView()), 10) >= 10);
        QVERIFY2(beaSays(QStringLiteral("sees Ada Lovelace")), qPrintable(said.join(u'|')));
        QVERIFY2(beaSays(QStringLiteral("frames")), qPrintable(said.join(u'|')));

        ada.vm->sendChatMessage(QStringLiteral("Popcorn ready?"));
        QVERIFY2(beaSays(QStringLiteral("chat")), qPrintable(said.join(u'|')));
        QVERIFY(waitFor([&] {
            const auto &messages = ada.vm->chatMessages();
            return std::any_of(messages.begin(), messages.end(), [](const WatchPartyChatMessage &m) {
                return m.messageText == QLatin1String("Yes!") && m.isIncomingMessage;
            });
        }));

        // Bea leaves: Ada's party goes on with one.
        bea.kill();
        bea.waitForFinished();
        QVERIFY(waitFor([&] { return ada.vm->allUsers().size() == 1; }, 60'000));
        ada.vm->openLeavePartyConfirmView();
        ada.vm->leaveMeeting(false);
        ada.vm->closeLeavePartyConfirmView(true);
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::nameInput; }));
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (argc > 5 && qstrcmp(argv[1], "--friend") == 0)
        return runFriend(argc, argv);
    QGuiApplication app(argc, argv);
    TestNetworkViewModels test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_view_models.moc"
