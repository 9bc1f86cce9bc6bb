/*
 * Drives an in-process meeting client through setParameters() and checks two results: the server
 * address it reports and the configuration it announces by notification. The announcement arrives
 * through the event loop, so the tests attach a recorder first, then set the parameters, then
 * wait. Configuration comes from built-in defaults or a JSON file, named by a process-wide
 * environment variable or by a parameter. Table-driven tests cover the choice between these
 * sources and the fallback to defaults, which must leave a log line when given input is rejected.
 * The last test follows the announcement into the view model.
 */
#include "event_recorder.h"
#include "meeting/client_configuration.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {
const QString kConfigNotification = QStringLiteral("cv_client_get_config_notification");
const char kEnvironment[] = "WP_MEETING_CONFIG_FILE";
const QString kFileParameter = QStringLiteral("cv_config_file");

// Holds three keys with values that differ from the defaults, so a test can tell both that the
// file was used and that its content was not merged with them.
const QByteArray kEnvironmentFile = R"({"isGIFEnabled": false, "reactionsCount": 3, "appstrings": {"menu": "Menü"}})";
const QByteArray kParameterFile = R"({"guestPartyJoiningLimit": 2})";
// Cut off inside the literal, so parsing itself fails.
const QByteArray kMalformedFile = R"({"isGIFEnabled": tru)";
// Well-formed JSON that must still be refused, because its top level is an array.
const QByteArray kArrayFile = R"([{"isGIFEnabled": true}])";
} // namespace

class TestSimulatedMeetingConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    /// A file with the given content: "" none, "missing" a path without a file, else a fixture name.
    QString fixture(const QString &kind)
    {
        // The oversized entry is valid JSON: 8 bytes of opening, kMaxMeetingConfigBytes of padding
        // and 2 bytes of closing, so 10 bytes over the limit. Size is therefore the only ground
        // for rejecting it.
        static const QHash<QString, QByteArray> contents{{QStringLiteral("environment"), kEnvironmentFile},
                                                         {QStringLiteral("parameter"), kParameterFile},
                                                         {QStringLiteral("malformed"), kMalformedFile},
                                                         {QStringLiteral("array"), kArrayFile},
                                                         {QStringLiteral("oversized"),
                                                          "{\"pad\":\"" + QByteArray(kMaxMeetingConfigBytes, 'x') + "\"}"}};
        if (kind.isEmpty())
            return {};
        // A kind without an entry in the table, such as "missing", still gets a path here but no
        // file is written for it.
        const QString path = m_dir.filePath(kind + QStringLiteral(".json"));
        if (contents.contains(kind)) {
            // The file object ends with this block, which flushes and closes it before the path is
            // handed out.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(contents.value(kind)) < 0)
                return {};
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Redirects QStandardPaths to test locations, keeping the user's own directories out of
        // the run.
        QStandardPaths::setTestModeEnabled(true);
    }
    // Runs before each data row too, so a variable set by one row, or inherited from the shell,
    // cannot choose the configuration of the next.
    void init() { qunsetenv(kEnvironment); }
    void cleanup() { qunsetenv(kEnvironment); }

    void serverEnvironment_data()
    {
        // A QVariant column lets a row leave the host out altogether or supply a value that is not
        // text.
        QTest::addColumn<QVariant>("host");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");

        const QString fallback = QStringLiteral("127.0.0.1");
        QTest::newRow("not given") << QVariant() << fallback << false;
        QTest::newRow("host") << QVariant(QStringLiteral("media.example.org")) << "media.example.org" << false;
        QTest::newRow("host and port") << QVariant(QStringLiteral("localhost:8443")) << "localhost:8443" << false;
        QTest::newRow("IPv6 and port") << QVariant(QStringLiteral("[::1]:8443")) << "[::1]:8443" << false;
        QTest::newRow("with a path") << QVariant(QStringLiteral("evil.example/steal")) << fallback << true;
        QTest::newRow("with user info") << QVariant(QStringLiteral("me@evil.example")) << fallback << true;
        QTest::newRow("with a query") << QVariant(QStringLiteral("media.example.org?x=1")) << fallback << true;
        QTest::newRow("with a scheme") << QVariant(QStringLiteral("https://media.example.org")) << fallback << true;
        // 70000 is above 65535, the highest port number.
        QTest::newRow("port out of range") << QVariant(QStringLiteral("media.example.org:70000")) << fallback << true;
        // Unlike QVariant(), a variant holding a QString is valid, so this row does reach
        // setParameters().
        QTest::newRow("empty text") << QVariant(QString()) << fallback << true;
        QTest::newRow("a number") << QVariant(42) << fallback << true;
    }

    void serverEnvironment()
    {
        QFETCH(QVariant, host);
        QFETCH(QString, expected);
        QFETCH(bool, logged);

        SimulatedMeetingClient client;
        // The "not given" row skips the call, which tests a client that has received no
        // parameters.
        if (host.isValid())
            client.setParameters({{rawValue(CVClientConstants::apiServerHost), host}});
        // Created after setParameters(), so the expected log line has to come from reading the
        // server environment.
        LogRecorder logs;
        QCOMPARE(client.getServerEnvironment().rawValue(), expected);
        QCOMPARE(!logs.lines().isEmpty(), logged);
    }

    void defaultsAreAnnouncedOnLoad()
    {
        // The recorder must exist before the client is told to announce, or the notification could
        // be missed.
        NotificationRecorder notifications({kConfigNotification});
        SimulatedMeetingClient client;
        client.setParameters({{rawValue(CVClientConstants::getConfigOnLoad), true}});
        QCOMPARE(notifications.count(kConfigNotification), 0); // never inside the call
        QTRY_COMPARE(notifications.count(kConfigNotification), 1);

        const Notification n = notifications.all().first();
        QCOMPARE(n.sender, &client);
        const QVariantMap config = n.userInfo.toMap();
        QVERIFY(config.value("termsConditionUrl").toUrl().scheme() == QLatin1String("https"));
        QCOMPARE(config.value("isGIFEnabled"), QVariant(true));
        QCOMPARE(config.value("guestPartyJoiningLimit"), QVariant(4));
        QCOMPARE(config.value("mixPanelEventsEnabled"), QVariant(true));
        QCOMPARE(config.value("showNoInternetView"), QVariant(true));
        QCOMPARE(config.value("showSpeakingOnMuteView"), QVariant(true));
        QCOMPARE(config.value("appstrings"), QVariant(QVariantMap()));
        QCOMPARE(config.value("reactionsbaseurl"), QVariant(QStringLiteral("qrc:/watchparty/reactions/")));
        QCOMPARE(config.value("reactionsCount"), QVariant(6));
        QCOMPARE(config.value("everyoneLeadsPlayback"), QVariant(false));
        QCOMPARE(config.value("smartVolumeEnabled"), QVariant(true));
        QCOMPARE(config.value("smartVolumeDuckingPercent"), QVariant(30));
        // The twelve keys checked above are the whole map; a new default fails here until it is
        // listed.
        QCOMPARE(config.size(), 12);
    }

    void configurationSource_data()
    {
        // Both file columns hold a fixture kind, not a path; configurationSource() turns them into
        // files.
        QTest::addColumn<QString>("environmentFile");
        QTest::addColumn<QString>("parameterFile");
        QTest::addColumn<QString>("expected"); // which configuration is announced
        QTest::addColumn<bool>("logged");

        QTest::newRow("no file") << "" << "" << "defaults" << false;
        QTest::newRow("file named by the environment") << "environment" << "" << "environment" << false;
        QTest::newRow("file named by the parameter") << "" << "parameter" << "parameter" << false;
        QTest::newRow("parameter wins over environment") << "environment" << "parameter" << "parameter" << false;
        QTest::newRow("missing file") << "missing" << "" << "defaults" << true;
        QTest::newRow("malformed file") << "malformed" << "" << "defaults" << true;
        QTest::newRow("JSON that is not an object") << "" << "array" << "defaults" << true;
        QTest::newRow("object larger than the limit") << "" << "oversized" << "defaults" << true;
        // The sources do not chain: once the parameter names a file, the environment's file is not
        // tried, even when the named one is unusable.
        QTest::newRow("broken parameter file: defaults, not the environment's file")
            << "environment" << "malformed" << "defaults" << true;
    }

    void configurationSource()
    {
        QFETCH(QString, environmentFile);
        QFETCH(QString, parameterFile);
        QFETCH(QString, expected);
        QFETCH(bool, logged);

        // The variable has to be in place before the client is created and configured below.
        if (!environmentFile.isEmpty())
            qputenv(kEnvironment, fixture(environmentFile).toLocal8Bit());
        QVariantMap params{{rawValue(CVClientConstants::getConfigOnLoad), true}};
        if (!parameterFile.isEmpty())
            params.insert(kFileParameter, fixture(parameterFile));

        NotificationRecorder notifications({kConfigNotification});
        LogRecorder logs;
        SimulatedMeetingClient client;
        client.setParameters(params);
        QTRY_COMPARE(notifications.count(kConfigNotification), 1);
        const QVariantMap config = notifications.all().first().userInfo.toMap();

        if (expected == QLatin1String("defaults")) {
            QCOMPARE(config, defaultMeetingConfiguration());
        } else if (expected == QLatin1String("environment")) {
            // QVariantMap returns its keys sorted, so the expected list is alphabetical. Three
            // keys instead of twelve show that a file replaces the defaults.
            QCOMPARE(config.keys(), QStringList({"appstrings", "isGIFEnabled", "reactionsCount"}));
            QCOMPARE(config.value("isGIFEnabled"), QVariant(false));
            // Numbers parsed from JSON are not stored as int, hence the conversion before
            // comparing.
            QCOMPARE(config.value("reactionsCount").toInt(), 3);
            QCOMPARE(config.value("appstrings").toMap().value("menu"), QVariant(QStringLiteral("Menü")));
        } else {
            QCOMPARE(config.keys(), QStringList{"guestPartyJoiningLimit"});
            QCOMPARE(config.value("guestPartyJoiningLimit").toInt(), 2);
        }
        // Exactly one line per rejected file, and silence when no file is named or the file is
        // good.
        QCOMPARE(logs.lines().size(), logged ? 1 : 0);
        if (logged)
            QVERIFY(logs.lines().first().endsWith(QStringLiteral("using the defaults")));
    }

    void announcedOnlyWhenAsked()
    {
        NotificationRecorder notifications({kConfigNotification});
        SimulatedMeetingClient client;
        client.setParameters({{rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")}});
        client.setParameters({{rawValue(CVClientConstants::getConfigOnLoad), false}});
        // An absent notification cannot be waited for, so pending events are run first and the
        // count is checked afterwards.
        QVERIFY(drainEvents());
        QCOMPARE(notifications.count(kConfigNotification), 0);

        // A client gone before its announcement announces nothing.
        auto doomed = std::make_unique<SimulatedMeetingClient>();
        doomed->setParameters({{rawValue(CVClientConstants::getConfigOnLoad), true}});
        // Destroys the client while its announcement is still pending, since setParameters() never
        // delivers it directly.
        doomed.reset();
        QVERIFY(drainEvents());
        QCOMPARE(notifications.count(kConfigNotification), 0);
    }

    void viewModelStartsWithTheAnnouncedConfiguration()
    {
        // Settings kept from an earlier run could change the opening screen, so they go before the
        // view model is built.
        clearPersistedSettings();
        KTWatchPartyViewModel vm; // builds the default client, which announces the defaults
        // Holds because the announcement needs the event loop; the wait on the next line lets it
        // through and moves the screen on.
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::configLoading);
        QTRY_COMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
        QVERIFY(vm.isGifEnabled());
        QVERIFY(vm.mixpanelEventsEnabled());
        QCOMPARE(vm.guestUserAccessLimit(), 4);
        QCOMPARE(vm.reactionsCount(), 6);
        QCOMPARE(vm.reactionsbaseurl(), QStringLiteral("qrc:/watchparty/reactions/"));
        QVERIFY(vm.termsConditionURL());
    }
};

// Supplies a main() with a QCoreApplication, enough for the event loop these tests rely on. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSimulatedMeetingConfig)
#include "tst_simulated_meeting_config.moc"
