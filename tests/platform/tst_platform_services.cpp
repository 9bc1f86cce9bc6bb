#include "platform/device.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/media_authorization.h"
#include "platform/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace wp;

namespace {
class FixedProvider : public MediaAuthorizationProvider
{
public:
    PlatformAuthorizationStatus status(CaptureMediaType) override { return PlatformAuthorizationStatus::denied; }
    void requestAccess(CaptureMediaType, std::function<void(bool)> granted) override { granted(false); }
};
} // namespace

class TestPlatformServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void settingsKeepTypes()
    {
        PersistedSettings::setValue(QStringLiteral("t_text"), QStringLiteral("12"));
        PersistedSettings::setValue(QStringLiteral("t_int"), 12);
        QCOMPARE(PersistedSettings::text(QStringLiteral("t_text")), std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(PersistedSettings::integer(QStringLiteral("t_text")), std::nullopt);
        QCOMPARE(PersistedSettings::integer(QStringLiteral("t_int")), std::optional<int>(12));
        QCOMPARE(PersistedSettings::text(QStringLiteral("t_int")), std::nullopt);
        QCOMPARE(PersistedSettings::text(QStringLiteral("t_missing")), std::nullopt);
        PersistedSettings::remove(QStringLiteral("t_text"));
        PersistedSettings::remove(QStringLiteral("t_int"));
    }

    void secretFilesAreTheOwnersFromTheFirstByte()
    {
        QTemporaryDir folder;
        const mode_t previous = ::umask(0); // the loosest a user may have
        const QString fresh = folder.filePath(QStringLiteral("fresh"));
        QVERIFY(writeOwnerOnlyFile(fresh, "secret"));
        // Someone prepared the place: a file anyone reads, held open, and a link to a file of theirs.
        const QString prepared = folder.filePath(QStringLiteral("prepared"));
        QFile planted(prepared);
        QVERIFY(planted.open(QIODevice::ReadWrite) && planted.setPermissions(QFileDevice::Permissions(0x7777)));
        const QString theirs = folder.filePath(QStringLiteral("theirs"));
        QVERIFY(QFile(theirs).open(QIODevice::WriteOnly));
        const QString link = folder.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(theirs, link));
        QVERIFY(writeOwnerOnlyFile(prepared, "secret"));
        QVERIFY(writeOwnerOnlyFile(link, "secret"));
        ::umask(previous);

        for (const QString &path : {fresh, prepared, link}) {
            QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions()); // nobody else
            QVERIFY(!QFileInfo(path).isSymLink());
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray("secret"));
        }
        QCOMPARE(planted.readAll(), QByteArray()); // the planted file never got the secret
        QCOMPARE(QFileInfo(theirs).size(), 0);
    }

    void logLineFormat()
    {
        QStringList lines;
        const int id = addLogListener([&](const QString &l) { lines.append(l); });
        logLine(QStringLiteral("WatchParty"), QStringLiteral("Hello"));
        removeLogListener(id);
        QCOMPARE(lines, QStringList{QStringLiteral("LOGS ::: WatchParty ::: Hello")});
    }

    void loggedTextsStayOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QStringLiteral("GIF abc_96x96") << QStringLiteral("GIF abc_96x96");
        QTest::newRow("letters beyond ASCII") << QStringLiteral("Zoë 😀 日本") << QStringLiteral("Zoë 😀 日本");
        QTest::newRow("forged line") << QStringLiteral("id\nLOGS ::: Network ::: fake") << QStringLiteral("id\\nLOGS ::: Network ::: fake");
        QTest::newRow("carriage return and tab") << QStringLiteral("a\rb\tc") << QStringLiteral("a\\rb\\tc");
        QTest::newRow("terminal escape") << QStringLiteral("\x1b[2J") << QStringLiteral("\\u001b[2J");
        QTest::newRow("delete and C1") << QStringLiteral("a\x7f\u0085b") << QStringLiteral("a\\u007f\\u0085b");
        QTest::newRow("unicode line separators") << QStringLiteral("a\u2028b\u2029") << QStringLiteral("a\\u2028b\\u2029");
        QTest::newRow("nul") << QString(QChar(0)) << QStringLiteral("\\u0000");
    }

    void loggedTextsStayOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QStringList lines;
        const int id = addLogListener([&](const QString &l) { lines.append(l); });
        logLine(QStringLiteral("Chat"), text);
        logPlain(text);
        removeLogListener(id);
        QCOMPARE(lines, (QStringList{QStringLiteral("LOGS ::: Chat ::: ") + logged, logged}));
    }

    // A flood of a million lines of one kind writes seven: the first, with its detail, then each power
    // of ten with its count.
    void aRepeatedLineIsWrittenOnlyAtPowersOfTen()
    {
        QStringList lines;
        const int id = addLogListener([&](const QString &l) { lines.append(l); });
        RepeatedLine line(QStringLiteral("Test"), QStringLiteral("A stray message; ignored"));
        for (int i = 0; i < 1'000'000; ++i)
            line.log(QStringLiteral("from P%1").arg(i));
        removeLogListener(id);
        QCOMPARE(line.count(), 1'000'000);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.first(), QStringLiteral("LOGS ::: Test ::: A stray message; ignored (from P0)"));
        QVERIFY(lines.at(1).contains(QLatin1String("(10 times so far")));
        QVERIFY(lines.last().contains(QLatin1String("(1000000 times so far")));
        for (const qint64 n : {0LL, 2LL, 11LL, 20LL, 101LL, 1'000'001LL})
            QVERIFY2(!RepeatedLine::isWritten(n), qPrintable(QString::number(n)));
    }

    void linesFromSeveralThreadsReachAListenerOneAtATime()
    {
        // The listener is deliberately unguarded: the log hands it one line at a time.
        QStringList lines;
        const int id = addLogListener([&](const QString &l) { lines.append(l); });
        constexpr int kThreads = 4, kLines = 500;
        QList<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.append(QThread::create([t] {
                for (int i = 0; i < kLines; ++i)
                    logLine(QStringLiteral("Test"), QStringLiteral("%1-%2").arg(t).arg(i));
            }));
            threads.last()->start();
        }
        // Removing another listener while lines are being handed out is safe.
        for (int i = 0; i < 200; ++i)
            removeLogListener(addLogListener([](const QString &) {}));
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        removeLogListener(id);
        QCOMPARE(lines.size(), kThreads * kLines);
        QCOMPARE(QSet<QString>(lines.cbegin(), lines.cend()).size(), kThreads * kLines);
        for (int t = 0; t < kThreads; ++t) { // whole lines, each thread's in its own order
            const QString own = QStringLiteral("LOGS ::: Test ::: %1-").arg(t);
            int next = 0;
            for (const QString &line : lines)
                if (line.startsWith(own))
                    QCOMPARE(line, own + QString::number(next++));
            QCOMPARE(next, kLines);
        }
    }

    void dispatchIsAlwaysLaterAndSkipsDeadContexts()
    {
        bool ran = false;
        dispatchToMain(this, [&] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
        bool deadRan = false;
        auto *context = new QObject;
        dispatchToMain(context, [&] { deadRan = true; });
        delete context;
        QCoreApplication::processEvents();
        QVERIFY(!deadRan);
    }

    void vendorIdentifierIsStable()
    {
        const auto a = identifierForVendor();
        const auto b = identifierForVendor();
        QCOMPARE(a, b);
        if (a)
            QVERIFY(!a->isNull());
    }

    void authorizationProviderIsReplaceable()
    {
        MediaAuthorizationProvider::setCurrent(std::make_shared<FixedProvider>());
        QCOMPARE(MediaAuthorizationProvider::current().status(CaptureMediaType::video),
                 PlatformAuthorizationStatus::denied);
        MediaAuthorizationProvider::setCurrent(nullptr);
        const auto status = MediaAuthorizationProvider::current().status(CaptureMediaType::audio);
        QVERIFY(status == PlatformAuthorizationStatus::authorized || status == PlatformAuthorizationStatus::restricted);
    }

    void desktopProviderReadsTheDeviceFolder()
    {
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        auto touch = [&](const QString &name) {
            QFile file(dev.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        using P = DesktopMediaAuthorizationProvider;
        QVERIFY(!P::hasCaptureDevice(CaptureMediaType::video, dev.path()));
        QVERIFY(!P::hasCaptureDevice(CaptureMediaType::audio, dev.path()));
        touch(QStringLiteral("video0"));
        QVERIFY(P::hasCaptureDevice(CaptureMediaType::video, dev.path()));
        QVERIFY(QDir(dev.path()).mkdir(QStringLiteral("snd")));
        touch(QStringLiteral("snd/pcmC0D0p")); // playback only: no microphone
        QVERIFY(!P::hasCaptureDevice(CaptureMediaType::audio, dev.path()));
        touch(QStringLiteral("snd/pcmC0D0c"));
        QVERIFY(P::hasCaptureDevice(CaptureMediaType::audio, dev.path()));
    }

    void documentsFolderExists() { QVERIFY(QDir(documentsDirectory()).exists()); }
};

QTEST_GUILESS_MAIN(TestPlatformServices)
#include "tst_platform_services.moc"
