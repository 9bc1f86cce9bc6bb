// An example host: its player stand-in, and the watch party beside it, as the module's README tells a
// host to embed it. Without a party server the user arrives through an invitation to a party held by the
// in-process meeting; a new party there cannot be created (no create-party service runs in the app), and
// the panel says so.
//
//   --auto-party    offscreen run: starts or joins the party as the user would, logs once it has started,
//                   exits 0 (1 when a create or join fails, or nothing started within 30 s)
//   --first-frame   prints the time and peak memory at the first frame of the party's home screen, exits
//   --party-server <file>   (built with EXAMPLE_HOST_NETWORK) parties across machines: the connection file
//                   scripts/party-server writes (its create-party service, media server, certificates and
//                   the token secret this example's back-end stand-in signs with)

#include "example_back_end.h"
#include "example_host.h"
#include "example_player.h"

#include "meeting/inprocess/simulated_meeting.h"
#include "platform/media_authorization.h"
#include "session/kt_watch_party_view_model.h"
#ifdef EXAMPLE_HOST_NETWORK
#include "meeting/janus/janus_meeting_client.h"
#endif

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace wp;

namespace {

const QString kPartyId = QStringLiteral("example-party");
const QString kPartyPin = QStringLiteral("424242");
const QString kFriend = QStringLiteral("Grace Hopper");
const QString kUser = QStringLiteral("Ada Lovelace");
constexpr int kAutoPartyDeadlineMs = 30000;

// This window asks for no camera or microphone: the in-process meeting shows synthetic pictures. A host
// that asks its platform answers here with what the platform says.
class ExampleAuthorization : public MediaAuthorizationProvider
{
public:
    PlatformAuthorizationStatus status(CaptureMediaType) override { return PlatformAuthorizationStatus::authorized; }
    void requestAccess(CaptureMediaType, std::function<void(bool)> granted) override { granted(true); }
};

// Peak resident memory in KiB, and which libraries only a live party needs are already loaded.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

QStringList liveOnlyLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = maps.readAll();
    QStringList loaded;
    for (const char *name : {"libgstreamer-1.0", "librlottie", "libwatchparty_network", "libQt6WebSockets"}) {
        if (text.contains(name))
            loaded.append(QString::fromLatin1(name));
    }
    return loaded;
}

#ifdef EXAMPLE_HOST_NETWORK
// What scripts/party-server writes for the machines that join it. A real host knows its party service
// and media server from its own configuration, trusts their certificates through the system, and keeps
// the token secret on its back end.
struct PartyServer {
    QString service;
    QString mediaServer;
    QByteArray tokenSecret;
};

std::optional<PartyServer> readPartyServer(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    const QJsonObject connection = QJsonDocument::fromJson(file.read(1024 * 1024)).object();
    PartyServer server{connection.value(QStringLiteral("partyService")).toString(),
                       connection.value(QStringLiteral("mediaServer")).toString(),
                       connection.value(QStringLiteral("tokenSecret")).toString().toUtf8()};
    if (server.service.isEmpty() || server.mediaServer.isEmpty() || server.tokenSecret.isEmpty()) {
        *why = QStringLiteral("not a party server's connection file");
        return std::nullopt;
    }
    // The server's own certificates, trusted as a Qt application trusts any: in the default TLS
    // configuration, which the module's requests start from.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    for (const QJsonValue &pem : connection.value(QStringLiteral("certificates")).toArray())
        tls.addCaCertificates(QSslCertificate::fromData(pem.toString().toLatin1()));
    QSslConfiguration::setDefaultConfiguration(tls);
    return server;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("watchparty-example-host"));
    QGuiApplication::setOrganizationName(QStringLiteral("WatchPartyExample"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption autoOption(QStringLiteral("auto-party"), QStringLiteral("Start or join the party offscreen, report, exit."));
    const QCommandLineOption firstFrameOption(QStringLiteral("first-frame"),
                                              QStringLiteral("Report time and memory at the first home-screen frame, exit."));
    parser.addOptions({autoOption, firstFrameOption});
#ifdef EXAMPLE_HOST_NETWORK
    const QCommandLineOption partyServerOption(
        QStringLiteral("party-server"),
        QStringLiteral("Make and join parties on the party server whose connection file is <file> (written by "
                       "scripts/party-server)."),
        QStringLiteral("file"));
    parser.addOption(partyServerOption);
#endif
    parser.process(app);
    const bool autoParty = parser.isSet(autoOption);
    const bool firstFrame = parser.isSet(firstFrameOption);

    MediaAuthorizationProvider::setCurrent(std::make_shared<ExampleAuthorization>());
    ExampleBackEnd backEnd;
    bool networked = false;
#ifdef EXAMPLE_HOST_NETWORK
    std::optional<PartyServer> server;
    if (parser.isSet(partyServerOption)) {
        QString why;
        server = readPartyServer(parser.value(partyServerOption), &why);
        if (!server) {
            say(QStringLiteral("the party server's connection file cannot be used: ") + why);
            return 2;
        }
        // Parties across machines: the networked client, installed before the view model is built.
        CVClient::setFactory([] { return std::make_unique<JanusMeetingClient>(); });
        backEnd = ExampleBackEnd(server->tokenSecret);
        networked = true;
    }
#endif
    if (!networked) {
        // The invitation: a real host reads it from its link; here the in-process meeting holds the party,
        // with the friend who sent it already in.
        SimulatedMeeting::instance().createRoom(kPartyId, kPartyPin);
        SimulatedMeeting::instance().addRemoteParticipant(kPartyId, kFriend);
    }

    KTWatchPartyViewModel viewModel;
    viewModel.setUserType(KTPartyUserType::loggedIn(kUser));
    if (!networked)
        viewModel.setMeetingData(kPartyId, kPartyPin, kFriend);
#ifdef EXAMPLE_HOST_NETWORK
    if (server)
        viewModel.setcustomParameters({{rawValue(CVClientConstants::apiServerHost), server->service},
                                       {JanusMeetingClient::kServerUrlParameter, server->mediaServer}});
#endif
    ExampleHost host(&viewModel, backEnd, kUser);
    // Every change of the player by the user (or by a request of the party) is reported.
    ExamplePlayer player([&viewModel](const QString &programme, qint64 positionMs, bool isPlaying, double rate) {
        viewModel.reportPlayerState(programme, positionMs, isPlaying, rate, PlayerReportCause::userAction);
    });
    host.playSoundOf(&player);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(WATCHPARTY_QML_DIR));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)},
                                 {QStringLiteral("host"), QVariant::fromValue(&host)},
                                 {QStringLiteral("player"), QVariant::fromValue(&player)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/ExampleHost/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        say(QStringLiteral("the window could not be made"));
        return 1;
    }

    if (firstFrame) {
        auto shown = std::make_shared<QMetaObject::Connection>();
        *shown = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, shown] {
            if (viewModel.currentScreen() != PartyCurrentScreen::nameInput)
                return;
            QObject::disconnect(*shown);
            // The time and memory first, so that the look at the loaded libraries is not counted.
            std::printf("first-home-frame-ms %lld peak-rss-kib %ld\n", static_cast<long long>(sinceStart.elapsed()),
                        peakResidentKiB());
            std::fflush(stdout);
            const QStringList live = liveOnlyLibraries();
            std::printf("live-party-libraries %s\n", live.isEmpty() ? "none" : qPrintable(live.join(QLatin1Char(','))));
            std::fflush(stdout);
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
        });
    }

    bool pressed = false, started = false;
    if (autoParty) {
        // The user presses the home screen's button once, when it shows; the party has started when the
        // live screen shows the user in the room (with the friend who invited her, in the in-process meeting).
        const auto follow = [&] {
            const PartyCurrentScreen screen = viewModel.currentScreen();
            const bool withFriend = std::any_of(viewModel.allUsers().begin(), viewModel.allUsers().end(),
                                                [](const CVMeetingUserRef &user) { return user && user->displayName() == kFriend; });
            if (screen == PartyCurrentScreen::nameInput && !pressed) {
                pressed = true;
                QTimer::singleShot(0, &viewModel, [&] { viewModel.startParty(); });
            } else if (!started && screen == PartyCurrentScreen::live && viewModel.hasUserJoinedMeeting()
                       && (networked ? !viewModel.allUsers().isEmpty() : withFriend)) {
                started = true;
                say(QStringLiteral("party started: %1 with %2 participants")
                        .arg(viewModel.getCurrentPartyID())
                        .arg(viewModel.allUsers().size()));
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            }
        };
        QObject::connect(viewModel.session(), &PartySession::currentScreenChanged, &app, follow);
        QObject::connect(viewModel.session(), &PartySession::hasUserJoinedMeetingChanged, &app, follow);
        QObject::connect(viewModel.roster(), &PartyRoster::allUsersChanged, &app, follow);
        QObject::connect(&host, &ExampleHost::partyFailed, &app, [] { QCoreApplication::exit(1); });
        follow();
        QTimer::singleShot(kAutoPartyDeadlineMs, &app, [] {
            say(QStringLiteral("no party started within 30 s"));
            QCoreApplication::exit(1);
        });
    }
    return app.exec();
}
