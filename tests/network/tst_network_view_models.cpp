// Two view models in two processes meet in a party that the create-party service made on a real media
// server (started beside this program by run_in_namespace.sh): the whole road a host's users take.
// The friend is this program with "--friend <party> <PIN> <service> <certificate>": it accepts the invitation, answers a chat
// message and reports what it sees.

#include "network_party_support.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace wp;
using wp::test::countFrames;
using wp::test::waitFor;

namespace {

const QByteArray kTokenSecret = "network party token secret";

// A view model as a host sets it up; its tokens are signed with this test's secret.
struct Party : wp::test::NetworkHost {
    Party(const QString &user, const QString &serviceHost) : NetworkHost(user, serviceHost, kTokenSecret) {}
};

// Speaks to the parent test in lines on stdout: "live", "sees <name>", "frames", "chat". The exit
// codes 3, 4 and 5 tell which step ran out of time, and the early exit also ends the parent's
// wait.
int runFriend(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        // Stdout is a pipe here and so is buffered in blocks. Without the flush the parent would
        // see a line only when the buffer filled or the process ended.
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
    // Being live does not mean that the other user's stream is there yet, so both are awaited
    // before the stream is used.
    if (!waitFor([&] { return party.remote() && party.remote()->streamView(); }))
        return 5;
    say(QStringLiteral("sees ") + party.remote()->displayName());
    // Too few frames do not end the process: the line is left out, and the parent's own wait for
    // it fails.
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

    wp::test::MediaServerPartyService m_party;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString failure = m_party.start(kTokenSecret);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void aHostStartsAPartyAndAFriendJoinsFromAnotherProcess()
    {
        Party ada(QStringLiteral("Ada Lovelace"), m_party.service->hostText());
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::nameInput; }));
        ada.vm->validateDataAndStartMeetingProcess();
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::live; }));
        QCOMPARE(m_party.service->requests().last().status, 200);
        QVERIFY(!ada.vm->meetingID().isEmpty());

        // The party's identifier alone reaches nothing on the media server: its rooms go by other names.
        JanusConnection probe;
        QSignalSpy opened(&probe, &JanusConnection::opened);
        probe.open(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")));
        QVERIFY(opened.wait(wp::test::kNetworkWaitMs));
        for (const char *plugin : {"janus.plugin.videoroom", "janus.plugin.textroom"}) {
            std::optional<qint64> handle;
            probe.attach(QLatin1String(plugin), [&](qint64 h, const QString &) { handle = h; });
            QTRY_VERIFY_WITH_TIMEOUT(handle.value_or(0) != 0, wp::test::kNetworkWaitMs);
            std::optional<QJsonObject> listed;
            probe.message(*handle, {{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), ada.vm->meetingID()}},
                          {}, [&](const QJsonObject &reply) { listed = reply; });
            QTRY_VERIFY_WITH_TIMEOUT(listed.has_value(), wp::test::kNetworkWaitMs);
            QVERIFY2(JanusConnection::errorCode(*listed) != 0, qPrintable(QJsonDocument(*listed).toJson()));
            QVERIFY(!JanusConnection::pluginData(*listed).contains(QStringLiteral("participants")));
        }

        QProcess bea;
        bea.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bea.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--friend"), ada.vm->meetingID(), ada.vm->meetingPIN(),
                                                            m_party.service->hostText(), m_party.certificateFile});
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
    // Set here for the friend as well, which never runs initTestCase.
    QStandardPaths::setTestModeEnabled(true);
    // runFriend reads argv[2] to argv[5] without checking, so it is entered only when all of them
    // exist.
    if (argc > 5 && qstrcmp(argv[1], "--friend") == 0)
        return runFriend(argc, argv);
    QGuiApplication app(argc, argv);
    TestNetworkViewModels test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_view_models.moc"
