// A participant whose network changes under a party: its address goes, a new one comes, and nobody
// tells the client. The media server runs apart, behind a delaying wire (run_in_namespace.sh with
// WP_NETWORK_DELAY_MS), and so does the friend, a second process (this program with "--friend") in the
// server's namespace; the participant who moves is this process, on its own link at 127.0.0.3.

#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/video_frame_source.h"
#include "network_party_support.h"
#include "test_support.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace wp;
using wp::test::LogRecorder;

namespace {

constexpr int kWaitMs = 30'000;
/// How long media may take to come back before the test fails (a bound, not the goal).
constexpr int kComeBackMs = 20'000;
const QString kOldAddress = QStringLiteral("127.0.0.3");
const QString kNewAddress = QStringLiteral("127.0.0.5");
const QString kServerAddress = QStringLiteral("127.0.0.2");
const QString kLink = QStringLiteral("wpbr1");        // this namespace's link towards the server (run_in_namespace.sh)
const QString kServerLink = QStringLiteral("wp1");    // the server's end of it


JanusMeetingClient::Backends directAccess()
{
    JanusMeetingClient::Backends backends;
    backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
        QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
    };
    return backends;
}

// A participant counting the pictures each friend's tile shows (a subscription made anew brings a
// new tile), and every leave it sees.
class Member : public QObject
{
    Q_OBJECT

public:
    explicit Member(const QString &name) : name(name)
    {
        client = std::make_unique<JanusMeetingClient>(directAccess());
        connect(client.get(), &CVClient::didLocalUserJoinedMeeting, this, [this] { joined = true; });
        connect(client.get(), &CVClient::didLocalUserLeftMeeting, this, [this] { left = true; });
        connect(client.get(), &CVClient::didRemoteUserLeftMeeting, this,
                [this](const CVMeeting &, const CVMeetingUserRef &user) { emit remoteLeft(user->displayName()); });
        connect(client.get(), &CVClient::didMeetingDataRefreshed, this, [this](const CVMeeting &meeting) { follow(meeting); });
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, [this](const CVMeeting &meeting) { follow(meeting); });
    }

    QString name;
    std::unique_ptr<JanusMeetingClient> client;
    bool joined = false;
    bool left = false;

signals:
    void picture(const QString &from);
    void remoteLeft(const QString &name);

private:
    void follow(const CVMeeting &meeting)
    {
        for (const CVMeetingUserRef &user : meeting.allParticipants) {
            if (!user || user == meeting.localParticipant)
                continue;
            auto *tile = qobject_cast<VideoFrameSource *>(user->streamView());
            if (!tile || m_tiles.contains(tile))
                continue;
            m_tiles.append(tile);
            connect(tile, &VideoFrameSource::frameChanged, this, [this, from = user->displayName(), tile] {
                if (!tile->frame().isNull())
                    emit picture(from);
            });
        }
    }

    QList<QPointer<VideoFrameSource>> m_tiles;
};

// The friend: joins, and says on its output every picture it shows and every leave it sees, until its
// input closes.
int runFriend(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 4)
        return 2;
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    Member me(QStringLiteral("Bea"));
    QObject::connect(me.client.get(), &CVClient::didLocalUserJoinedMeeting, &me, [&] { say(QStringLiteral("joined")); });
    QObject::connect(&me, &Member::picture, &me, [&](const QString &from) { say(QStringLiteral("picture ") + from); });
    QObject::connect(&me, &Member::remoteLeft, &me, [&](const QString &name) { say(QStringLiteral("left ") + name); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            me.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        }
    });
    QTimer::singleShot(120'000, &app, &QCoreApplication::quit);
    me.client->joinMeeting({QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), me.name}, {}, nullptr);
    return app.exec();
}

/// Runs `ip` with `arguments`, in the server's namespace when `inServerNamespace`; whether it worked.
bool ip(const QStringList &arguments, bool inServerNamespace = false)
{
    QStringList command{QStringLiteral("ip")};
    command += arguments;
    if (inServerNamespace)
        command = QStringList{QStringLiteral("nsenter"), QStringLiteral("-t"), qEnvironmentVariable("WP_MEDIA_SERVER_NAMESPACE_PID"),
                              QStringLiteral("-n")}
                  + command;
    QProcess process;
    process.start(command.takeFirst(), command);
    const bool done = process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!done)
        qWarning().noquote() << command << process.readAllStandardError();
    return done;
}

} // namespace

class TestNetworkAddressChange : public QObject
{
    Q_OBJECT

    std::unique_ptr<JanusRooms> m_rooms;
    QProcess m_friend;
    QStringList m_friendSaid;
    QList<qint64> m_friendPictures; ///< when the friend showed each of Ana's pictures (on `m_clock`)
    int m_friendLeaves = 0;
    QElapsedTimer m_clock;

    QString createRoom(const QString &pin)
    {
        return test::makePartyRooms(*m_rooms, QStringLiteral("move-"), pin, kWaitMs);
    }

    void readFriend()
    {
        while (m_friend.canReadLine()) {
            const QString line = QString::fromUtf8(m_friend.readLine()).trimmed();
            if (line == QLatin1String("picture Ana"))
                m_friendPictures.append(m_clock.elapsed());
            else
                m_friendSaid.append(QStringLiteral("%1 ms: ").arg(m_clock.elapsed()) + line);
            m_friendLeaves += line.startsWith(QLatin1String("left "));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!test::mediaAdminKey().isEmpty(), "run through run_in_namespace.sh");
        QVERIFY2(qEnvironmentVariableIntValue("WP_MEDIA_SERVER_APART") == 1 && qEnvironmentVariableIsSet("WP_MEDIA_SERVER_NAMESPACE_PID"),
                 "run with the server apart (WP_NETWORK_DELAY_MS)");
        m_clock.start();
        m_rooms = std::make_unique<JanusRooms>(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")), test::mediaAdminKey(),
                                               QStringLiteral("room secret of the tests"));
        connect(&m_friend, &QProcess::readyReadStandardOutput, this, &TestNetworkAddressChange::readFriend);
    }

    // Ana's address goes and another comes on her link. Her client, told nothing, notices, offers the
    // new address, and her pictures and the friend's flow again; nobody sees a leave.
    void theMediaFollowsANewAddressNobodyNamed()
    {
        const QString pin = QStringLiteral("604218");
        const QString room = createRoom(pin);
        QVERIFY(!room.isEmpty());
        // The friend in the server's namespace, next to the server (its address named: it does not move).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WP_ICE_ADDRESS"), kServerAddress);
        m_friend.setProcessEnvironment(environment);
        m_friend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_friend.start(QStringLiteral("nsenter"), {QStringLiteral("-t"), qEnvironmentVariable("WP_MEDIA_SERVER_NAMESPACE_PID"),
                                                   QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                                                   QStringLiteral("--friend"), room, pin});
        QVERIFY(m_friend.waitForStarted());
        // Ana is not told an address: her client finds the machine's own.
        qunsetenv("WP_ICE_ADDRESS");
        Member ana(QStringLiteral("Ana"));
        QList<qint64> anaPictures;
        connect(&ana, &Member::picture, this, [&] { anaPictures.append(m_clock.elapsed()); });
        int anaLeaves = 0;
        connect(&ana, &Member::remoteLeft, this, [&] { ++anaLeaves; });
        LogRecorder logs;
        ana.client->joinMeeting({room, pin, ana.name}, {}, nullptr);
        QVERIFY(QTest::qWaitFor([&] { return ana.joined; }, kWaitMs));
        QVERIFY2(QTest::qWaitFor([&] { return anaPictures.size() >= 10 && m_friendPictures.size() >= 10; }, kWaitMs),
                 qPrintable(m_friendSaid.join(QLatin1Char('|'))));

        // Here every address of 127.0.0.0/8 counts as this machine's own, whatever link holds it: from
        // now on only those a link holds do (127.0.0.1 on the loopback interface keeps its own route),
        // so that the others stand for a real network's addresses, the machine's only while it has them.
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("local"), QStringLiteral("127.0.0.0/8"),
                    QStringLiteral("dev"), QStringLiteral("lo"), QStringLiteral("table"), QStringLiteral("local")}));
        // The old network goes: Ana's address, and with it the pictures both ways.
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("replace"), kNewAddress + QStringLiteral("/32"), QStringLiteral("dev"),
                    kServerLink, QStringLiteral("src"), kServerAddress},
                   true)); // the new network reaches the server too
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("del"), kOldAddress + QStringLiteral("/32"), QStringLiteral("dev"), kLink}));
        const auto quietSince = [&](qint64 since) {
            return (anaPictures.isEmpty() || anaPictures.last() < since) && (m_friendPictures.isEmpty() || m_friendPictures.last() < since);
        };
        const qint64 gone = m_clock.elapsed();
        QVERIFY(QTest::qWaitFor([&] { return m_clock.elapsed() - gone >= 1000 && quietSince(m_clock.elapsed() - 500); }, 5000));

        // The new one comes, as a network's own configuration brings it: an address and its route.
        const qint64 came = m_clock.elapsed();
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), kNewAddress + QStringLiteral("/32"), QStringLiteral("dev"), kLink}));
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("replace"), kServerAddress + QStringLiteral("/32"), QStringLiteral("dev"), kLink,
                    QStringLiteral("src"), kNewAddress}));
        const auto picturesSince = [came](const QList<qint64> &pictures) {
            return std::count_if(pictures.begin(), pictures.end(), [came](qint64 at) { return at >= came; });
        };
        const bool back = QTest::qWaitFor([&] { return picturesSince(anaPictures) >= 10 && picturesSince(m_friendPictures) >= 10; },
                                          kComeBackMs);
        const auto firstSince = [came](const QList<qint64> &pictures) {
            const auto first = std::find_if(pictures.begin(), pictures.end(), [came](qint64 at) { return at >= came; });
            return first == pictures.end() ? qint64(-1) : *first - came;
        };
        qInfo("After the new address: Ana showed the friend's picture again after %lld ms, the friend showed Ana's after %lld ms",
              firstSince(anaPictures), firstSince(m_friendPictures));
        QVERIFY2(back, qPrintable(QStringLiteral("pictures since the new address: Ana %1, the friend %2")
                                      .arg(picturesSince(anaPictures))
                                      .arg(picturesSince(m_friendPictures))));
        // The client moved because the address went, not because its media fell silent, and nobody left.
        QVERIFY(logs.countStartingWith(QStringLiteral("LOGS ::: NetworkMeeting ::: The network changed; connecting the media again")) > 0);
        QCOMPARE(logs.countStartingWith(QStringLiteral("LOGS ::: NetworkMeeting ::: No word from the server")), 0);
        QVERIFY(ana.client->isJoined());
        QCOMPARE(anaLeaves, 0);
        readFriend();
        QCOMPARE(m_friendLeaves, 0);

        ana.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(QTest::qWaitFor([&] { return ana.left; }, kWaitMs));
    }

    void cleanupTestCase()
    {
        if (m_friend.state() != QProcess::NotRunning) {
            m_friend.closeWriteChannel();
            if (!m_friend.waitForFinished(5000))
                m_friend.kill();
        }
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("WP_SHOW_FRIEND"))
            qInfo().noquote() << "The friend said:" << m_friendSaid.join(QLatin1Char('\n'));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--friend") == 0)
        return runFriend(argc, argv);
    QGuiApplication app(argc, argv);
    TestNetworkAddressChange test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_address_change.moc"
