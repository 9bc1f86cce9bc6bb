// Two people on two machines, as the README's "Parties across machines" has them: run_on_machines.sh
// starts the party server on a machine of its own (its media server and create-party service over TLS)
// and gives this program two more. On the first, the demo starts a party and shares its invitation; on
// the second, the demo joins from that invitation's link. Each sees the other's pictures and chat message.

#include "../../apps/demo/demo_invitation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int kPartyWaitMs = 90'000;

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    return condition();
}

// The demo on one of the machines run_on_machines.sh made, as one person (--auto-party), its home
// and caches in a folder of its own.
class Person
{
public:
    Person(QString name, QString machinePid, const QString &folder) : m_name(std::move(name)), m_folder(folder)
    {
        QDir().mkpath(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(variable).toLower());
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(variable), path);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_machine = std::move(machinePid);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process.readAll()); });
    }
    ~Person()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10'000))
                m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    void start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral("nsenter"),
                        QStringList{QStringLiteral("-t"), m_machine, QStringLiteral("-n"), QStringLiteral(WP_DEMO_PATH),
                                    QStringLiteral("--party-server"), qEnvironmentVariable("WP_PARTY_SERVER_CONNECTION"),
                                    QStringLiteral("--user"), m_name, QStringLiteral("--auto-party"),
                                    QStringLiteral("--analytics"), QDir(m_folder).filePath(QStringLiteral("analytics.jsonl"))}
                            + arguments);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool says(const QString &line) const { return m_output.contains(QStringLiteral("LOGS ::: Demo ::: ") + line + QLatin1Char('\n')); }
    QString said(const QRegularExpression &pattern) const { return pattern.match(m_output).captured(1); }
    const QString &output() const { return m_output; }

private:
    QString m_name;
    QString m_folder;
    QString m_machine;
    QProcess m_process;
    QString m_output;
};

} // namespace

class TestNetworkDemoJoin : public QObject
{
    Q_OBJECT

private slots:
    void invitationLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("party");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("from");
        QTest::newRow("as shared") << DemoInvitation{QStringLiteral("m1.5f0c"), QStringLiteral("042917"), QStringLiteral("Ada Lovelace")}.link()
                                   << true << "m1.5f0c" << "042917" << "Ada Lovelace";
        QTest::newRow("pasted with spaces and a line break") << "  watchparty://join?party=m1.x&pin=1&from=Bea%20Quinn\n"
                                                             << true << "m1.x" << "1" << "Bea Quinn";
        QTest::newRow("a name with & and =") << DemoInvitation{QStringLiteral("p"), QStringLiteral("9"), QStringLiteral("A&B=C?")}.link()
                                             << true << "p" << "9" << "A&B=C?";
        QTest::newRow("without a name") << "watchparty://join?party=p&pin=12" << true << "p" << "12" << "";
        QTest::newRow("another scheme") << "https://join?party=p&pin=12" << false << "" << "" << "";
        QTest::newRow("another action") << "watchparty://leave?party=p&pin=12" << false << "" << "" << "";
        QTest::newRow("no PIN") << "watchparty://join?party=p" << false << "" << "" << "";
        QTest::newRow("a PIN that is no number") << "watchparty://join?party=p&pin=12a" << false << "" << "" << "";
        QTest::newRow("a PIN too long") << "watchparty://join?party=p&pin=12345678901234567" << false << "" << "" << "";
        QTest::newRow("no party") << "watchparty://join?pin=12" << false << "" << "" << "";
        QTest::newRow("a party with a space") << "watchparty://join?party=a%20b&pin=12" << false << "" << "" << "";
        QTest::newRow("a party too long") << "watchparty://join?party=" + QString(65, QLatin1Char('p')) + "&pin=1"
                                          << false << "" << "" << "";
        QTest::newRow("two parties") << "watchparty://join?party=a&party=b&pin=12" << false << "" << "" << "";
        QTest::newRow("plain text") << "party m1.x, PIN 042917" << false << "" << "" << "";
    }

    void invitationLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        const std::optional<DemoInvitation> invitation = DemoInvitation::fromLink(text);
        QCOMPARE(invitation.has_value(), opens);
        if (!opens)
            return;
        QTEST(invitation->party, "party");
        QTEST(invitation->pin, "pin");
        QTEST(invitation->from, "from");
        QCOMPARE(DemoInvitation::fromLink(invitation->link()), invitation);
    }

    void twoPeopleOnTwoMachines()
    {
        const QStringList machines = qEnvironmentVariable("WP_MACHINE_PIDS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (machines.size() < 2 || qEnvironmentVariableIsEmpty("WP_PARTY_SERVER_CONNECTION"))
            QFAIL("run through tests/network/run_on_machines.sh");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString invitationFile = folder.filePath(QStringLiteral("invitation"));

        Person ada(QStringLiteral("Ada Lovelace"), machines.at(0), folder.filePath(QStringLiteral("ada")));
        ada.start({QStringLiteral("--say"), QStringLiteral("Hello from Ada"), QStringLiteral("--invitation-file"), invitationFile});
        QVERIFY2(waitFor([&] { return ada.says(QStringLiteral("invitation link written to ") + invitationFile) || !ada.running(); },
                         kPartyWaitMs),
                 qPrintable(ada.output().right(3000)));
        QVERIFY2(ada.running(), qPrintable(ada.output().right(3000)));
        const QString party = ada.said(QRegularExpression(QStringLiteral("LOGS ::: Demo ::: in party (\\S+) as Ada Lovelace\n")));
        QVERIFY(!party.isEmpty());
        QFile file(invitationFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        const QString link = QString::fromUtf8(file.readAll()).trimmed();
        const std::optional<DemoInvitation> invitation = DemoInvitation::fromLink(link);
        QVERIFY2(invitation, qPrintable(link));
        QCOMPARE(invitation->party, party);
        QCOMPARE(invitation->from, QStringLiteral("Ada Lovelace"));

        // On the other machine, from the link alone (and the party server's connection file).
        Person bea(QStringLiteral("Bea Quinn"), machines.at(1), folder.filePath(QStringLiteral("bea")));
        bea.start({QStringLiteral("--join"), link, QStringLiteral("--say"), QStringLiteral("Hi Ada, from Bea")});
        const auto allSeen = [&] {
            return (ada.says(QStringLiteral("sees the pictures of Bea Quinn"))
                    && ada.says(QStringLiteral("chat from Bea Quinn: Hi Ada, from Bea"))
                    && bea.says(QStringLiteral("sees the pictures of Ada Lovelace"))
                    && bea.says(QStringLiteral("chat from Ada Lovelace: Hello from Ada")))
                || !ada.running() || !bea.running();
        };
        QVERIFY2(waitFor(allSeen, kPartyWaitMs) && ada.running() && bea.running(),
                 qPrintable(QStringLiteral("--- Ada\n%1\n--- Bea\n%2").arg(ada.output().right(4000), bea.output().right(4000))));
        QVERIFY(bea.says(QStringLiteral("invitation to room %1 from Ada Lovelace opened").arg(party)));
        QVERIFY(bea.says(QStringLiteral("in party %1 as Bea Quinn").arg(party)));

        // The invitation opens the party: neither its PIN nor a token reaches the output.
        const QRegularExpression pin(QStringLiteral("\\b%1\\b").arg(invitation->pin));
        for (const Person *person : {&ada, &bea}) {
            QVERIFY(!person->output().contains(pin));
            QVERIFY(!person->output().contains(link));
            QVERIFY(!person->output().contains(QStringLiteral("eyJ")));
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkDemoJoin)
#include "tst_network_demo_join.moc"
