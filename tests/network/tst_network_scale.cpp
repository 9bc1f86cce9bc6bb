// Parties spread over several media servers (started beside this program by run_in_namespace.sh with
// WP_MEDIA_SERVERS=2 WP_RELAY=1): placement by the servers' own load, a joiner reaching the party's
// server from the invitation alone, a server that does not answer passed over, copies of the
// create-party service answering alike, and a participant whose network lets no UDP out joining
// through the relay. The friend is this program with "--friend <party> <PIN> <service> <certificate>
// <ICE address>": it joins and reports what it sees.

#include "network_party_support.h"

#include "meeting/janus/media_server_pool.h"
#include "platform/local_tls.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace wp;
using wp::test::ScriptedAuthorization;
using wp::test::countFrames;
using wp::test::waitFor;

namespace {

const QByteArray kTokenSecret = "scale token secret";
const QString kRoomSecret = QStringLiteral("scale room secret");

QStringList environmentList(const char *name)
{
    return qEnvironmentVariable(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString serverOf(const QString &partyId)
{
    return partyId.section(QLatin1Char('.'), 0, 0);
}

// A participant as a host sets one up, arriving through an invitation, her ICE on one address.
struct Guest {
    std::shared_ptr<ScriptedAuthorization> devices = ScriptedAuthorization::install();
    std::unique_ptr<KTWatchPartyViewModel> vm;

    Guest(const QString &user, const QString &serviceHost, const QString &iceAddress)
    {
        CVClient::setFactory([] { return std::make_unique<JanusMeetingClient>(); });
        vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setUserType(KTPartyUserType::loggedIn(user));
        vm->setcustomParameters({{rawValue(CVClientConstants::apiServerHost), serviceHost},
                                 {JanusMeetingClient::kIceAddressParameter, iceAddress}});
    }
    ~Guest() { ScriptedAuthorization::uninstall(); }

    /// Back in the party it made, with the owner secret its host kept from the create answer.
    void asOwner(const QString &serviceHost, const QString &iceAddress, const QString &ownerSecret)
    {
        owner = {{rawValue(CVClientConstants::apiServerHost), serviceHost},
                 {JanusMeetingClient::kIceAddressParameter, iceAddress},
                 {kPartyOwnerSecretParameter, ownerSecret}};
    }
    QVariantMap owner; ///< the parameters of an owner coming back, if it is one

    bool join(const QString &party, const QString &pin)
    {
        if (!waitFor([&] { return vm->currentScreen() == PartyCurrentScreen::nameInput; }))
            return false;
        vm->setMeetingData(party, pin, QStringLiteral("Host"));
        if (!owner.isEmpty()) {
            vm->setJoiningCase(PartyJoinCase::rejoinSelfParty);
            vm->setcustomParameters(owner);
        }
        vm->validateDataAndStartMeetingProcess();
        return waitFor([&] { return vm->currentScreen() == PartyCurrentScreen::live; });
    }
    VideoFrameSource *remotePicture() const
    {
        for (const CVMeetingUserRef &user : vm->allUsers())
            if (user && user != vm->localUser() && user->streamView())
                return qobject_cast<VideoFrameSource *>(user->streamView());
        return nullptr;
    }
};

int runFriend(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    NetworkTrust::addTrustedCertificate(QSslCertificate::fromPath(QString::fromUtf8(argv[5])).value(0));
    Guest bea(QStringLiteral("Bea Quinn"), QString::fromUtf8(argv[4]), QString::fromUtf8(argv[6]));
    auto say = [](const char *line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    if (!bea.join(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])))
        return 3;
    say("live");
    if (!waitFor([&] { return bea.remotePicture() != nullptr; }))
        return 4;
    if (countFrames(bea.remotePicture(), 30) >= 30)
        say("frames");
    waitFor([] { return false; }, 60'000); // stays until the test is done with it
    return 0;
}

struct Reply {
    int status = 0;
    QJsonObject body;
};

// A join's answer as every copy gives it alike: the relay credentials, which start again each minute,
// only by where they lead.
QJsonObject alike(QJsonObject body)
{
    QJsonArray relays;
    for (const QJsonValue &relay : body.value(QStringLiteral("relays")).toArray())
        relays.append(relay.toObject().value(QStringLiteral("url")));
    body.insert(QStringLiteral("relays"), relays);
    return body;
}

// `from`: the client's address as the balancer in front of the service (this machine) says.
Reply post(const QString &host, const QString &path, const QJsonObject &body, const QByteArray &token = {},
           const QByteArray &from = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("https://") + host + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("authorization", token);
    if (!from.isEmpty())
        request.setRawHeader("X-Forwarded-For", from);
    NetworkTrust::apply(request);
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(wp::test::kNetworkWaitMs))
        return {};
    Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return out;
}

struct Invitation {
    QString party;
    QString pin;
    QString ownerSecret; ///< the creator's, from the create answer
};

} // namespace

class TestNetworkScale : public QObject
{
    Q_OBJECT

    QList<MediaServerPool::Server> m_servers;
    QList<qint64> m_pids;
    std::unique_ptr<MediaServerPool> m_pool;
    QTemporaryDir m_folder;
    QString m_certificateFile;
    QSslCertificate m_certificate;
    QSslKey m_key;

    // A copy of the create-party service: every copy gets the same settings, as behind a balancer.
    std::unique_ptr<LocalPartyService> makeService()
    {
        auto service = std::make_unique<LocalPartyService>(kTokenSecret, 1000);
        service->setTrustedBalancers({QHostAddress(QHostAddress::LocalHost)}); // the tests speak as the balancer
        service->setOwnerSecretKey(kRoomSecret.toUtf8()); // what the pool's text rooms are made with
        service->setAccessSecret(QMessageAuthenticationCode::hash("party access", kRoomSecret.toUtf8(), QCryptographicHash::Sha256));
        if (!m_certificate.isNull())
            service->setIdentity(m_certificate, m_key);
        MediaServerPool *pool = m_pool.get();
        service->setRoomPlacer([pool](auto credentialsOn, const QDateTime &expiresAt, auto done) {
            pool->place(std::move(credentialsOn), PartyConfiguration::kPartyCapacity, expiresAt, std::move(done));
        });
        service->setAttemptChecker([pool](const QString &server, const QString &room, bool wrong, auto done) {
            pool->checkAttempt(server, room, wrong, std::move(done));
        });
        service->setPartyLocator([pool](const QString &named, const QString &partyId, const RoomCredentials &credentials,
                                        const QDateTime &expiresAt, auto done) {
            pool->locate(named, partyId, credentials, PartyConfiguration::kPartyCapacity, expiresAt, std::move(done));
        });
        const QByteArray relaySecret = wp::test::readTrimmedFile(qEnvironmentVariable("WP_RELAY_SECRET_FILE")).toUtf8();
        const QString relay = QStringLiteral("turn:%1?transport=tcp").arg(qEnvironmentVariable("WP_RELAY_ADDRESS"));
        service->setPlaceDetails([pool, relaySecret, relay](const QString &name, const QString &partyId) -> std::optional<RoomCredentials> {
            const auto server = pool->server(name);
            if (!server)
                return std::nullopt;
            RoomCredentials place;
            place.mediaServer = server->publicUrl;
            if (!relaySecret.isEmpty())
                place.relays.append(turnRelay(relay, relaySecret, partyId, QDateTime::currentDateTimeUtc(), std::chrono::minutes(10)));
            return place;
        });
        return service;
    }

    static std::optional<Invitation> createParty(LocalPartyService &service)
    {
        const Reply reply = post(service.hostText(), QStringLiteral("/api/thirdparty/validateExtTokenAndProvisionRoom"),
                                 {{QStringLiteral("name"), QStringLiteral("Ada")},
                                  {QStringLiteral("lname"), QStringLiteral("Lovelace")},
                                  {QStringLiteral("uniqueId"), QStringLiteral("ada")}},
                                 Jwt::issue(QStringLiteral("Ada Lovelace"), kTokenSecret));
        if (reply.status != 200)
            return std::nullopt;
        return Invitation{reply.body.value(QStringLiteral("corvaneId")).toString(), reply.body.value(QStringLiteral("roomPIN")).toString(),
                          reply.body.value(QStringLiteral("ownerSecret")).toString()};
    }

    static Reply joinRoom(LocalPartyService &service, const QString &party, const QString &pin, const QByteArray &from = {})
    {
        return post(service.hostText(), roomAccessPath(), {{QStringLiteral("corvaneId"), party}, {QStringLiteral("roomPIN"), pin}},
                    {}, from);
    }

    QList<JanusRooms::Load> loads()
    {
        QList<JanusRooms::Load> out;
        for (const MediaServerPool::Server &server : std::as_const(m_servers)) {
            JanusRooms rooms(server.serviceUrl, server.adminKey, kRoomSecret);
            std::optional<std::optional<JanusRooms::Load>> answer;
            rooms.load([&](std::optional<JanusRooms::Load> load) { answer = load; });
            waitFor([&] { return answer.has_value(); });
            out.append(answer.value_or(std::nullopt).value_or(JanusRooms::Load{-1, -1}));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QStringList urls = environmentList("WP_MEDIA_SERVER_URLS");
        for (const QString &pid : environmentList("WP_MEDIA_SERVER_PIDS"))
            m_pids.append(pid.toLongLong());
        const QString adminKey = wp::test::readTrimmedFile(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
        QVERIFY2(urls.size() >= 2 && m_pids.size() == urls.size() && !adminKey.isEmpty(),
                 "run through run_in_namespace.sh with WP_MEDIA_SERVERS=2");
        for (int i = 0; i < urls.size(); ++i)
            m_servers.append({QStringLiteral("s%1").arg(i + 1), QUrl(urls[i]), QUrl(urls[i]), adminKey});
        m_pool = std::make_unique<MediaServerPool>(m_servers, kRoomSecret);
        // The tickets' time slots held still a little into one: no slot ends while a test counts.
        const qint64 still = PartyAttemptLimiter::slotEndMs(PartyAttemptLimiter::currentSlot(QDateTime::currentMSecsSinceEpoch())) + 1000;
        m_pool->setClock([still] { return still; });
        // One certificate for every copy, as copies behind one address show.
        const LocalTlsIdentity identity = generateLocalTlsIdentity(QHostAddress::LocalHost);
        QVERIFY2(identity.isValid(), qPrintable(identity.error));
        m_certificate = identity.certificate;
        m_key = identity.privateKey;
        NetworkTrust::addTrustedCertificate(m_certificate);
        QFile certificate(m_folder.filePath(QStringLiteral("service.pem")));
        QVERIFY(certificate.open(QIODevice::WriteOnly) && certificate.write(m_certificate.toPem()) > 0);
        m_certificateFile = certificate.fileName();
    }

    void partiesSpreadOverTheServersAndAJoinerReachesHers()
    {
        auto first = makeService();
        auto second = makeService();
        QVERIFY(first->start() && second->start());
        QHash<QString, int> placed;
        std::optional<Invitation> onSecondServer;
        for (int i = 0; i < 6; ++i) {
            const auto party = createParty(i % 2 ? *second : *first);
            QVERIFY(party);
            placed[serverOf(party->party)] += 1;
            if (serverOf(party->party) == m_servers[1].name)
                onSecondServer = party;
        }
        QCOMPARE(placed.value(m_servers[0].name), 3);
        QCOMPARE(placed.value(m_servers[1].name), 3);
        const QList<JanusRooms::Load> before = loads();
        QCOMPARE(before[0].rooms, 3);
        QCOMPARE(before[1].rooms, 3);

        // The client's own setting points at the first server; the invitation alone takes her to the second.
        QVERIFY(onSecondServer);
        Guest ada(QStringLiteral("Ada Lovelace"), first->hostText(), QStringLiteral("127.0.0.2"));
        QVERIFY(ada.join(onSecondServer->party, onSecondServer->pin));
        const QList<JanusRooms::Load> during = loads();
        QCOMPARE(during[0].participants, 0);
        QCOMPARE(during[1].participants, 1);
        ada.vm->openLeavePartyConfirmView();
        ada.vm->leaveMeeting(false);
        ada.vm->closeLeavePartyConfirmView(true);
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::nameInput; }));
    }

    void aForgedInvitationIsRefusedLikeAWrongPin_data()
    {
        QTest::addColumn<QString>("forgery");
        QTest::newRow("wrong PIN") << QStringLiteral("pin");
        QTest::newRow("the other server's name") << QStringLiteral("server");
        QTest::newRow("a server that is not known") << QStringLiteral("unknown");
        QTest::newRow("no server named") << QStringLiteral("bare");
        QTest::newRow("another party's key") << QStringLiteral("key");
    }

    void aForgedInvitationIsRefusedLikeAWrongPin()
    {
        QFETCH(QString, forgery);
        auto service = makeService();
        QVERIFY(service->start());
        const auto party = createParty(*service);
        QVERIFY(party);
        const QString server = serverOf(party->party);
        const QString key = party->party.section(QLatin1Char('.'), 1);
        const QString other = server == m_servers[0].name ? m_servers[1].name : m_servers[0].name;
        QString id = party->party;
        QString pin = party->pin;
        if (forgery == QLatin1String("pin"))
            pin = QStringLiteral("%1").arg((pin.toInt() + 1) % 1'000'000, 6, 10, QLatin1Char('0'));
        else if (forgery == QLatin1String("server"))
            id = other + QLatin1Char('.') + key;
        else if (forgery == QLatin1String("unknown"))
            id = QStringLiteral("zz9.") + key;
        else if (forgery == QLatin1String("bare"))
            id = key;
        else
            id = server + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128);
        const Reply refused = joinRoom(*service, id, pin);
        QCOMPARE(refused.status, 404);
        QCOMPARE(refused.body, (QJsonObject{{QStringLiteral("message"), QStringLiteral("INVALID_MEETING_DETAILS")}}));
        QCOMPARE(joinRoom(*service, party->party, party->pin).status, 200);
    }

    void copiesOfTheServiceAnswerAlikeAndARestartLosesNothing()
    {
        auto first = makeService();
        auto second = makeService();
        QVERIFY(first->start() && second->start());
        const auto party = createParty(*first);
        QVERIFY(party);
        const Reply fromFirst = joinRoom(*first, party->party, party->pin);
        QCOMPARE(fromFirst.status, 200);
        QCOMPARE(fromFirst.body.value(QStringLiteral("mediaServer")).toString(),
                 m_pool->server(serverOf(party->party))->publicUrl.toString());
        QCOMPARE(fromFirst.body.value(QStringLiteral("relays")).toArray().size(), 1);
        const Reply fromSecond = joinRoom(*second, party->party, party->pin);
        QCOMPARE(fromSecond.status, 200);
        QCOMPARE(alike(fromSecond.body), alike(fromFirst.body));

        first.reset(); // the copy that made the party is gone; a new one knows it as well
        auto restarted = makeService();
        QVERIFY(restarted->start());
        const Reply afterRestart = joinRoom(*restarted, party->party, party->pin);
        QCOMPARE(afterRestart.status, 200);
        QCOMPARE(alike(afterRestart.body), alike(fromFirst.body));
    }

    void wrongInvitationsCountAtEveryCopyAndARestartKeepsThem()
    {
        auto first = makeService();
        auto second = makeService();
        QVERIFY(first->start() && second->start());
        const auto party = createParty(*first);
        QVERIFY(party);
        const QString wrong = party->pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        // Many guessers, a few wrong PINs each, half through each copy: neither copy alone sees the
        // party's whole bucket; together they empty it.
        auto guesser = [](int i) { return QByteArray("198.51.100.") + QByteArray::number(i / 3 + 1); };
        for (int i = 0; i < PartyAttemptLimiter::kPartyAttempts; ++i) {
            if (i == PartyAttemptLimiter::kPartyAttempts - 1)
                QCOMPARE(joinRoom(*second, party->party, party->pin, "203.0.113.1").status, 200); // one attempt left
            QCOMPARE(joinRoom(i % 2 ? *second : *first, party->party, wrong, guesser(i)).status, 404);
        }
        auto restarted = makeService();
        QVERIFY(restarted->start());
        for (LocalPartyService *copy : {first.get(), second.get(), restarted.get()}) {
            const Reply held = joinRoom(*copy, party->party, party->pin, "203.0.113.2"); // the right PIN too: it says nothing
            QCOMPARE(held.status, 429);
            QCOMPARE(held.body.value(QStringLiteral("message")).toString(), QStringLiteral("TOO_MANY_ATTEMPTS"));
            QVERIFY(held.body.value(QStringLiteral("retryAfter")).toInt() > 0);
            QCOMPARE(joinRoom(*copy, party->party, wrong, "203.0.113.3").status, 429);
        }
        // Other parties go on.
        const auto other = createParty(*second);
        QVERIFY(other);
        QCOMPARE(joinRoom(*restarted, other->party, other->pin, "203.0.113.2").status, 200);
    }

    void aGuestIsAdmittedWhileAGuesserIsHeld()
    {
        auto service = makeService();
        QVERIFY(service->start());
        const auto party = createParty(*service);
        QVERIFY(party);
        const QString wrong = party->pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            QCOMPARE(joinRoom(*service, party->party, wrong, "2001:db8:7:7::1").status, 404);
        // The guesser is held, from any address of its /64, the right PIN too...
        QCOMPARE(joinRoom(*service, party->party, party->pin, "2001:db8:7:7::2").status, 429);
        // ...and the party's guests are admitted at their first try.
        QCOMPARE(joinRoom(*service, party->party, party->pin, "2001:db8:7:8::1").status, 200);
        QCOMPARE(joinRoom(*service, party->party, party->pin, "192.0.2.44").status, 200);
        // A made-up party costs the service nothing on the media server and answers alike.
        const Reply madeUp = joinRoom(*service, serverOf(party->party) + QStringLiteral(".0123456789abcdef0123456789abcdef"),
                                      party->pin, "192.0.2.45");
        QCOMPARE(madeUp.status, 404);
        QCOMPARE(madeUp.body, joinRoom(*service, party->party, wrong, "192.0.2.45").body);
    }

    void theOwnerEndingTheTextRoomLeavesTheCountStanding()
    {
        auto service = makeService();
        QVERIFY(service->start());
        const auto party = createParty(*service);
        QVERIFY(party);
        const PartyAccessCodes codes = PartyAccessCodes::derive(
            QMessageAuthenticationCode::hash("party access", kRoomSecret.toUtf8(), QCryptographicHash::Sha256), party->party);
        const MediaServerPool::Server server = *m_pool->server(serverOf(party->party));
        // What the owner's secret can do at most: end the party's text room.
        JanusConnection connection;
        connection.open(server.serviceUrl);
        QVERIFY(waitFor([&] { return connection.isOpen(); }));
        qint64 handle = 0;
        connection.attach(QStringLiteral("janus.plugin.textroom"), [&](qint64 attached, const QString &) { handle = attached; });
        QVERIFY(waitFor([&] { return handle != 0; }));
        std::optional<QString> destroyed;
        const QString ownerSecret = partyOwnerSecret(kRoomSecret.toUtf8(), codes.credentials.room);
        connection.message(handle,
                           {{QStringLiteral("request"), QStringLiteral("destroy")},
                            {QStringLiteral("room"), codes.credentials.room},
                            {QStringLiteral("secret"), ownerSecret}},
                           {}, [&](const QJsonObject &reply) {
                               destroyed = JanusConnection::pluginData(reply).value(QStringLiteral("textroom")).toString();
                           });
        QVERIFY(waitFor([&] { return destroyed.has_value(); }));
        QCOMPARE(*destroyed, QStringLiteral("destroyed"));
        // Its tickets are not its to end: the wrong PINs for the party still count.
        const QString wrong = party->pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        for (int i = 0; i < PartyAttemptLimiter::kPartyAttempts; ++i)
            QCOMPARE(joinRoom(*service, party->party, wrong, QByteArray("198.51.100.") + QByteArray::number(100 + i / 3)).status, 404);
        QCOMPARE(joinRoom(*service, party->party, party->pin, "203.0.113.9").status, 429);
        connection.finish();
    }

    void concurrentPlacementsThroughTwoCopiesStayWithinOne()
    {
        auto first = makeService();
        auto second = makeService();
        QVERIFY(first->start() && second->start());
        const QList<JanusRooms::Load> before = loads();
        constexpr int kParties = 40; // all asked at once, half through each copy
        QNetworkAccessManager network;
        int answered = 0;
        int created = 0;
        for (int i = 0; i < kParties; ++i) {
            QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/thirdparty/validateExtTokenAndProvisionRoom")
                                             .arg((i % 2 ? second : first)->hostText())));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            request.setRawHeader("authorization", Jwt::issue(QStringLiteral("Ada Lovelace"), kTokenSecret));
            NetworkTrust::apply(request);
            QNetworkReply *reply = network.post(request, R"({"name":"Ada","lname":"Lovelace","uniqueId":"ada"})");
            connect(reply, &QNetworkReply::finished, this, [&, reply] {
                ++answered;
                created += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
                reply->deleteLater();
            });
        }
        QVERIFY(waitFor([&] { return answered == kParties; }));
        QCOMPARE(created, kParties);
        const QList<JanusRooms::Load> after = loads();
        int added = 0;
        int largest = 0;
        int smallest = kParties * 10;
        for (int i = 0; i < after.size(); ++i) {
            added += after[i].rooms - before[i].rooms;
            largest = std::max(largest, after[i].rooms);
            smallest = std::min(smallest, after[i].rooms);
        }
        QCOMPARE(added, kParties); // the slots are no parties
        QVERIFY2(largest - smallest <= 1, qPrintable(QStringLiteral("%1 to %2 parties").arg(smallest).arg(largest)));
        // The slots go once the servers count the parties, so the same numbers serve again later.
        for (const MediaServerPool::Server &server : std::as_const(m_servers)) {
            JanusRooms rooms(server.serviceUrl, server.adminKey, kRoomSecret);
            QVERIFY(waitFor([&] {
                std::optional<std::optional<JanusRooms::Tokens>> answer;
                rooms.tokens(QStringLiteral("slot:"), {}, [&](std::optional<JanusRooms::Tokens> tokens) { answer = tokens; });
                waitFor([&] { return answer.has_value(); });
                return answer && *answer && (*answer)->tokens.isEmpty();
            }));
        }
    }

    void aParticipantWithoutUdpJoinsThroughTheRelay()
    {
        const QString apart = qEnvironmentVariable("WP_APART_ADDRESS");
        QVERIFY2(!apart.isEmpty(), "run with WP_RELAY=1");
        // Bea's network lets no UDP in or out. Counted: what the relay sends on to the media servers
        // (from its own ports), and what Ada sends them straight (from the participants' ports).
        const auto nft = [](const QString &commands) {
            QProcess process;
            process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
            process.write(commands.toUtf8());
            process.closeWriteChannel();
            return process.waitForFinished(5000) && process.exitCode() == 0;
        };
        QVERIFY(nft(QStringLiteral("table inet wp_relay_test {\n"
                                   " chain out { type filter hook output priority 0;\n"
                                   "  ip saddr %1 meta l4proto udp drop\n  ip daddr %1 meta l4proto udp drop\n"
                                   "  udp sport 40100-40999 udp dport 20000-39999 counter\n"
                                   "  udp sport 41000-60999 udp dport 20000-39999 counter\n }\n}\n")
                        .arg(apart)));
        const auto cleanUp = qScopeGuard([&] { nft(QStringLiteral("delete table inet wp_relay_test\n")); });

        auto service = makeService();
        QVERIFY(service->start());
        const auto party = createParty(*service);
        QVERIFY(party);
        Guest ada(QStringLiteral("Ada Lovelace"), service->hostText(), QStringLiteral("127.0.0.2"));
        QVERIFY(ada.join(party->party, party->pin));

        QProcess bea;
        bea.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bea.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--friend"), party->party, party->pin, service->hostText(), m_certificateFile, apart});
        QStringList said;
        auto beaSays = [&](const QString &line) {
            return waitFor([&] {
                while (bea.canReadLine())
                    said << QString::fromUtf8(bea.readLine()).trimmed();
                return said.contains(line) || bea.state() == QProcess::NotRunning;
            }, 60'000) && said.contains(line);
        };
        QVERIFY2(beaSays(QStringLiteral("live")), qPrintable(said.join(u'|')));
        QVERIFY(waitFor([&] { return ada.remotePicture() != nullptr; }));
        QElapsedTimer clock;
        clock.start();
        const int frames = countFrames(ada.remotePicture(), 60);
        qInfo("Ada received %d pictures from Bea in %lld ms", frames, clock.elapsed());
        QVERIFY(frames >= 60);
        QVERIFY2(beaSays(QStringLiteral("frames")), qPrintable(said.join(u'|')));

        // Bea's media went through the relay; Ada's, whose UDP works, went straight.
        QProcess list;
        list.start(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("wp_relay_test")});
        QVERIFY(list.waitForFinished(5000));
        const QString rules = QString::fromUtf8(list.readAllStandardOutput());
        const QRegularExpression counter(QStringLiteral("udp sport (\\S+) udp dport \\S+ counter packets \\d+ bytes (\\d+)"));
        QHash<QString, qint64> sent;
        for (auto it = counter.globalMatch(rules); it.hasNext();) {
            const auto match = it.next();
            sent.insert(match.captured(1), match.captured(2).toLongLong());
        }
        const qint64 relayed = sent.value(QStringLiteral("40100-40999"));
        const qint64 straight = sent.value(QStringLiteral("41000-60999"));
        qInfo("To the media servers: %lld bytes through the relay, %lld bytes straight", relayed, straight);
        QVERIFY2(relayed > 100'000, qPrintable(rules));
        QVERIFY2(straight > 100'000, qPrintable(rules));
        bea.kill();
        bea.waitForFinished();
    }

    void aPartyWhoseServerStopsMovesOnceAndStaysMoved()
    {
        auto first = makeService();
        auto second = makeService();
        QVERIFY(first->start() && second->start());
        std::optional<Invitation> party;
        for (int i = 0; i < 8 && !(party && serverOf(party->party) == m_servers[1].name); ++i)
            party = createParty(*first);
        QVERIFY(party && serverOf(party->party) == m_servers[1].name);
        const QString home = m_servers[1].serviceUrl.toString();
        const QString next = m_servers[0].serviceUrl.toString();
        QCOMPARE(m_pool->order(m_servers[1].name, party->party), (QList<QString>{m_servers[1].name, m_servers[0].name}));
        QCOMPARE(joinRoom(*first, party->party, party->pin).body.value(QStringLiteral("mediaServer")).toString(), home);

        // Its server stops answering: the next exchange finds the party gone there and makes it anew on the next.
        QCOMPARE(::kill(pid_t(m_pids[1]), SIGSTOP), 0);
        QElapsedTimer moving;
        moving.start();
        const Reply moved = joinRoom(*first, party->party, party->pin);
        qInfo("the exchange that moved the party took %lld ms", moving.elapsed());
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.body.value(QStringLiteral("mediaServer")).toString(), next);
        QCOMPARE(alike(joinRoom(*second, party->party, party->pin).body), alike(moved.body)); // every copy alike
        QCOMPARE(loads()[0].rooms >= 1, true);

        // Back, with the party's old rooms still there: the party stays where it went.
        QCOMPARE(::kill(pid_t(m_pids[1]), SIGCONT), 0);
        auto restarted = makeService();
        QVERIFY(restarted->start());
        for (LocalPartyService *copy : {first.get(), second.get(), restarted.get()})
            QCOMPARE(alike(joinRoom(*copy, party->party, party->pin).body), alike(moved.body));
        // A late joiner with the old invitation reaches the new home and its rooms take her.
        const int participantsBefore = loads()[0].participants;
        Guest ada(QStringLiteral("Ada Lovelace"), second->hostText(), QStringLiteral("127.0.0.2"));
        QVERIFY(ada.join(party->party, party->pin));
        QCOMPARE(loads()[0].participants, participantsBefore + 1);
        ada.vm->openLeavePartyConfirmView();
        ada.vm->leaveMeeting(false);
        ada.vm->closeLeavePartyConfirmView(true);
        QVERIFY(waitFor([&] { return ada.vm->currentScreen() == PartyCurrentScreen::nameInput; }));
    }

    // Near the end: it stops a media server for a while.
    void aServerThatDoesNotAnswerIsPassedOverAndTakesPartiesWhenBack()
    {
        auto service = makeService();
        QVERIFY(service->start());
        const QString stoppedName = m_servers[1].name;
        const qint64 stopped = m_pids[1];
        QCOMPARE(::kill(pid_t(stopped), SIGSTOP), 0);
        for (int i = 0; i < 3; ++i) {
            const auto party = createParty(*service);
            QVERIFY(party);
            QCOMPARE(serverOf(party->party), m_servers[0].name);
        }
        // Back, and the least loaded now: the next party is its.
        QCOMPARE(::kill(pid_t(stopped), SIGCONT), 0);
        std::optional<Invitation> onStopped;
        QVERIFY(waitFor([&] {
            onStopped = createParty(*service);
            return onStopped && serverOf(onStopped->party) == stoppedName;
        }));
        Q_UNUSED(onStopped);
    }

    // Last: it kills a media server with a party on it.
    void aPartyWhoseServerDiesGoesOnElsewhereAndNobodyLeaves()
    {
        auto service = makeService();
        QVERIFY(service->start());
        const QString dying = m_servers[1].name;
        std::optional<Invitation> party;
        QVERIFY(waitFor([&] {
            party = createParty(*service);
            return party && serverOf(party->party) == dying;
        }));
        Guest ada(QStringLiteral("Ada Lovelace"), service->hostText(), QStringLiteral("127.0.0.2"));
        ada.asOwner(service->hostText(), QStringLiteral("127.0.0.2"), party->ownerSecret);
        Guest bea(QStringLiteral("Bea Quinn"), service->hostText(), QStringLiteral("127.0.0.2"));
        QVERIFY(ada.join(party->party, party->pin));
        QVERIFY(bea.join(party->party, party->pin));
        for (Guest *guest : {&ada, &bea}) {
            QVERIFY(waitFor([&] { return guest->remotePicture() != nullptr; }));
            QVERIFY(countFrames(guest->remotePicture(), 5) >= 5);
        }
        const auto said = [](const Guest &guest, const QString &text) {
            const auto &rows = guest.vm->chat()->chatMessages();
            return std::count_if(rows.cbegin(), rows.cend(), [&](const WatchPartyChatMessage &row) { return row.messageText == text; });
        };
        bea.vm->chat()->sendChatTextMessage(QStringLiteral("before the move"));
        QVERIFY(waitFor([&] { return said(ada, QStringLiteral("before the move")) == 1; }));
        const auto fewestSeen = std::make_shared<qsizetype>(2);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&, fewestSeen] {
            *fewestSeen = std::min({*fewestSeen, ada.vm->allUsers().size(), bea.vm->allUsers().size()});
        });
        watch.start(20);

        const QList<QPointer<VideoFrameSource>> oldPictures{ada.remotePicture(), bea.remotePicture()};
        QElapsedTimer sinceKill;
        QCOMPARE(::kill(pid_t(m_pids[1]), SIGKILL), 0);
        sinceKill.start();
        QList<qint64> firstPictures;
        for (int i = 0; i < 2; ++i) {
            Guest &guest = i == 0 ? ada : bea;
            // A picture from the new server: a tile of its own there, with a frame in it.
            QVERIFY(waitFor([&] {
                VideoFrameSource *picture = guest.remotePicture();
                return picture && picture != oldPictures[i] && !picture->frame().isNull();
            }));
            firstPictures.append(sinceKill.elapsed());
        }
        qInfo("first new picture on each tile after the kill: %lld ms, %lld ms", firstPictures[0], firstPictures[1]);
        QCOMPARE(*fewestSeen, qsizetype(2)); // nobody ever left anyone's party
        for (Guest *guest : {&ada, &bea})
            QCOMPARE(guest->vm->currentScreen(), PartyCurrentScreen::live);
        QCOMPARE(loads()[0].participants >= 2, true); // both at the other server now

        // A late joiner with the old invitation reaches the new server and reads what was said before
        // the move, once, as the owner handed it over (the room takes that only with the owner secret).
        Guest cy(QStringLiteral("Cy Young"), service->hostText(), QStringLiteral("127.0.0.2"));
        QVERIFY(cy.join(party->party, party->pin));
        QVERIFY(waitFor([&] { return said(cy, QStringLiteral("before the move")) >= 1; }));
        QCOMPARE(said(cy, QStringLiteral("before the move")), 1);
        QCOMPARE(said(ada, QStringLiteral("before the move")), 1);
        QCOMPARE(said(bea, QStringLiteral("before the move")), 1);
        // The owner is still the owner there: what she plays, the newcomer's party follows.
        ada.vm->reportPlayerState(QStringLiteral("film"), 60'000, true, 1.0, PlayerReportCause::userAction);
        QVERIFY(waitFor([&] { return cy.vm->playback()->ownerKey() == ada.vm->localUser()->id(); }));

        // Gone for good: nothing more goes there.
        for (int i = 0; i < 3; ++i) {
            const auto next = createParty(*service);
            QVERIFY(next);
            QCOMPARE(serverOf(next->party), m_servers[0].name);
        }
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (argc > 6 && qstrcmp(argv[1], "--friend") == 0)
        return runFriend(argc, argv);
    QGuiApplication app(argc, argv);
    TestNetworkScale test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_scale.moc"
