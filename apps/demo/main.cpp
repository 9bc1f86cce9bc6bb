// The demo host: a streaming app's window with its player and, beside it, the watch party on the
// embedded default (the in-process meeting, a local create-party service and a local GIF search).
//
// With a display it stays open for you to use. Without one (or with --tour) it walks a scripted
// tour through a whole party and every state before it, saves one picture per state, and exits.
// With --auto-party it is instead one person of a party, without a window (see DemoScript): on a party
// server (--party-server) two of them on two machines make a party together, the second from the
// first one's invitation (--invitation-file, --join).

#include "demo_camera.h"
#include "demo_friends.h"
#include "demo_host.h"
#include "demo_script.h"
#include "demo_tour.h"

#include "meeting/inprocess/simulated_meeting.h"
#include "platform/log.h"
#include "session/kt_watch_party_view_model.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(WatchPartyPlugin)

using namespace wp;

namespace {

constexpr int kHeadlessDeadlineMs = 120000;
/// How long a party without a window lasts at most (--auto-party): it ends by itself.
constexpr int kAutoPartyMs = 300000;

void say(const QString &text)
{
    logLine(QStringLiteral("Demo"), text);
}

/// Peak resident memory of this process in KiB (0 where the system does not say).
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

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("watchparty-demo"));
    QGuiApplication::setOrganizationName(QStringLiteral("WatchParty"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Watch party demo host"));
    parser.addHelpOption();
    QCommandLineOption tourOption(QStringLiteral("tour"),
                                  QStringLiteral("Walk the scripted tour and save its pictures in <dir>."),
                                  QStringLiteral("dir"));
    QCommandLineOption analyticsOption(QStringLiteral("analytics"),
                                       QStringLiteral("Append the analytics events to <file> (JSON lines)."),
                                       QStringLiteral("file"));
    QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("The host's logged-in user."),
                                  QStringLiteral("name"), QStringLiteral("Ada Lovelace"));
    QCommandLineOption stayOption(QStringLiteral("stay"), QStringLiteral("Keep the window open after the tour."));
    QCommandLineOption benchOption(QStringLiteral("bench-first-frame"),
                                   QStringLiteral("Print the time and peak memory at the first frame of the home "
                                                  "screen, then exit."));
    QCommandLineOption partyServerOption(QStringLiteral("party-server"),
                                         QStringLiteral("Join parties on the party server whose connection file is <file> "
                                                        "(written by scripts/party-server)."),
                                         QStringLiteral("file"));
    QCommandLineOption joinOption(QStringLiteral("join"),
                                  QStringLiteral("Open the invitation <link> (as the invitation panel shows it, "
                                                 "watchparty://join?…): the home screen offers to join its party."),
                                  QStringLiteral("link"));
    QCommandLineOption autoPartyOption(
        QStringLiteral("auto-party"),
        QStringLiteral("Play one person of a party by script (for runs without a display): start a party (or "
                       "join the --join invitation) as soon as the party "
                       "service is there, share its invitation, and print what happens as LOGS lines (the party "
                       "joined, each participant's pictures, each chat message from someone else). Ends after 5 "
                       "minutes, or with exit code 1 when the party cannot be started or joined."));
    QCommandLineOption sayOption(QStringLiteral("say"),
                                 QStringLiteral("With --auto-party: send <text> to the chat once someone else's "
                                                "pictures come."),
                                 QStringLiteral("text"));
    QCommandLineOption invitationFileOption(QStringLiteral("invitation-file"),
                                            QStringLiteral("Write each invitation shared to <file> as its link "
                                                           "(readable by you only), for another machine's --join."),
                                            QStringLiteral("file"));
    parser.addOptions({tourOption, analyticsOption, userOption, stayOption, benchOption, partyServerOption, joinOption,
                       autoPartyOption, sayOption, invitationFileOption});
    parser.process(app);
    if (parser.isSet(partyServerOption)) {
        QString why;
        if (!DemoHost::readPartyServer(parser.value(partyServerOption), &why)) {
            say(QStringLiteral("the party server's connection file cannot be used: ") + why);
            return 2;
        }
        say(QStringLiteral("parties happen on the party server"));
    }

    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    const bool bench = parser.isSet(benchOption);
    const bool autoParty = !bench && parser.isSet(autoPartyOption);
    // The tour and the scripted friends play in the in-process meeting; with a party server, people join.
    const bool tour = !bench && !autoParty && !parser.isSet(joinOption) && !DemoHost::usesPartyServer()
        && (headless || parser.isSet(tourOption));
    const QString tourFolder = parser.isSet(tourOption)
        ? parser.value(tourOption)
        : QDir(QDir::tempPath()).filePath(QStringLiteral("watchparty-demo-tour"));
    const QString analyticsPath = parser.isSet(analyticsOption)
        ? parser.value(analyticsOption)
        : QDir(tour ? tourFolder : QDir(QDir::tempPath()).filePath(QStringLiteral("watchparty-demo")))
              .filePath(QStringLiteral("analytics.jsonl"));
    const QString userName = parser.value(userOption);

    // A simulated camera and microphone, so a party works on any machine.
    auto camera = std::make_shared<DemoCameraAuthorization>(&app, tour ? 400 : 800);
    MediaAuthorizationProvider::setCurrent(camera);

    // The tour's first picture is the configuration-loading screen: the configuration takes a moment, as it
    // would over the network.
    if (tour && !qEnvironmentVariableIsSet("WP_MEETING_CONFIG_DELAY_MS"))
        qputenv("WP_MEETING_CONFIG_DELAY_MS", "400");

    KTWatchPartyViewModel viewModel;
    viewModel.setUserType(KTPartyUserType::loggedIn(userName));
    DemoHost host(&viewModel, userName, analyticsPath, !headless);
    if (!bench)
        say(QStringLiteral("analytics events are appended to ") + analyticsPath);
    if (parser.isSet(invitationFileOption))
        host.setInvitationFile(parser.value(invitationFileOption));
    if (parser.isSet(joinOption) && !host.openInvitation(parser.value(joinOption))) {
        say(QStringLiteral("--join takes an invitation link, watchparty://join?party=…&pin=…&from=…"));
        return 2;
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(&host)},
                                 {QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/WatchPartyDemo/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        say(QStringLiteral("the demo window could not be created"));
        return 1;
    }

    // The first frame that shows the home screen: the benchmark's mark, and the moment to bring up
    // the create-party service without delaying the first picture.
    auto homeShown = std::make_shared<QMetaObject::Connection>();
    *homeShown = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, homeShown] {
        if (viewModel.currentScreen() != PartyCurrentScreen::nameInput)
            return;
        QObject::disconnect(*homeShown);
        if (bench) {
            std::fprintf(stdout, "first-home-frame-ms %lld peak-rss-kib %ld\n",
                         static_cast<long long>(sinceStart.elapsed()), peakResidentKiB());
            std::fflush(stdout);
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            return;
        }
        QTimer::singleShot(0, &host, [&host] { host.startService(); });
    });
    if (bench)
        return app.exec();

    std::unique_ptr<DemoTour> walk;
    std::unique_ptr<DemoFriends> friends;
    std::unique_ptr<DemoScript> script;
    if (autoParty) {
        script = std::make_unique<DemoScript>(&viewModel, &host, parser.value(sayOption));
        QObject::connect(script.get(), &DemoScript::failed, &app, [] { QCoreApplication::exit(1); });
        QTimer::singleShot(kAutoPartyMs, &app, [] {
            say(QStringLiteral("the party without a window ends after 5 minutes"));
            QCoreApplication::exit(0);
        });
    }
    if (tour) {
        host.setTokenDelay(300);
        walk = std::make_unique<DemoTour>(window, &viewModel, &host, camera.get(), tourFolder, userName);
        const bool stay = !headless && parser.isSet(stayOption);
        QObject::connect(walk.get(), &DemoTour::finished, &app, [stay](bool ok) {
            if (!ok)
                QCoreApplication::exit(1);
            else if (!stay)
                QCoreApplication::exit(0);
        });
        // Started before the event loop, so the first picture is the configuration-loading screen.
        walk->start();
    } else if (!DemoHost::usesPartyServer()) {
        friends = std::make_unique<DemoFriends>(&viewModel);
        window->setProperty("friends", QVariant::fromValue(friends.get()));
    }

    if (headless && !autoParty) {
        QTimer::singleShot(kHeadlessDeadlineMs, &app, [] {
            say(QStringLiteral("the tour did not finish in time"));
            QCoreApplication::exit(1);
        });
    }
    return app.exec();
}
