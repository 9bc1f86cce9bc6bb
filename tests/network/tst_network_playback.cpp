// Two view models in two processes keep their hosts' players together through a real media server
// (started beside this program by run_in_namespace.sh). This process is the party's owner; the follower
// is this program with "--follower <party> <PIN> <service> <certificate>": its host does what it is asked
// and says so on its standard output, one line a request:
//   "request <action> <positionMs> <atMs> <playing 0|1>", "confirmed <count>", "sent" (an action of its own).

#include "network_party_support.h"
#include "obedient_player.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace wp;
using wp::test::obeyedPlayer;
using wp::test::waitFor;

namespace {

const QByteArray kTokenSecret = "network playback token secret";
const QString kProgramme = QStringLiteral("programme-net");
/// How far a request may put the follower from the owner's true position (the late joiner's goal).
constexpr qint64 kToleranceMs = 250;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

/// A view model as a host sets it up, with a player that does what the party asks and reports it.
struct Party : wp::test::NetworkHost {
    PlayerState player; // wall clock
    QList<PartyPlayerSyncRequest> requests;
    int confirmations = 0;
    std::function<void(const QString &)> say = [](const QString &) {};

    Party(const QString &user, const QString &serviceHost) : NetworkHost(user, serviceHost, kTokenSecret)
    {
        view->setOnRequiredToFollowParty([this](const PartyPlayerSyncRequest &request) { obey(request); });
        QObject::connect(vm->playback(), &PartyPlayback::userActionSent, vm.get(), [this] { say(QStringLiteral("sent")); });
    }

    void obey(const PartyPlayerSyncRequest &request)
    {
        requests << request;
        say(QStringLiteral("request %1 %2 %3 %4")
                .arg(request.action)
                .arg(request.positionMs)
                .arg(request.atMs)
                .arg(request.isPlaying ? 1 : 0));
        player = obeyedPlayer(player, request, request.jump, now());
        QTimer::singleShot(0, vm.get(), [this] {
            report();
            say(QStringLiteral("confirmed %1").arg(++confirmations));
        });
    }

    void act(qint64 positionMs, bool isPlaying)
    {
        player = {kProgramme, positionMs, isPlaying, 1.0, now()};
        report();
    }

    void report()
    {
        vm->reportPlayerState(player.programmeId, positionAt(player, now()), player.isPlaying, player.rate,
                              PlayerReportCause::userAction);
    }
};

int runFollower(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    NetworkTrust::addTrustedCertificate(QSslCertificate::fromPath(QString::fromUtf8(argv[5])).value(0));
    Party party(QStringLiteral("Bea Quinn"), QString::fromUtf8(argv[4]));
    party.say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    if (!waitFor([&] { return party.vm->currentScreen() == PartyCurrentScreen::nameInput; }))
        return 3;
    party.vm->setMeetingData(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QStringLiteral("Ada Lovelace"));
    party.vm->validateDataAndStartMeetingProcess();
    if (!waitFor([&] { return party.vm->currentScreen() == PartyCurrentScreen::live; }))
        return 4;
    party.say(QStringLiteral("live"));
    // Stays until the test is done with it.
    waitFor([] { return false; }, 90'000);
    return 0;
}

/// A request line of the follower.
struct Said {
    QString action;
    qint64 positionMs = 0;
    qint64 atMs = 0;
    bool isPlaying = false;
};

std::optional<Said> request(const QString &line)
{
    const QStringList words = line.split(u' ');
    if (words.size() != 5 || words.first() != QLatin1String("request"))
        return std::nullopt;
    return Said{words.at(1), words.at(2).toLongLong(), words.at(3).toLongLong(), words.at(4) == QLatin1String("1")};
}

} // namespace

class TestNetworkPlayback : public QObject
{
    Q_OBJECT

    wp::test::MediaServerPartyService m_party;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString failure = m_party.start(kTokenSecret);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void theOwnersSeekAndPauseReachALateJoinerInAnotherProcess()
    {
        Party ada(QStringLiteral("Ada Lovelace"), m_party.service->hostText());
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::nameInput; }));
        ada.vm->validateDataAndStartMeetingProcess();
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::live; }));
        ada.act(10'000, true);

        QProcess bea;
        bea.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bea.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--follower"), ada.vm->meetingID(),
                                                            ada.vm->meetingPIN(), m_party.service->hostText(), m_party.certificateFile});
        QStringList said;
        auto read = [&] {
            while (bea.canReadLine())
                said << QString::fromUtf8(bea.readLine()).trimmed();
        };
        // The last request of `action` the follower reported, once there is one after `from` lines.
        auto requestAfter = [&](qsizetype from, const QString &action) -> std::optional<Said> {
            std::optional<Said> found;
            waitFor([&] {
                read();
                for (qsizetype i = from; i < said.size(); ++i)
                    if (const auto r = request(said.at(i)); r && r->action == action)
                        found = r;
                return found.has_value() || bea.state() == QProcess::NotRunning;
            });
            return found;
        };
        // What the follower said that matters here, for a failure's message.
        auto story = [&] {
            QStringList lines;
            for (const QString &line : std::as_const(said))
                if (!line.startsWith(QLatin1String("LOGS")) || line.contains(QLatin1String("Playback"))
                    || line.contains(QLatin1String("ignored")))
                    lines << line;
            return lines.join(u'|');
        };
        auto error = [&](const Said &r) { return std::abs(r.positionMs - positionAt(ada.player, r.atMs)); };

        // Arriving while the owner plays, the follower is asked to open the programme where it plays.
        const auto joined = requestAfter(0, QStringLiteral("load"));
        QVERIFY2(joined, qPrintable(story()));
        QVERIFY(joined->isPlaying);
        QVERIFY2(error(*joined) <= kToleranceMs, qPrintable(QString::number(error(*joined))));

        qsizetype mark = said.size();
        ada.act(60'000, true);
        const auto sought = requestAfter(mark, QStringLiteral("seek"));
        QVERIFY2(sought, qPrintable(story()));
        QVERIFY2(error(*sought) <= kToleranceMs, qPrintable(QString::number(error(*sought))));

        mark = said.size();
        ada.act(61'000, false);
        const auto paused = requestAfter(mark, QStringLiteral("pause"));
        QVERIFY2(paused, qPrintable(story()));
        QCOMPARE(paused->positionMs, 61'000);
        QVERIFY(!paused->isPlaying);

        // Every request confirmed by the follower's player, none of them sent on as an action.
        QVERIFY(waitFor([&] {
            read();
            qsizetype requests = 0;
            for (const QString &line : std::as_const(said))
                requests += request(line).has_value();
            return said.contains(QStringLiteral("confirmed %1").arg(requests));
        }));
        QVERIFY2(!said.contains(QStringLiteral("sent")), qPrintable(story()));
        QVERIFY(ada.requests.isEmpty());

        bea.kill();
        bea.waitForFinished();
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (argc > 5 && qstrcmp(argv[1], "--follower") == 0)
        return runFollower(argc, argv);
    QGuiApplication app(argc, argv);
    TestNetworkPlayback test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_playback.moc"
