/*
 * Checks the on-disk GIF cache and the loader on top of it, using a temporary home folder and a
 * local fixture server. The first group of tests calls FileManager directly for names, writes,
 * lookups and removal. The second drives GifLoader, mostly through show(), and compares its
 * status, bytes and cache flag with the stored files and the requests the server recorded.
 * initTestCase must redirect the home before a path is computed. init then empties the documents
 * folder and the request list before each test, so the tests do not depend on one another's files.
 */
#include "chat/gif_file_manager.h"
#include "chat/gif_loader.h"
#include "tenor_fixture_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wp;
using namespace wp::test;

class TestGifCache : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Filled once the home is redirected. init() deletes this folder recursively, so it has to lie
    // under m_home.
    QString m_documents;
    // Joined here without FileManager, so that the paths FileManager returns are compared with an
    // independent value.
    QString m_folder;
    TenorFixtureServer m_server;

    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails
    // instead of ending in an error of its own.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs one loader to its end, as a freshly shown GIF view would.
    struct Shown {
        GifLoader::Status status;
        QByteArray data;
        bool fromCache;
    };
    // Each call makes a new loader, so what carries over from one call to the next is the stored
    // file. A timeout comes back as Status::loading, which none of the tests expects, so it shows
    // up as a failed comparison.
    static Shown show(const QString &fileID, const QString &url)
    {
        GifLoader loader;
        QSignalSpy finished(&loader, &GifLoader::finished);
        loader.setFileID(fileID);
        loader.setUrlString(url);
        // wait() counts only signals emitted after it starts. This relies on finished arriving
        // through the event loop, even for an address that is refused without a request.
        if (!finished.wait(15000))
            return {GifLoader::Status::loading, {}, false};
        return {loader.status(), loader.data(), loader.fromCache()};
    }

    QString gifUrl(const QString &name) const { return m_server.baseUrl() + QStringLiteral("/gifs/") + name; }

    // Registers the body under the name that gifUrl() turns into an address. It sets no delay, so
    // the test that needs a slow answer builds its response by hand.
    void serve(const QString &name, const QByteArray &body, int status = 200)
    {
        TenorFixtureServer::Response response;
        response.status = status;
        response.body = body;
        response.contentType = "image/gif";
        m_server.setFile(name, response);
    }

private slots:
    void initTestCase()
    {
        // A private home: the cache never touches the user's documents.
        QVERIFY(m_home.isValid());
        // Has to come before the writableLocation() call below, which derives the documents folder
        // from the home.
        qputenv("HOME", m_home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Guards the recursive delete in init(): if the platform did not follow HOME, the run
        // stops here, before a real documents folder is removed.
        QVERIFY2(m_documents.startsWith(m_home.path()), qPrintable(m_documents));
        m_folder = m_documents + QLatin1Char('/') + kGifStorageFolder;
        QVERIFY(m_server.start());
    }

    void init()
    {
        // Only the parent folder is made again. The cache folder itself stays absent, which the
        // missing-folder and blocked-folder tests rely on.
        QDir(m_documents).removeRecursively();
        QVERIFY(QDir().mkpath(m_documents));
        m_server.requests.clear();
    }

    // --- file operations -----------------------------------------------------------------------

    void lookupOfAMissingFolderCreatesNothing()
    {
        QVERIFY(!FileManager::getFileUrl(QStringLiteral("1001"), kGifStorageFolder));
        // Despite its name, this call is expected to return nothing for an absent folder and not
        // to create it. The last check of the test confirms that on disk.
        QVERIFY(!FileManager::createGetCustomDirectory(kGifStorageFolder));
        QVERIFY(FileManager::getContentsListOfDirectory(kGifStorageFolder).isEmpty());
        QVERIFY(!QFileInfo::exists(m_folder));
    }

    void writeCreatesTheFolderAndReplacesWhole()
    {
        const auto written = FileManager::writeData(QStringLiteral("1001"), kGifStorageFolder, "first version");
        QVERIFY(written);
        QCOMPARE(written->toLocalFile(), m_folder + QStringLiteral("/1001"));
        QCOMPARE(FileManager::getFileUrl(QStringLiteral("1001"), kGifStorageFolder), written);
        QCOMPARE(FileManager::createGetCustomDirectory(kGifStorageFolder)->toLocalFile(), m_folder);

        // The second text is shorter, 2 bytes against 13. Writing it over the old file without
        // truncating would leave "v2rst version", which the next check would catch.
        QVERIFY(FileManager::writeData(QStringLiteral("1001"), kGifStorageFolder, "v2"));
        QCOMPARE(read(written->toLocalFile()), QByteArray("v2"));
        QCOMPARE(FileManager::getContentsListOfDirectory(kGifStorageFolder), QStringList{"1001"}); // no leftovers
    }

    void removeFileReportsWhatHappened()
    {
        const auto written = FileManager::writeData(QStringLiteral("1001"), kGifStorageFolder, "x");
        QVERIFY(FileManager::removeFile(written->toLocalFile()));
        QVERIFY(!QFileInfo::exists(written->toLocalFile()));
        // Recording starts after the successful removal, so the one line counted below belongs to
        // the second, failing removal.
        LogRecorder logs;
        QVERIFY(!FileManager::removeFile(written->toLocalFile()));
        QCOMPARE(logs.lines().size(), 1);
    }

    void unsafeIdentifiersStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("fileID");
        QTest::newRow("parent") << "../escape";
        QTest::newRow("nested") << "a/b";
        QTest::newRow("absolute") << "/tmp/escape";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("hidden") << ".hidden";
        QTest::newRow("empty") << "";
        QTest::newRow("backslash") << "..\\escape";
        // The NUL goes in through a QChar because a plain literal would end at it, leaving just
        // "a", which is no unsafe identifier.
        QTest::newRow("NUL") << QStringLiteral("a%1b").arg(QChar(0));
        QTest::newRow("line break") << "a\nb";
        QTest::newRow("too long") << QString(300, QLatin1Char('g'));
        QTest::newRow("resource prefix") << ":abc_96x96";
        QTest::newRow("home prefix") << "~abc_96x96";
        // The first unit is a low surrogate with no high one before it, so the text as a whole is
        // not valid UTF-16. The length is passed because the data has no terminator.
        QTest::newRow("lone surrogates") << QString(QList<QChar>{QChar(0xdc00), QChar(0xd800), QChar(0xdfff)}.data(), 3);
        // 100 letters of two bytes and one of a single byte make 201 bytes of UTF-8 but only 101
        // characters. The limit is therefore counted in bytes, and the 200-byte rows of the plain
        // table sit just inside it.
        QTest::newRow("201 bytes of two-byte letters") << QString(100, QChar(0xe9)) + QLatin1Char('a');
        QTest::newRow("space") << "a b";
    }

    void unsafeIdentifiersStayInsideTheFolder()
    {
        QFETCH(QString, fileID);
        const QString name = FileManager::cacheFileName(fileID);
        QVERIFY(name.startsWith(QLatin1String("unsafe_")));
        QCOMPARE(FileManager::cacheFileName(fileID), name); // the same name every time

        // Run from an empty folder, so that a file written relative to it would show.
        QTemporaryDir workingDirectory;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingDirectory.path()));
        const auto written = FileManager::writeData(fileID, kGifStorageFolder, "bytes");
        // Put back before the checks, because a failing check returns from the method and would
        // leave the following rows running in a deleted folder.
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(QDir(workingDirectory.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(written);
        QCOMPARE(written->toLocalFile(), m_folder + QLatin1Char('/') + name);
        QCOMPARE(FileManager::getFileUrl(fileID, kGifStorageFolder), written); // still cached
        // A name such as "../escape" used as it stands would land here, beside the cache folder,
        // so the cache folder must be the only entry.
        QCOMPARE(QDir(m_documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{kGifStorageFolder});
        QCOMPARE(FileManager::getContentsListOfDirectory(kGifStorageFolder), QStringList{name});
    }

    void plainIdentifiersAreTheirOwnName_data()
    {
        QTest::addColumn<QString>("fileID");
        QTest::newRow("service form") << "1001_220x165";
        QTest::newRow("dash and inner dot") << "a-b.gif";
        QTest::newRow("200 bytes of two-byte letters") << QString(100, QChar(0xe9));
        // 66 letters of three bytes are 198 bytes, and the two ASCII letters bring it to exactly
        // 200, the longest name that is still kept unchanged.
        QTest::newRow("200 bytes of three-byte letters and two ASCII") << QString(66, QChar(0x4e2d)) + "ab";
    }

    void plainIdentifiersAreTheirOwnName()
    {
        QFETCH(QString, fileID);
        QCOMPARE(FileManager::cacheFileName(fileID), fileID);
        const auto written = FileManager::writeData(fileID, kGifStorageFolder, "bytes");
        QVERIFY(written);
        QCOMPARE(written->toLocalFile(), m_folder + QLatin1Char('/') + fileID);
        QCOMPARE(FileManager::getFileUrl(fileID, kGifStorageFolder), written);
    }

    void distinctIdentifiersKeepDistinctNames()
    {
        // Lone surrogates all become one byte in UTF-8; their names must still differ.
        const QString a(QList<QChar>{QChar(0xdc00)}.data(), 1);
        const QString b(QList<QChar>{QChar(0xdc01)}.data(), 1);
        QVERIFY(FileManager::cacheFileName(a) != FileManager::cacheFileName(b));
        QCOMPARE(FileManager::cacheFileName(QStringLiteral("1001_220x165")), QStringLiteral("1001_220x165"));
        // Both names carry the same prefix, so the part after it has to depend on the identifier.
        QVERIFY(FileManager::cacheFileName(QStringLiteral("../a")) != FileManager::cacheFileName(QStringLiteral("../b")));
    }

    void anIdentifierShapedLikeAHashedNameReadsNoOtherFile()
    {
        // A peer sends, as a plain identifier, the name another (unsafe) identifier is stored under.
        const QString unsafe = QStringLiteral("../secret");
        const QString stored = FileManager::cacheFileName(unsafe);
        QVERIFY(FileManager::writeData(unsafe, kGifStorageFolder, "the other GIF"));
        // The stored name consists of harmless characters, yet it must be renamed as well. Taken
        // as it stands, it would point at the file of the other identifier.
        QVERIFY(FileManager::cacheFileName(stored) != stored);
        // Looked up before anything is written for this identifier, so a hit could only be the
        // other GIF.
        QCOMPARE(FileManager::getFileUrl(stored, kGifStorageFolder), std::nullopt);
        const auto own = FileManager::writeData(stored, kGifStorageFolder, "its own");
        QVERIFY(own);
        QVERIFY(own->toLocalFile() != m_folder + QLatin1Char('/') + stored);
        // Opened after the second write, so this also shows that the first file was not
        // overwritten.
        QFile original(m_folder + QLatin1Char('/') + stored);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), QByteArray("the other GIF"));
    }

    // --- loader --------------------------------------------------------------------------------

    void firstShowDownloadsAndSecondReadsTheFile()
    {
        const QByteArray gif = TenorFixtureServer::tinyGif();
        serve(QStringLiteral("1001-tiny.gif"), gif);
        const QString id = QStringLiteral("1001_220x165");

        const Shown first = show(id, gifUrl(QStringLiteral("1001-tiny.gif")));
        QCOMPARE(first.status, GifLoader::Status::ready);
        QCOMPARE(first.data, gif);
        QVERIFY(!first.fromCache);
        QCOMPARE(m_server.requests.size(), 1); // both inputs set, one load
        QCOMPARE(read(m_folder + QLatin1Char('/') + id), gif);

        // Same inputs, new loader. The request count staying at 1 backs up the fromCache flag with
        // what the server saw.
        const Shown again = show(id, gifUrl(QStringLiteral("1001-tiny.gif")));
        QCOMPARE(again.status, GifLoader::Status::ready);
        QCOMPARE(again.data, gif);
        QVERIFY(again.fromCache);
        QCOMPARE(m_server.requests.size(), 1);
    }

    // The two identifiers share their number and differ in the size suffix. If the suffix were
    // dropped from the file name, the second show would find the first file and leave one entry in
    // the folder, not two.
    void pickerAndChatRenditionsUseDifferentFiles()
    {
        serve(QStringLiteral("1001-nano.gif"), TenorFixtureServer::tinyGif(1));
        serve(QStringLiteral("1001-tiny.gif"), TenorFixtureServer::tinyGif(3));
        QCOMPARE(show(QStringLiteral("1001"), gifUrl(QStringLiteral("1001-nano.gif"))).status, GifLoader::Status::ready);
        QCOMPARE(show(QStringLiteral("1001_220x165"), gifUrl(QStringLiteral("1001-tiny.gif"))).status,
                 GifLoader::Status::ready);
        QCOMPARE(FileManager::getContentsListOfDirectory(kGifStorageFolder),
                 (QStringList{"1001", "1001_220x165"}));
        QCOMPARE(read(m_folder + QStringLiteral("/1001")), TenorFixtureServer::tinyGif(1));
        QCOMPARE(read(m_folder + QStringLiteral("/1001_220x165")), TenorFixtureServer::tinyGif(3));
    }

    void unusableAddressesLoadNothing_data()
    {
        QTest::addColumn<QString>("url"); // {{base}} = the local server, {{file}} = a GIF on this machine
        // 1 where the address reaches the local server and fails there, 0 where it must be refused
        // before a request is made.
        QTest::addColumn<int>("requests");
        QTest::newRow("not found") << "{{base}}/gifs/missing.gif" << 1;
        QTest::newRow("too large") << "{{base}}/gifs/huge.gif" << 1;
        QTest::newRow("local file") << "{{file}}" << 0;
        // A data address carries its content with it and could load without the network, so the
        // request count alone would not expose it. The status and the empty data do.
        QTest::newRow("data address") << "data:image/gif;base64,R0lGODlhAQABAAAAACw=" << 0;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/a.gif" << 0;
        QTest::newRow("relative") << "gifs/a.gif" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void unusableAddressesLoadNothing()
    {
        QFETCH(QString, url);
        QByteArray huge = TenorFixtureServer::tinyGif();
        // The body starts as a real GIF and exceeds the limit by that GIF's own length, so the
        // size is what gets it refused, not the content.
        huge.append(GifLoader::kMaxGifBytes, '\0');
        serve(QStringLiteral("huge.gif"), huge);
        const QString local = m_home.filePath(QStringLiteral("local.gif"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A real GIF, so the local file row fails because of the kind of address and not because
        // of what the file holds.
        file.write(TenorFixtureServer::tinyGif());
        file.close();
        url.replace(QStringLiteral("{{base}}"), m_server.baseUrl());
        url.replace(QStringLiteral("{{file}}"), QUrl::fromLocalFile(local).toString());

        LogRecorder logs;
        const Shown shown = show(QStringLiteral("2001"), url);
        QCOMPARE(shown.status, GifLoader::Status::failed);
        QVERIFY(shown.data.isEmpty());
        // The cast matches the int column, since QTEST compares values of the same type.
        QTEST(int(m_server.requests.size()), "requests");
        QVERIFY(!FileManager::getFileUrl(QStringLiteral("2001"), kGifStorageFolder));
        QVERIFY(!logs.lines().isEmpty());
    }

    void resultForEarlierInputsIsDropped()
    {
        TenorFixtureServer::Response slow;
        slow.body = TenorFixtureServer::tinyGif(1);
        // Long enough for the fast answer to overtake this one, so the outdated result arrives
        // last.
        slow.delayMs = 300;
        m_server.setFile(QStringLiteral("slow.gif"), slow);
        serve(QStringLiteral("fast.gif"), TenorFixtureServer::tinyGif(2));

        GifLoader loader;
        QSignalSpy finished(&loader, &GifLoader::finished);
        loader.setFileID(QStringLiteral("slow"));
        loader.setUrlString(gifUrl(QStringLiteral("slow.gif")));
        // The slow file has to be requested for the checks further down to hold, so the load is
        // started before the inputs change.
        loader.reload();
        loader.setFileID(QStringLiteral("fast")); // the row was reused for another GIF
        loader.setUrlString(gifUrl(QStringLiteral("fast.gif")));
        QVERIFY(finished.wait(15000));
        QCOMPARE(loader.data(), TenorFixtureServer::tinyGif(2));

        // The slow download completes (its file is stored for later), then its result is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(FileManager::getFileUrl(QStringLiteral("slow"), kGifStorageFolder), 15000);
        // The file can appear on disk before the work that wrote it has handed over its result, so
        // seeing the file is not enough.
        QVERIFY(GifLoader::waitForPendingWork(15000));
        // Delivers a result that is still queued. Without this, the count below could be taken
        // before an unwanted second signal had its chance.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(loader.data(), TenorFixtureServer::tinyGif(2));
    }

    void bytesThatAreNoGifAreCachedButShowNothing()
    {
        // serve() labels this page image/gif, so noImage has to come from the bytes and not from
        // the content type.
        serve(QStringLiteral("page.gif"), "<html>not a gif</html>");
        const Shown first = show(QStringLiteral("3001"), gifUrl(QStringLiteral("page.gif")));
        QCOMPARE(first.status, GifLoader::Status::noImage);
        const Shown again = show(QStringLiteral("3001"), gifUrl(QStringLiteral("page.gif")));
        QCOMPARE(again.status, GifLoader::Status::noImage);
        QVERIFY(again.fromCache);
        QCOMPARE(m_server.requests.size(), 1);
    }

    void withoutACacheFolderEveryShowDownloads()
    {
        // A file where the folder should be: nothing can be stored, the GIF still shows.
        QFile blocker(m_folder);
        // Opening for writing creates an empty plain file at the path of the cache folder, so the
        // folder cannot be made there.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        serve(QStringLiteral("4001.gif"), TenorFixtureServer::tinyGif());
        LogRecorder logs;
        QCOMPARE(show(QStringLiteral("4001"), gifUrl(QStringLiteral("4001.gif"))).status, GifLoader::Status::ready);
        QCOMPARE(show(QStringLiteral("4001"), gifUrl(QStringLiteral("4001.gif"))).status, GifLoader::Status::ready);
        QCOMPARE(m_server.requests.size(), 2);
        QVERIFY(!logs.lines().isEmpty());
    }
};

// The tests need an event loop for signals, timers and the network, but no window system.
QTEST_GUILESS_MAIN(TestGifCache)
#include "tst_gif_cache.moc"
