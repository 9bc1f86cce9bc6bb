#include "platform/local_tls.h"
#include "platform/network_trust.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "session/watch_party.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

using namespace wp;
using namespace wp::test;

Q_DECLARE_METATYPE(wp::CreatePartyFailure)

namespace {

const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");

/// A TLS service that answers every request with scripted raw bytes, so a test can send what a
/// broken service would: HTML, a cut-off body, no HTTP at all, or nothing before hanging up.
class ScriptedTlsServer : public QObject
{
public:
    struct Answer {
        QByteArray bytes;
        int delayMs = 0;
    };
    QList<Answer> answers;    ///< one per request in arrival order; the last one repeats
    QList<QByteArray> requests; ///< each request's head and body, as received
    int closedConnections = 0;

    bool start(const LocalTlsIdentity &identity)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity.certificate);
        config.setPrivateKey(identity.privateKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // the client is not asked for a certificate
        m_server.setSslConfiguration(config);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++closedConnections;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer->left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer->size() < headEnd + 4 + length)
                return;
            requests.append(*buffer);
            const Answer answer = answers.size() > 1 ? answers.takeFirst() : answers.value(0);
            QTimer::singleShot(answer.delayMs, socket, [socket, answer] {
                socket->write(answer.bytes);
                socket->disconnectFromHost();
            });
        });
    }

    QSslServer m_server;
};

QByteArray http(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray partyJson(const QString &id, const QString &pin)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("corvaneId"), id}, {QStringLiteral("roomPIN"), pin}})
        .toJson(QJsonDocument::Compact);
}

struct RawRequest {
    QByteArray requestLine;
    QList<QByteArray> headerNames;
    QHash<QByteArray, QByteArray> headers; ///< by lower-case name
    QJsonObject body;
};

RawRequest parse(const QByteArray &raw)
{
    RawRequest out;
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    out.requestLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon).trimmed();
        out.headerNames.append(name);
        QByteArray value = lines[i].mid(colon + 1).chopped(1); // drop the '\r', keep the value as sent
        if (value.startsWith(' '))
            value.remove(0, 1);
        out.headers.insert(name.toLower(), value);
    }
    out.body = QJsonDocument::fromJson(raw.mid(headEnd + 4)).object();
    return out;
}

bool isCanonicalUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(text).hasMatch();
}

QStringList eventNames(const NotificationRecorder &recorder)
{
    QStringList names;
    for (const auto &n : recorder.all())
        names << n.userInfo.toMap().value(QStringLiteral("eventName")).toString();
    return names;
}

/// The client the view model joined with, once the create step succeeded.
RecordingClient *joinedClient()
{
    for (const auto &client : RecordingClient::instances())
        if (client && client->joinData)
            return client;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(ScriptedTlsServer::Answer)

class TestCreateParty : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;
    LocalTlsIdentity m_identity;
    std::unique_ptr<ScriptedTlsServer> m_server;

    /// A view model whose meeting client points at `host`, reporting analytics.
    std::unique_ptr<KTWatchPartyViewModel> makeViewModel(const QString &host)
    {
        auto vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setMixpanelEventsEnabled(true);
        vm->setCurrentScreen(PartyCurrentScreen::joining);
        RecordingClient::latest()->serverHost = host;
        return vm;
    }

    static bool finished(const KTWatchPartyViewModel &vm)
    {
        return vm.partyJoinError() != PartyJoinError::noError || joinedClient();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_identity = generateLocalTlsIdentity();
        QVERIFY2(m_identity.isValid(), qPrintable(m_identity.error));
        NetworkTrust::addTrustedCertificate(m_identity.certificate);
    }
    void cleanupTestCase() { NetworkTrust::clearTrustedCertificates(); }
    void init()
    {
        clearPersistedSettings();
        m_factory = RecordingClient::install();
        m_server = std::make_unique<ScriptedTlsServer>();
        QVERIFY(m_server->start(m_identity));
    }
    void cleanup()
    {
        m_server.reset();
        m_factory.reset();
    }

    // Pure rules --------------------------------------------------------------------------------

    void splitPartyName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("two words") << "Ada Lovelace" << "Ada" << "Lovelace";
        QTest::newRow("three words: first and third") << "Ada King Lovelace" << "Ada" << "Lovelace";
        QTest::newRow("one word twice") << "Ada" << "Ada" << "Ada";
        QTest::newRow("double space: empty middle part") << "Ada  Lovelace" << "Ada" << "Lovelace";
        QTest::newRow("empty name: two empties") << "" << "" << "";
        QTest::newRow("tab is not a separator") << "Ada\tLovelace" << "Ada\tLovelace" << "Ada\tLovelace";
    }

    void splitPartyName()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const PartyNameParts parts = wp::splitPartyName(name);
        QCOMPARE(parts.name, first);
        QCOMPARE(parts.lname, last);
    }

    void createPartyUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url"); // empty: no address
        const QString path = kCreatePartyPath;
        QTest::newRow("host name") << "api.example.com" << "https://api.example.com" + path;
        QTest::newRow("host and port") << "127.0.0.1:8443" << "https://127.0.0.1:8443" + path;
        QTest::newRow("IPv6 with port") << "[::1]:8443" << "https://[::1]:8443" + path;
        QTest::newRow("empty") << "" << "";
        QTest::newRow("path smuggled in") << "evil.example/steal" << "";
        QTest::newRow("query smuggled in") << "evil.example?x=1" << "";
        QTest::newRow("user info") << "user@evil.example" << "";
        QTest::newRow("scheme given") << "http://evil.example" << "";
        QTest::newRow("space") << "api example.com" << "";
        QTest::newRow("port out of range") << "api.example.com:99999" << "";
    }

    void createPartyUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        const auto built = wp::createPartyUrl(host);
        QCOMPARE(built ? built->toString() : QString(), url);
    }

    void requestCarriesTheFixedSettings()
    {
        const QNetworkRequest request = createPartyRequest(QUrl(QStringLiteral("https://h/p")), QStringLiteral("tok"),
                                                           QStringLiteral("DEV"));
        QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
        QCOMPARE(request.transferTimeout(), 60000);
        QCOMPARE(request.rawHeaderList(), (QList<QByteArray>{"deviceId", "authorization", "Content-Type"}));
    }

    void checkCreatePartyResponse_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<int>("status"); // 0: no HTTP answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<CreatePartyFailure>("failure");

        using E = QNetworkReply::NetworkError;
        const QByteArray limit = R"({"message":"USER_LIMIT_REACHED_FOR_WATCHPARTY"})";
        const auto any = CreatePartyFailure::decoding; // unused when it succeeds
        QTest::newRow("200 with extra keys") << E::NoError << 200 << QByteArray(R"({"corvaneId":"r1","roomPIN":"9","x":[1]})") << true << any;
        QTest::newRow("201 is success too") << E::NoError << 201 << partyJson("r", "p") << true << any;
        QTest::newRow("200 without corvaneId") << E::NoError << 200 << QByteArray(R"({"roomPIN":"9"})") << false << CreatePartyFailure::decoding;
        QTest::newRow("200 with a numeric PIN") << E::NoError << 200 << QByteArray(R"({"corvaneId":"r","roomPIN":9})") << false << CreatePartyFailure::decoding;
        QTest::newRow("200 with an owner secret") << E::NoError << 200 << QByteArray(R"({"corvaneId":"r","roomPIN":"9","ownerSecret":"s"})") << true << any;
        QTest::newRow("200 with a numeric owner secret") << E::NoError << 200 << QByteArray(R"({"corvaneId":"r","roomPIN":"9","ownerSecret":7})") << false << CreatePartyFailure::decoding;
        QTest::newRow("200 with an owner secret too long") << E::NoError << 200
            << QJsonDocument(QJsonObject{{QStringLiteral("corvaneId"), QStringLiteral("r")},
                                         {QStringLiteral("roomPIN"), QStringLiteral("9")},
                                         {QStringLiteral("ownerSecret"), QString(WatchParty::kMaxOwnerSecretLength + 1, QLatin1Char('x'))}})
                   .toJson()
            << false << CreatePartyFailure::decoding;
        QTest::newRow("200 with the limit message") << E::NoError << 200 << limit << false << CreatePartyFailure::decoding;
        QTest::newRow("200 with an array") << E::NoError << 200 << QByteArray("[]") << false << CreatePartyFailure::decoding;
        QTest::newRow("403 with the limit message") << E::ContentAccessDenied << 403 << limit << false << CreatePartyFailure::partyLimitReached;
        QTest::newRow("429 with the limit message") << E::UnknownContentError << 429 << limit << false << CreatePartyFailure::partyLimitReached;
        QTest::newRow("403 with another message") << E::ContentAccessDenied << 403 << QByteArray(R"({"message":"NO"})") << false << CreatePartyFailure::badServerResponse;
        QTest::newRow("500 with an empty body") << E::InternalServerError << 500 << QByteArray() << false << CreatePartyFailure::badServerResponse;
        QTest::newRow("302 is not success") << E::NoError << 302 << partyJson("r", "p") << false << CreatePartyFailure::badServerResponse;
        QTest::newRow("no HTTP answer") << E::NoError << 0 << partyJson("r", "p") << false << CreatePartyFailure::badServerResponse;
        QTest::newRow("time-out") << E::OperationCanceledError << 0 << QByteArray() << false << CreatePartyFailure::transport;
        QTest::newRow("connection refused") << E::ConnectionRefusedError << 0 << QByteArray() << false << CreatePartyFailure::transport;
        QTest::newRow("TLS refused") << E::SslHandshakeFailedError << 0 << QByteArray() << false << CreatePartyFailure::transport;
        QTest::newRow("200 cut short") << E::RemoteHostClosedError << 200 << QByteArray(R"({"corvaneId":"r","roomPIN":"1"})") << false << CreatePartyFailure::transport;
    }

    void checkCreatePartyResponse()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        QFETCH(CreatePartyFailure, failure);
        const CreatePartyResult result =
            wp::checkCreatePartyResponse(error, status ? std::optional<int>(status) : std::nullopt, body);
        QCOMPARE(std::holds_alternative<WatchParty>(result), succeeds);
        if (!succeeds) {
            QCOMPARE(std::get<CreatePartyFailure>(result), failure);
            QCOMPARE(partyJoinErrorFor(failure), failure == CreatePartyFailure::partyLimitReached
                                                     ? PartyJoinError::partyLimitReached
                                                     : PartyJoinError::unknownError);
        }
    }

    // The view model against a service -----------------------------------------------------------

    void requestOnTheWire()
    {
        m_server->answers = {{http(200, partyJson(QStringLiteral("room-1"), QStringLiteral("1234")))}};
        auto vm = makeViewModel(m_server->host());
        vm->setcustomParameters({{QStringLiteral("cv_custom"), 1}});
        vm->setCurrentUserName(QStringLiteral("  Ada King Lovelace \n"));
        LogRecorder log;
        const QString token = QStringLiteral("  header.payload.signature ");
        RecordingClient *startUpClient = RecordingClient::latest();
        vm->createWatchParty(token);
        // The host's parameters reach the client before the service host is read, at every request.
        QCOMPARE(startUpClient->parameters.last(), (QVariantMap{{QStringLiteral("cv_custom"), 1}}));
        startUpClient->parameters.clear();
        vm->createWatchParty(token);
        QCOMPARE(startUpClient->parameters, (QList<QVariantMap>{{{QStringLiteral("cv_custom"), 1}}}));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests.size(), 2, 15000);

        const RawRequest first = parse(m_server->requests[0]);
        const RawRequest second = parse(m_server->requests[1]);
        QCOMPARE(first.requestLine, QByteArray("POST /api/thirdparty/validateExtTokenAndProvisionRoom HTTP/1.1"));
        // Our three headers keep their order among whatever the HTTP layer adds.
        const qsizetype device = first.headerNames.indexOf("deviceId");
        const qsizetype auth = first.headerNames.indexOf("authorization");
        const qsizetype type = first.headerNames.indexOf("Content-Type");
        QVERIFY2(device >= 0 && device < auth && auth < type, first.headerNames.join(", ").constData());
        QCOMPARE(first.headers.value("authorization"), token.toUtf8());
        QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(isCanonicalUuid(QString::fromLatin1(first.headers.value("deviceid"))));
        QCOMPARE(first.headers.value("deviceid"), second.headers.value("deviceid"));
        QCOMPARE(first.body.value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
        QCOMPARE(first.body.value(QStringLiteral("lname")).toString(), QStringLiteral("Lovelace"));
        const QString uniqueId = first.body.value(QStringLiteral("uniqueId")).toString();
        QVERIFY(isCanonicalUuid(uniqueId));
        QVERIFY(uniqueId != second.body.value(QStringLiteral("uniqueId")).toString());

        // The name was trimmed in place.
        QCOMPARE(vm->currentUserName(), QStringLiteral("Ada King Lovelace"));
        QVERIFY(log.contains(QStringLiteral("LOGS ::: CVClient ::: Network ::: URL is https://%1%2")
                                 .arg(m_server->host(), kCreatePartyPath)));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QStringLiteral("header.payload")), qPrintable(line));
    }

    void answers_data()
    {
        QTest::addColumn<QList<ScriptedTlsServer::Answer>>("answers");
        QTest::addColumn<PartyJoinError>("error"); // noError: the party is joined

        using A = ScriptedTlsServer::Answer;
        const QByteArray limit = R"({"message":"USER_LIMIT_REACHED_FOR_WATCHPARTY"})";
        QTest::newRow("200 with extra keys")
            << QList<A>{{http(200, R"({"corvaneId":"room-9","roomPIN":"42","region":"eu"})")}} << PartyJoinError::noError;
        QTest::newRow("slow 200") << QList<A>{{http(200, partyJson("room-9", "42")), 700}} << PartyJoinError::noError;
        QTest::newRow("200 without corvaneId") << QList<A>{{http(200, R"({"roomPIN":"42"})")}} << PartyJoinError::unknownError;
        QTest::newRow("403 with the limit message") << QList<A>{{http(403, limit)}} << PartyJoinError::partyLimitReached;
        QTest::newRow("500 with an empty body") << QList<A>{{http(500, "")}} << PartyJoinError::unknownError;
        QTest::newRow("200 with HTML") << QList<A>{{http(200, "<html><body>hi</body></html>", "text/html")}} << PartyJoinError::unknownError;
        QTest::newRow("502 with HTML") << QList<A>{{http(502, "<html>bad gateway</html>", "text/html")}} << PartyJoinError::unknownError;
        QTest::newRow("body cut short") << QList<A>{{http(200, partyJson("room-9", "42")).chopped(8)}} << PartyJoinError::unknownError;
        QTest::newRow("not HTTP at all") << QList<A>{{"SSH-2.0-hello\r\n"}} << PartyJoinError::unknownError;
        QTest::newRow("hangs up without answering") << QList<A>{{""}} << PartyJoinError::unknownError;
    }

    void answers()
    {
        QFETCH(QList<ScriptedTlsServer::Answer>, answers);
        QFETCH(PartyJoinError, error);
        m_server->answers = answers;
        auto vm = makeViewModel(m_server->host());
        vm->setMeetingID(QStringLiteral("previous"));
        NotificationRecorder analytics({kAnalytics});
        vm->createWatchParty(QStringLiteral("token"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(*vm), 15000);

        QCOMPARE(vm->partyJoinError(), error);
        if (error == PartyJoinError::noError) {
            QCOMPARE(vm->meetingID(), QStringLiteral("room-9"));
            QCOMPARE(vm->meetingPIN(), QStringLiteral("42"));
            QCOMPARE(joinedClient()->joinData->meetingId, QStringLiteral("room-9"));
            QCOMPARE(vm->currentScreen(), PartyCurrentScreen::joining);
            QCOMPARE(eventNames(analytics), QStringList());
        } else {
            QCOMPARE(vm->meetingID(), QStringLiteral("previous"));
            QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
            QVERIFY(!joinedClient());
            QCOMPARE(eventNames(analytics), QStringList{QStringLiteral("watchPartyCreationError")});
            const QVariantMap properties = analytics.all().first().userInfo.toMap().value(QStringLiteral("properties")).toMap();
            QCOMPARE(properties.value(QStringLiteral("partyID")).toString(), QStringLiteral("NULL"));
        }
    }

    void ownerSecretGoesToTheClientAlone()
    {
        // The creator's client joins with the owner secret of the answer; no log line holds it.
        const QString secret = QStringLiteral("owner-secret-7f3a9c");
        m_server->answers = {{http(200, QJsonDocument(QJsonObject{{QStringLiteral("corvaneId"), QStringLiteral("room-9")},
                                                                  {QStringLiteral("roomPIN"), QStringLiteral("42")},
                                                                  {QStringLiteral("ownerSecret"), secret}})
                                            .toJson())}};
        LogRecorder log;
        auto vm = makeViewModel(m_server->host());
        vm->createWatchParty(QStringLiteral("token"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(*vm), 15000);
        QVERIFY(joinedClient());
        auto ownerSecretGiven = [](const RecordingClient &client) {
            QStringList given;
            for (const QVariantMap &params : client.parameters)
                if (params.contains(kPartyOwnerSecretParameter))
                    given << params.value(kPartyOwnerSecretParameter).toString();
            return given;
        };
        QCOMPARE(ownerSecretGiven(*joinedClient()), QStringList{secret});
        QVERIFY(!log.lines().isEmpty());
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void unreachableServices_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("certificate not trusted") << "untrusted";
        QTest::newRow("closed port") << "closed";
        QTest::newRow("host text that is no host") << "bad host";
    }

    void unreachableServices()
    {
        QFETCH(QString, which);
        ScriptedTlsServer untrusted;
        QString host;
        if (which == QLatin1String("untrusted")) {
            const LocalTlsIdentity other = generateLocalTlsIdentity();
            QVERIFY(other.isValid());
            untrusted.answers = {{http(200, partyJson("room-9", "42"))}};
            QVERIFY(untrusted.start(other));
            host = untrusted.host();
        } else if (which == QLatin1String("closed")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        } else {
            host = QStringLiteral("evil.example/steal?x=");
        }
        auto vm = makeViewModel(host);
        NotificationRecorder analytics({kAnalytics});
        LogRecorder log;
        vm->createWatchParty(QStringLiteral("token"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(*vm), 15000);
        QCOMPARE(vm->partyJoinError(), PartyJoinError::unknownError);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(eventNames(analytics), QStringList{QStringLiteral("watchPartyCreationError")});
        QVERIFY(untrusted.requests.isEmpty()); // nothing was sent to a service we do not trust
        if (which == QLatin1String("bad host"))
            QCOMPARE(log.lines().first(), QStringLiteral("LOGS ::: CVClient ::: Network ::: URL is "));
    }

    void emptyTokenSendsNothing()
    {
        auto vm = makeViewModel(m_server->host());
        NotificationRecorder analytics({kAnalytics});
        LogRecorder log;
        vm->createWatchParty(QString());
        QCOMPARE(vm->partyJoinError(), PartyJoinError::unknownError);
        QCOMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(analytics.count(kAnalytics), 0);
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QStringLiteral("URL is")), qPrintable(line)); // no request was built
    }

    void requestsInFlightAreIndependent()
    {
        m_server->answers = {{http(200, partyJson("room-a", "1")), 400}, {http(200, partyJson("room-b", "2"))}};
        auto vm = makeViewModel(m_server->host());
        QStringList joinedRooms;
        connect(vm->session(), &PartySession::meetingIDChanged, this, [&] {
            joinedRooms << vm->meetingID();
        });
        const int clientsBefore = int(RecordingClient::instances().size());
        vm->createWatchParty(QStringLiteral("one"));
        // A change of trust between the two must not cut off the request already running.
        const LocalTlsIdentity other = generateLocalTlsIdentity();
        NetworkTrust::addTrustedCertificate(other.certificate);
        vm->createWatchParty(QStringLiteral("two"));
        // Each success joins with a fresh client, in the order the answers arrive.
        QTRY_COMPARE_WITH_TIMEOUT(joinedRooms, (QStringList{QStringLiteral("room-b"), QStringLiteral("room-a")}), 15000);
        QCOMPARE(RecordingClient::instances().size(), clientsBefore + 2);
        QCOMPARE(RecordingClient::latest()->joinData->meetingId, QStringLiteral("room-a"));
        NetworkTrust::clearTrustedCertificates();
        NetworkTrust::addTrustedCertificate(m_identity.certificate);
        QCOMPARE(vm->meetingID(), QStringLiteral("room-a"));
    }

    void viewModelGoneBeforeTheAnswer()
    {
        m_server->answers = {{http(200, partyJson("room-9", "42")), 300}};
        auto vm = makeViewModel(m_server->host());
        vm->createWatchParty(QStringLiteral("token"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests.size(), 1, 15000);
        vm.reset();
        // The view model's end ends its request: the service sees the connection go.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->closedConnections, 1, 15000);
        QVERIFY(!joinedClient());
    }
};

QTEST_GUILESS_MAIN(TestCreateParty)
#include "tst_create_party.moc"
