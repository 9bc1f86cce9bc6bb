#include "chat/tenor_client.h"
#include "chat/tenor_gif_model.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "tenor_fixture_server.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include "platform/local_tls.h"
#include "platform/network_trust.h"
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

QStringList ids(const QList<TenorGIF> &gifs)
{
    QStringList out;
    for (const auto &g : gifs)
        out << g.id;
    return out;
}

QString dims(const QList<int> &sides)
{
    QStringList out;
    for (int s : sides)
        out << QString::number(s);
    return out.join(QLatin1Char('x'));
}

TenorGIF gif(const QString &id)
{
    TenorGIF g;
    g.id = id;
    return g;
}

// One result with the given "media_formats" content (or whole object when `element` is set).
QByteArray page(const QByteArray &formats, const QByteArray &element = {})
{
    const QByteArray result = element.isEmpty()
        ? R"({"id":"9","created":1.5,"media_formats":)" + formats + "}"
        : element;
    return R"({"results":[)" + result + R"(],"next":"tok"})";
}

const QByteArray kNano = R"("nanogif":{"url":"nano.gif","size":10})";

/// Counts the requests made through it and lets none leave the machine: each goes to a closed local port.
class CountingNetwork : public QNetworkAccessManager
{
public:
    int requests = 0;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        ++requests;
        QNetworkRequest nowhere(request);
        nowhere.setUrl(QUrl(QStringLiteral("https://127.0.0.1:1/")));
        return QNetworkAccessManager::createRequest(operation, nowhere, data);
    }
};

} // namespace

class TestTenorClient : public QObject
{
    Q_OBJECT

    TenorFixtureServer m_server;
    std::shared_ptr<void> m_factory;
    std::unique_ptr<KTWatchPartyViewModel> m_vm;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.start());
        m_server.setExpectedKey(QStringLiteral("test-key"));
        qputenv("WP_TENOR_HOST", m_server.hostAndPort().toUtf8());
        qputenv("WP_TENOR_API_KEY", "test-key");
    }

    void init()
    {
        clearPersistedSettings();
        m_factory = RecordingClient::install();
        m_vm = std::make_unique<KTWatchPartyViewModel>();
        m_server.requests.clear();
        m_server.setSearchFixture(kTenorDefaultSearchTerm, QStringLiteral("tenor_trending.json"));
    }

    void cleanup()
    {
        m_vm.reset();
        m_factory.reset();
        qputenv("WP_TENOR_API_KEY", "test-key");
    }

    // --- request -------------------------------------------------------------------------------

    void searchAddressHasItsItemsInOrderAndEncodesValuesFully()
    {
        const auto url = tenorSearchUrl({QStringLiteral("127.0.0.1:8443"), QStringLiteral("k y")},
                                        QStringLiteral("cats & dogs=+#é/?"));
        QVERIFY(url);
        QCOMPARE(url->toEncoded(),
                 QByteArray("https://127.0.0.1:8443/v2/search?q=cats%20%26%20dogs%3D%2B%23%C3%A9%2F%3F&key=k%20y"
                            "&limit=30&country=in&contentfilter=medium&media_filter=tinygif%2Cnanogif"));
    }

    void hostSettingThatMakesNoAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << "";
        QTest::newRow("space") << "bad host";
        QTest::newRow("path") << "example.com/v1";
        QTest::newRow("user") << "me@example.com";
        QTest::newRow("bad port") << "example.com:http";
    }

    void hostSettingThatMakesNoAddress()
    {
        QFETCH(QString, host);
        QVERIFY(!tenorSearchUrl({host, QStringLiteral("k")}, QStringLiteral("q")));
    }

    void badHostFailsTheSearchCleanly()
    {
        LogRecorder logs;
        m_vm->setTenorGIFs({gif(QStringLiteral("kept"))});
        m_vm->setcustomParameters({{kTenorHostParameter, QStringLiteral("bad host")}});
        m_vm->searchGIFs(QStringLiteral("cats"));
        QTRY_VERIFY(logs.contains(QStringLiteral("LOGS ::: Tenor ::: GIF request failed (bad URL): the GIF host setting makes no address")));
        QVERIFY(!m_vm->isSearchingGIFs());
        QCOMPARE(m_vm->chat()->gifSearchError(), QStringLiteral("An error occured. Please try again."));
        QCOMPARE(ids(m_vm->tenorGIFs()), QStringList{"kept"});
        QCOMPARE(m_server.requests.size(), 0);
    }

    void settingsComeFromHostParametersThenEnvironment()
    {
        TenorSettings fromEnvironment = TenorSettings::resolve({});
        QCOMPARE(fromEnvironment.host, m_server.hostAndPort());
        QCOMPARE(fromEnvironment.apiKey, QStringLiteral("test-key"));

        const TenorSettings fromHost = TenorSettings::resolve({
            {{kTenorHostParameter, QStringLiteral("first.example")}, {kTenorApiKeyParameter, QStringLiteral("k1")}},
            {{kTenorHostParameter, QStringLiteral("second.example")}, {kTenorApiKeyParameter, 42}},
        });
        QCOMPARE(fromHost.host, QStringLiteral("second.example")); // the latest dictionary wins
        QCOMPARE(fromHost.apiKey, QStringLiteral("k1"));             // a non-text value is no setting

        qunsetenv("WP_TENOR_API_KEY");
        QCOMPARE(TenorSettings::resolve({}).apiKey, QString());
    }

    // --- decoding ------------------------------------------------------------------------------

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("tinyUrl");
        QTest::addColumn<qint64>("tinySize");
        QTest::addColumn<QString>("tinyDims");
        QTest::addColumn<QString>("nanoUrl");

        QTest::newRow("complete") << page(R"({"tinygif":{"url":"tiny.gif","size":5,"dims":[220,165]},)" + kNano + "}")
                                  << true << "tiny.gif" << qint64(5) << "220x165" << "nano.gif";
        QTest::newRow("missing dims") << page(R"({"tinygif":{"url":"u","size":5},)" + kNano + "}")
                                      << true << "u" << qint64(5) << "220x220" << "nano.gif";
        QTest::newRow("empty dims") << page(R"({"tinygif":{"dims":[]},)" + kNano + "}")
                                    << true << "" << qint64(0) << "" << "nano.gif";
        QTest::newRow("mistyped values fall back") << page(R"({"tinygif":{"url":7,"size":"5","dims":"220x1"},"nanogif":{"url":null,"size":1.5}})")
                                                   << true << "" << qint64(0) << "220x220" << "";
        QTest::newRow("fractional dims fall back") << page(R"({"tinygif":{"dims":[220.5,1]},)" + kNano + "}")
                                                   << true << "" << qint64(0) << "220x220" << "nano.gif";
        QTest::newRow("missing nanogif") << page(R"({"tinygif":{}})") << false << "" << qint64(0) << "" << "";
        QTest::newRow("rendition not an object") << page(R"({"tinygif":[],"nanogif":{}})") << false << "" << qint64(0) << "" << "";
        QTest::newRow("missing media_formats") << page({}, R"({"id":"9","created":1})") << false << "" << qint64(0) << "" << "";
        QTest::newRow("missing id") << page({}, R"({"created":1,"media_formats":{"tinygif":{},"nanogif":{}}})")
                                    << false << "" << qint64(0) << "" << "";
        QTest::newRow("numeric id") << page({}, R"({"id":9,"created":1,"media_formats":{"tinygif":{},"nanogif":{}}})")
                                    << false << "" << qint64(0) << "" << "";
        QTest::newRow("missing created") << page({}, R"({"id":"9","media_formats":{"tinygif":{},"nanogif":{}}})")
                                         << false << "" << qint64(0) << "" << "";
        QTest::newRow("result not an object") << page({}, "17") << false << "" << qint64(0) << "" << "";
        QTest::newRow("no results") << QByteArray(R"({"next":"x"})") << false << "" << qint64(0) << "" << "";
        QTest::newRow("results not a list") << QByteArray(R"({"results":{}})") << false << "" << qint64(0) << "" << "";
        QTest::newRow("top level list") << QByteArray("[]") << false << "" << qint64(0) << "" << "";
        QTest::newRow("not JSON") << QByteArray("<html>") << false << "" << qint64(0) << "" << "";
    }

    void decoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QString why;
        const auto result = TenorGIFSearchResult::fromJson(body, &why);
        QCOMPARE(bool(result), ok);
        if (!ok) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QCOMPARE(result->results.size(), 1);
        QCOMPARE(result->nextPageToken, QStringLiteral("tok"));
        const TenorGIF &g = result->results.first();
        QCOMPARE(g.id, QStringLiteral("9"));
        QTEST(g.tinyGifURLString, "tinyUrl");
        QTEST(g.tinyGifSize, "tinySize");
        QTEST(dims(g.tinyGifDimensions), "tinyDims");
        QTEST(g.nanoGifURLString, "nanoUrl");
    }

    void pickerRowsOfThree()
    {
        QList<TenorGIF> gifs;
        for (int i = 1; i <= 7; ++i)
            gifs << gif(QString::number(i));
        const auto rows = TenorGIFRow::rows(gifs);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].id, QStringLiteral("1_2_3"));
        QCOMPARE(rows[1].id, QStringLiteral("4_5_6"));
        QCOMPARE(rows[2].id, QStringLiteral("7"));
        QCOMPARE(rows[2].gifs.size(), 1);
        QVERIFY(TenorGIFRow::rows({}).isEmpty());
    }

    // --- against the local service -------------------------------------------------------------

    void defaultListIsLoadedAndKeptAsBackup()
    {
        m_vm->getPartyGIFs();
        QTRY_COMPARE(m_vm->tenorGIFs().size(), 4);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"1001", "1002", "1003", "1004"}));
        QCOMPARE(m_vm->tenorGifsBackup(), m_vm->tenorGIFs());

        const TenorGIF &first = m_vm->tenorGIFs().first();
        QCOMPARE(first.tinyGifURLString, m_server.baseUrl() + QStringLiteral("/gifs/1001-tiny.gif"));
        QCOMPARE(first.tinyGifSize, 51234);
        QCOMPARE(first.tinyGifDimensions, (QList<int>{220, 165}));
        QCOMPARE(first.createdAt, 1690000001.5);
        QCOMPARE(m_vm->tenorGIFs()[1].tinyGifDimensions, (QList<int>{220, 220})); // no dims in the page
        QVERIFY(!m_vm->tenorGIFs()[2].tinyGifUrl());                               // "not a url"

        QCOMPARE(m_server.requests.size(), 1);
        const auto &request = m_server.requests.first();
        QStringList names;
        for (const auto &item : request.query)
            names << item.first + QLatin1Char('=') + item.second;
        QCOMPARE(names, (QStringList{"q=tournexa", "key=test-key", "limit=30", "country=in", "contentfilter=medium",
                                     "media_filter=tinygif,nanogif"}));
    }

    void emptyPageEmptiesTheLists()
    {
        m_vm->setTenorGIFs({gif(QStringLiteral("old"))});
        m_vm->setTenorGifsBackup({gif(QStringLiteral("old"))});
        m_server.setSearchFixture(kTenorDefaultSearchTerm, QStringLiteral("tenor_empty.json"));
        QSignalSpy changed(m_vm->chat(), &PartyChat::tenorGIFsChanged);
        m_vm->getPartyGIFs();
        QVERIFY(changed.wait(10000));
        QVERIFY(m_vm->tenorGIFs().isEmpty());
        QVERIFY(m_vm->tenorGifsBackup().isEmpty());
    }

    void failedRequestKeepsTheLists_data()
    {
        QTest::addColumn<QString>("fixture"); // or an HTTP status
        QTest::addColumn<QString>("reason");
        QTest::newRow("result without id") << "tenor_missing_id.json" << "undecodable response";
        QTest::newRow("malformed JSON") << "tenor_malformed.json" << "undecodable response";
        QTest::newRow("not modified") << "304" << "bad server response";
        QTest::newRow("not found") << "404" << "bad server response";
        QTest::newRow("server error with a page") << "500" << "bad server response";
    }

    void failedRequestKeepsTheLists()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, reason);
        if (fixture.endsWith(QLatin1String(".json"))) {
            m_server.setSearchFixture(kTenorDefaultSearchTerm, fixture);
            m_server.setSearchFixture(QStringLiteral("cats"), fixture);
        } else {
            TenorFixtureServer::Response response;
            response.status = fixture.toInt();
            response.body = TenorFixtureServer::fixture(QStringLiteral("tenor_search_dogs.json"));
            m_server.setSearchResponse(kTenorDefaultSearchTerm, response);
            m_server.setSearchResponse(QStringLiteral("cats"), response);
        }
        const QList<TenorGIF> before{gif(QStringLiteral("kept"))};
        m_vm->setTenorGIFs(before);
        m_vm->setTenorGifsBackup(before);
        m_vm->setCurrentSearchedGifs(before);

        LogRecorder logs;
        m_vm->getPartyGIFs();
        m_vm->searchGIFs(QStringLiteral("cats"));
        const QString prefix = QStringLiteral("LOGS ::: Tenor ::: GIF request failed (%1)").arg(reason);
        QTRY_COMPARE(logs.countStartingWith(prefix), 2);
        QCOMPARE(m_vm->tenorGIFs(), before);
        QCOMPARE(m_vm->tenorGifsBackup(), before);
        QCOMPARE(m_vm->currentSearchedGifs(), before);
        // The wait ends, and the search screen says why with the configured text.
        QVERIFY(!m_vm->isSearchingGIFs());
        QCOMPARE(m_vm->chat()->gifSearchError(), QStringLiteral("An error occured. Please try again."));
        QCOMPARE(m_server.countFor(QStringLiteral("/v2/search")), 2);
        for (const QString &line : logs.lines())
            QVERIFY2(!line.contains(QLatin1String("test-key")), qPrintable(line)); // the key never reaches a log
    }

    // --- without an API key ---------------------------------------------------------------------

    void withoutKeyNoRequestIsMade_data()
    {
        QTest::addColumn<QVariantMap>("parameters");
        QTest::addColumn<bool>("hostFromEnvironment");
        QTest::newRow("the public host by default") << QVariantMap{} << false;
        QTest::newRow("a host from the environment") << QVariantMap{} << true;
        QTest::newRow("a host parameter, the key empty")
            << QVariantMap{{kTenorHostParameter, QStringLiteral("gifs.example")}, {kTenorApiKeyParameter, QString()}} << false;
        QTest::newRow("a key that is no text") << QVariantMap{{kTenorApiKeyParameter, 42}} << true;
    }

    void withoutKeyNoRequestIsMade()
    {
        QFETCH(QVariantMap, parameters);
        QFETCH(bool, hostFromEnvironment);
        qputenv("WP_TENOR_API_KEY", "");
        const QByteArray environmentHost = qgetenv("WP_TENOR_HOST");
        if (!hostFromEnvironment)
            qunsetenv("WP_TENOR_HOST");
        const TenorSettings settings = TenorSettings::resolve({parameters});
        qputenv("WP_TENOR_HOST", environmentHost);
        QVERIFY(!settings.allowsSearch());

        CountingNetwork network;
        QObject context;
        QList<TenorFetchResult> results;
        QNetworkReply *reply = fetchTenorGIFs(network, settings, QStringLiteral("cats"), &context,
                                              [&](const TenorFetchResult &result) { results.append(result); });
        QVERIFY(!reply);
        QVERIFY(results.isEmpty()); // answered later, as every search is
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(results.first().error == TenorRequestError::noApiKey);
        QVERIFY(!results.first().gifs);
        QTest::qWait(50);
        QCOMPARE(results.size(), 1);
        QCOMPARE(network.requests, 0);
    }

    void withoutKeyTheSearchIsOffAndSaysSo()
    {
        qputenv("WP_TENOR_API_KEY", "");
        const QList<TenorGIF> before{gif(QStringLiteral("kept"))};
        m_vm->setTenorGIFs(before);
        m_vm->setTenorGifsBackup(before);
        m_vm->setCurrentSearchedGifs(before);
        LogRecorder logs;
        m_vm->getPartyGIFs();
        m_vm->searchGIFs(QStringLiteral("cats"));
        const QString line = QStringLiteral("LOGS ::: Tenor ::: GIF search is off: no API key is set (host parameter "
                                            "kt_wp_tenor_api_key or WP_TENOR_API_KEY), so no request was sent");
        QTRY_COMPARE(logs.countStartingWith(line), 2);
        QCOMPARE(logs.countStartingWith(QStringLiteral("LOGS ::: Tenor ::: GIF request failed")), 0);
        // Nothing will come: the search screen stops waiting and says so.
        QVERIFY(!m_vm->isSearchingGIFs());
        QCOMPARE(m_vm->chat()->gifSearchError(), QStringLiteral("An error occured. Please try again."));
        QCOMPARE(m_vm->tenorGIFs(), before);
        QCOMPARE(m_vm->tenorGifsBackup(), before);
        QCOMPARE(m_vm->currentSearchedGifs(), before);
        QCOMPARE(m_server.requests.size(), 0);

        // A key given later turns the search on.
        m_vm->setcustomParameters({{kTenorApiKeyParameter, QStringLiteral("test-key")}});
        m_vm->getPartyGIFs();
        QTRY_COMPARE(m_vm->tenorGIFs().size(), 4);
        QCOMPARE(m_server.requests.size(), 1);
    }

    void serviceErrorBodyIsLoggedWithoutTheKey()
    {
        TenorFixtureServer::Response response;
        response.status = 400;
        response.body = R"({"error":{"code":400,"message":"API key not valid: test-key","status":"INVALID_ARGUMENT"}})";
        m_server.setSearchResponse(QStringLiteral("cats"), response);
        LogRecorder logs;
        m_vm->searchGIFs(QStringLiteral("cats"));
        const QString expected = QStringLiteral("LOGS ::: Tenor ::: GIF request failed (bad server response): "
                                                "HTTP status 400: API key not valid: <key> (INVALID_ARGUMENT)");
        QTRY_VERIFY2(logs.contains(expected), qPrintable(logs.lines().join(QLatin1Char('\n'))));
    }

    void errorDetail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("detail");
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << "HTTP status 403";
        QTest::newRow("no error object") << QByteArray(R"({"message":"x"})") << "HTTP status 403";
        QTest::newRow("message only") << QByteArray(R"({"error":{"message":"quota"}})") << "HTTP status 403: quota";
        QTest::newRow("status only") << QByteArray(R"({"error":{"status":"PERMISSION_DENIED"}})") << "HTTP status 403 (PERMISSION_DENIED)";
        QTest::newRow("mistyped fields") << QByteArray(R"({"error":{"message":7,"status":["x"]}})") << "HTTP status 403";
        QTest::newRow("line breaks cannot forge log lines")
            << QByteArray("{\"error\":{\"message\":\"a\\nLOGS ::: Chat ::: b\\r\\u0000c\"}}")
            << "HTTP status 403: a LOGS ::: Chat ::: b c";
        QTest::newRow("key masked, also percent-encoded")
            << QByteArray(R"({"error":{"message":"k3y/+ and k3y%2F%2B","status":"k3y/+"}})")
            << "HTTP status 403: <key> and <key> (<key>)";
        QTest::newRow("long message cut") << QByteArray("{\"error\":{\"message\":\"") + QByteArray(1000, 'm') + "\"}}"
                                          << "HTTP status 403: " + QString(300, QLatin1Char('m')) + QStringLiteral("…");
    }

    void errorDetail()
    {
        QFETCH(QByteArray, body);
        QTEST(tenorErrorDetail(403, body, QStringLiteral("k3y/+")), "detail");
    }

    void lastArrivingSearchResultWins()
    {
        m_server.setSearchFixture(QStringLiteral("slow"), QStringLiteral("tenor_search_cats.json"), 600);
        m_server.setSearchFixture(QStringLiteral("fast"), QStringLiteral("tenor_search_dogs.json"));
        QSignalSpy results(m_vm->chat(), &PartyChat::currentSearchedGifsChanged);
        m_vm->searchGIFs(QStringLiteral("slow"));
        QVERIFY(m_vm->isSearchingGIFs());
        m_vm->searchGIFs(QStringLiteral("fast"));

        QVERIFY(results.wait(10000));
        QCOMPARE(ids(m_vm->currentSearchedGifs()), QStringList{"3001"});
        QVERIFY(!m_vm->isSearchingGIFs());
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 10000);
        QCOMPARE(ids(m_vm->currentSearchedGifs()), (QStringList{"2001", "1003"}));
    }

    void onlyTheLatestSearchsFailureEndsTheWait_data()
    {
        QTest::addColumn<bool>("latestFails");
        QTest::addColumn<QStringList>("shown"); // the results once both answered
        QTest::addColumn<bool>("failureShown");
        // An older search's failure after the latest one's results leaves those results alone.
        QTest::newRow("older fails last") << false << QStringList{"3001"} << false;
        // The latest one's failure ends the wait even while an older search is still on the wire; the
        // older one's results, arriving last, still show (the last to arrive wins) and clear the failure.
        QTest::newRow("latest fails first") << true << QStringList{"2001", "1003"} << false;
    }

    void onlyTheLatestSearchsFailureEndsTheWait()
    {
        QFETCH(bool, latestFails);
        TenorFixtureServer::Response failure;
        failure.status = 500;
        if (latestFails) {
            m_server.setSearchFixture(QStringLiteral("older"), QStringLiteral("tenor_search_cats.json"), 600);
            m_server.setSearchResponse(QStringLiteral("latest"), failure);
        } else {
            failure.delayMs = 600;
            m_server.setSearchResponse(QStringLiteral("older"), failure);
            m_server.setSearchFixture(QStringLiteral("latest"), QStringLiteral("tenor_search_dogs.json"));
        }
        LogRecorder logs;
        m_vm->searchGIFs(QStringLiteral("older"));
        m_vm->searchGIFs(QStringLiteral("latest"));
        if (latestFails) {
            QTRY_VERIFY(!m_vm->isSearchingGIFs());
            QCOMPARE(m_vm->chat()->gifSearchError(), QStringLiteral("An error occured. Please try again."));
        }
        QTRY_COMPARE_WITH_TIMEOUT(logs.countStartingWith(QStringLiteral("LOGS ::: Tenor ::: GIF request failed")), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.countFor(QStringLiteral("/v2/search")), 2, 10000);
        QFETCH(QStringList, shown);
        QTRY_COMPARE_WITH_TIMEOUT(ids(m_vm->currentSearchedGifs()), shown, 10000);
        QVERIFY(!m_vm->isSearchingGIFs());
        QFETCH(bool, failureShown);
        QCOMPARE(!m_vm->chat()->gifSearchError().isEmpty(), failureShown);
    }

    void failureIsClearedByTheNextSearchOrACancel_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("next search") << false;
        QTest::newRow("cancel") << true;
    }

    void failureIsClearedByTheNextSearchOrACancel()
    {
        m_server.setSearchResponse(QStringLiteral("broken"), TenorFixtureServer::Response{500, {}, "text/plain", 0});
        m_server.setSearchFixture(QStringLiteral("dogs"), QStringLiteral("tenor_search_dogs.json"), 300);
        m_vm->searchGIFs(QStringLiteral("broken"));
        QTRY_VERIFY(!m_vm->chat()->gifSearchError().isEmpty());
        QFETCH(bool, cancel);
        QSignalSpy errorChanges(m_vm->chat(), &PartyChat::gifSearchErrorChanged);
        if (cancel) {
            m_vm->chat()->cancelGifSearch();
        } else {
            m_vm->searchGIFs(QStringLiteral("dogs"));
            QVERIFY(m_vm->isSearchingGIFs()); // spinning again, without the old failure
        }
        QVERIFY(errorChanges.count() >= 1);
        QCOMPARE(m_vm->chat()->gifSearchError(), QString());
    }

    void trustChangeKeepsSearchesInFlight()
    {
        m_server.setSearchFixture(QStringLiteral("slow"), QStringLiteral("tenor_search_cats.json"), 600);
        m_server.setSearchFixture(QStringLiteral("fast"), QStringLiteral("tenor_search_dogs.json"));
        QSignalSpy results(m_vm->chat(), &PartyChat::currentSearchedGifsChanged);
        m_vm->searchGIFs(QStringLiteral("slow"));
        QTRY_COMPARE(m_server.countFor(QStringLiteral("/v2/search")), 1);
        // Another local service becomes trusted while the slow search is on the wire.
        const LocalTlsIdentity other = generateLocalTlsIdentity();
        QVERIFY(other.isValid());
        NetworkTrust::addTrustedCertificate(other.certificate);
        m_vm->searchGIFs(QStringLiteral("fast"));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 10000);
        QCOMPARE(ids(m_vm->currentSearchedGifs()), (QStringList{"2001", "1003"}));
    }

    void queryTextReachesTheServiceIntact()
    {
        const QString query = QStringLiteral("cats & dogs = 100% +1 #é");
        m_server.setSearchFixture(query, QStringLiteral("tenor_search_dogs.json"));
        QSignalSpy results(m_vm->chat(), &PartyChat::currentSearchedGifsChanged);
        m_vm->searchGIFs(query);
        QVERIFY(results.wait(10000));
        QCOMPARE(ids(m_vm->currentSearchedGifs()), QStringList{"3001"});
        QCOMPARE(m_server.requests.last().queryValue(QStringLiteral("q")), query);
    }

    void viewModelGoneWhileSearchIsInFlight()
    {
        m_server.setSearchFixture(QStringLiteral("slow"), QStringLiteral("tenor_search_cats.json"), 300);
        m_vm->searchGIFs(QStringLiteral("slow"));
        QTRY_COMPARE(m_server.countFor(QStringLiteral("/v2/search")), 1);
        QSignalSpy due(&m_server, &TenorFixtureServer::answerDue);
        m_vm.reset(); // the reply goes with it; nothing is applied later
        QVERIFY(due.wait(10000));
    }

    // --- selection -----------------------------------------------------------------------------

    void selectionFromSearchMovesTheGifFirstOnce()
    {
        const QList<TenorGIF> list{gif(QStringLiteral("a")), gif(QStringLiteral("b")), gif(QStringLiteral("c"))};
        m_vm->setTenorGIFs(list);
        m_vm->setTenorGifsBackup(list);

        m_vm->setCurrentSelectedGIF(gif(QStringLiteral("b")), false);
        QCOMPARE(m_vm->currentlySelectedGIF()->id, QStringLiteral("b"));
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"a", "b", "c"}));

        m_vm->setCurrentSelectedGIF(gif(QStringLiteral("c")), true);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"c", "a", "b"}));
        m_vm->setCurrentSelectedGIF(gif(QStringLiteral("new")), true);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"new", "c", "a", "b"}));

        m_vm->resetTenorGIFsData();
        QCOMPARE(m_vm->tenorGIFs(), list);
    }

    void gifModelFollowsItsListAndSelection()
    {
        TenorGifModel &model = *m_vm->chat()->gifs();
        TenorGifModel &searched = *m_vm->chat()->searchedGifs();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester searchTester(&searched, QAbstractItemModelTester::FailureReportingMode::QtTest);
        TenorGIF a = gif(QStringLiteral("a"));
        a.nanoGifURLString = QStringLiteral("https://m.example/a-nano.gif");
        m_vm->setTenorGIFs({a, gif(QStringLiteral("b"))});
        m_vm->setCurrentSearchedGifs({gif(QStringLiteral("s")), gif(QStringLiteral("b"))});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data(TenorGifModel::NanoGifUrlRole).toString(), QStringLiteral("https://m.example/a-nano.gif"));
        QCOMPARE(model.index(1).data(TenorGifModel::NanoGifUrlRole).toString(), QString());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        m_vm->chat()->selectPickerGIF(1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.index(1).data(TenorGifModel::IsSelectedRole).toBool());
        QVERIFY(!model.index(0).data(TenorGifModel::IsSelectedRole).toBool());
        QVERIFY(searched.index(1).data(TenorGifModel::IsSelectedRole).toBool());

        // Picked from the search results: first in the picker list, inserted without a reset.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        m_vm->chat()->selectSearchedGIF(0);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"s", "a", "b"}));
        QCOMPARE(inserted.count(), 1);
        QVERIFY(model.index(0).data(TenorGifModel::IsSelectedRole).toBool());
        // Already in the picker: it moves to the front.
        m_vm->chat()->selectSearchedGIF(1);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"b", "s", "a"}));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(reset.count(), 0);
        m_vm->chat()->selectSearchedGIF(5); // out of range: nothing
        QCOMPARE(m_vm->currentlySelectedGIF()->id, QStringLiteral("b"));
        // Chosen from the picker's own list on the search screen: first too, moved, not duplicated.
        m_vm->chat()->selectPickerGIFFirst(2);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"a", "b", "s"}));
        QCOMPARE(m_vm->currentlySelectedGIF()->id, QStringLiteral("a"));
        QVERIFY(model.index(0).data(TenorGifModel::IsSelectedRole).toBool());
        QCOMPARE(reset.count(), 0);
        m_vm->chat()->selectPickerGIFFirst(-1); // out of range: nothing
        QCOMPARE(m_vm->currentlySelectedGIF()->id, QStringLiteral("a"));
    }

    // Leaving the picker or the search without sending drops the choice and restores the picker's list;
    // only cancelling the search ends a search still counted as in progress (a failed one included).
    void leavingThePickerOrTheSearch_data()
    {
        QTest::addColumn<bool>("cancelSearch");
        QTest::addColumn<bool>("searchingAfter");
        QTest::newRow("picker closed") << false << true;
        QTest::newRow("search cancelled") << true << false;
    }

    void leavingThePickerOrTheSearch()
    {
        QFETCH(bool, cancelSearch);
        QFETCH(bool, searchingAfter);
        const QList<TenorGIF> list{gif(QStringLiteral("a")), gif(QStringLiteral("b"))};
        m_vm->setTenorGIFs(list);
        m_vm->setTenorGifsBackup(list);
        m_vm->setCurrentSearchedGifs({gif(QStringLiteral("s"))});
        m_vm->chat()->selectSearchedGIF(0);
        m_vm->setIsSearchingGIFs(true);
        QCOMPARE(ids(m_vm->tenorGIFs()), (QStringList{"s", "a", "b"}));

        if (cancelSearch)
            m_vm->chat()->cancelGifSearch();
        else
            m_vm->chat()->closeGifPicker();

        QVERIFY(!m_vm->currentlySelectedGIF());
        QVERIFY(!m_vm->chat()->hasSelectedGIF());
        QCOMPARE(m_vm->tenorGIFs(), list);
        QVERIFY(!m_vm->chat()->searchedGifs()->index(0).data(TenorGifModel::IsSelectedRole).toBool());
        QCOMPARE(m_vm->isSearchingGIFs(), searchingAfter);
    }
};

QTEST_GUILESS_MAIN(TestTenorClient)
#include "tst_tenor_client.moc"
