// Invitations exchanged for room credentials: what the party service works out from its secret, how
// wrong invitations are held back, and the exchange itself over HTTPS.

#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/party_access.h"
#include "platform/forwarded_client.h"
#include "platform/network_trust.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

using namespace wp;
using namespace std::chrono_literals;
using Clock = PartyAttemptLimiter::Clock;
using wp::test::LogRecorder;

namespace {

const QByteArray kTokenSecret = "the token secret of these tests";
const QByteArray kAccessSecret = "the access secret of these tests";

struct Answer {
    int status = 0;
    QJsonObject body;
};

} // namespace

class TestPartyAccess : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalPartyService> m_service;
    QList<RoomCredentials> m_created;
    Clock::time_point m_now = Clock::now();

    // `from`: the client as the balancer in front of the service (this test) names it.
    Answer post(const QString &path, const QJsonObject &body, const QByteArray &token = {}, const QByteArray &from = {},
                LocalPartyService *service = nullptr)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg((service ? service : m_service.get())->hostText(), path)));
        NetworkTrust::apply(request);
        request.setRawHeader("Content-Type", "application/json");
        if (!token.isEmpty())
            request.setRawHeader("authorization", token);
        if (!from.isEmpty())
            request.setRawHeader("X-Forwarded-For", from);
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(15000))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QJsonDocument::fromJson(reply->readAll()).object()};
    }

    Answer join(const QString &party, const QString &pin, const QByteArray &from = {}, LocalPartyService *service = nullptr)
    {
        return post(roomAccessPath(), {{QStringLiteral("corvaneId"), party}, {QStringLiteral("roomPIN"), pin}}, {}, from, service);
    }

    // A join over a connection that begins with a PROXY protocol header naming `client`, as a TCP
    // balancer sends it; the status of the answer.
    int joinThroughProxy(const QByteArray &proxyHeader, const QString &party, const QString &pin)
    {
        QSslSocket socket;
        QSslConfiguration tls = socket.sslConfiguration();
        tls.setCaCertificates({m_service->certificate()});
        socket.setSslConfiguration(tls);
        socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_service->port());
        // The service answers on this thread: every wait turns the event loop.
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            return 0;
        socket.write(proxyHeader);
        socket.startClientEncryption();
        if (!QTest::qWaitFor([&] { return socket.isEncrypted() || socket.state() != QAbstractSocket::ConnectedState; }, 5000)
            || !socket.isEncrypted())
            return -1;
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("corvaneId"), party}, {QStringLiteral("roomPIN"), pin}})
                                    .toJson(QJsonDocument::Compact);
        socket.write("POST " + roomAccessPath().toLatin1() + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        (void)QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        }, 5000);
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -2;
    }

    static QString wrongPin(const QString &pin)
    {
        return pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    }

    // A party made through the create-party path, as a host's viewer makes one: its identifier and PIN.
    QPair<QString, QString> createParty()
    {
        const Answer created = post(QStringLiteral("/api/thirdparty/validateExtTokenAndProvisionRoom"),
                                    {{QStringLiteral("name"), QStringLiteral("Ada")}, {QStringLiteral("lname"), QStringLiteral("L")},
                                     {QStringLiteral("uniqueId"), QStringLiteral("U")}},
                                    Jwt::issue(QStringLiteral("Ada"), kTokenSecret));
        return {created.body.value(QStringLiteral("corvaneId")).toString(), created.body.value(QStringLiteral("roomPIN")).toString()};
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalPartyService>(kTokenSecret, 100);
        m_service->setAccessSecret(kAccessSecret);
        m_service->setClock([this] { return m_now; });
        m_service->setTrustedBalancers({QHostAddress(QHostAddress::LocalHost)}); // this test speaks as the balancer
        m_service->setRoomCreator([this](const RoomCredentials &room, std::function<void(bool)> done) {
            m_created.append(room);
            done(true);
        });
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        NetworkTrust::addTrustedCertificate(m_service->certificate());
    }
    void cleanupTestCase() { NetworkTrust::clearTrustedCertificates(); }

    void codesDependOnTheSecretAndTheParty()
    {
        const PartyAccessCodes a = PartyAccessCodes::derive(kAccessSecret, QStringLiteral("party-a"));
        QCOMPARE(PartyAccessCodes::derive(kAccessSecret, QStringLiteral("party-a")).credentials, a.credentials); // any copy alike
        QCOMPARE(PartyAccessCodes::derive(kAccessSecret, QStringLiteral("party-a")).pin, a.pin);
        const PartyAccessCodes b = PartyAccessCodes::derive(kAccessSecret, QStringLiteral("party-b"));
        const PartyAccessCodes other = PartyAccessCodes::derive("another secret", QStringLiteral("party-a"));
        QVERIFY(a.credentials.room != b.credentials.room && a.credentials.key != b.credentials.key);
        QVERIFY(a.credentials.room != other.credentials.room && a.credentials.key != other.credentials.key);
        QCOMPARE(a.pin.size(), 6);
        QVERIFY(std::all_of(a.pin.cbegin(), a.pin.cend(), [](QChar c) { return c.isDigit(); }));
        QVERIFY(!a.credentials.room.contains(QStringLiteral("party-a")));
        QVERIFY(a.credentials.key.size() >= 40); // 256 bits
        QVERIFY(a.pinMatches(a.pin));
        for (const QString &wrong : {QString(), a.pin.left(5), a.pin + QLatin1Char('0'), QStringLiteral("x") + a.pin.mid(1)})
            QVERIFY(!a.pinMatches(wrong));
    }

    void aGuesserIsHeldWhileTheGuestsGoOn()
    {
        PartyAttemptLimiter limiter;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i) {
            QVERIFY(limiter.allow(QStringLiteral("p"), QStringLiteral("203.0.113.1"), start));
            limiter.recordFailure(QStringLiteral("p"), QStringLiteral("203.0.113.1"), start);
        }
        std::chrono::seconds retry{0};
        QVERIFY(!limiter.allow(QStringLiteral("p"), QStringLiteral("203.0.113.1"), start, &retry));
        QCOMPARE(retry, PartyAttemptLimiter::kAddressRefill);
        QVERIFY(!limiter.allow(QStringLiteral("other party"), QStringLiteral("203.0.113.1"), start)); // wherever it guesses
        QVERIFY(limiter.allow(QStringLiteral("p"), QStringLiteral("203.0.113.2"), start));            // the party's guests go on
        QVERIFY(limiter.allow(QStringLiteral("p"), QStringLiteral("203.0.113.1"), start + PartyAttemptLimiter::kAddressRefill));

        // A guesser at its full rate for a year leaves the party's bucket with room to spare.
        static_assert(PartyAttemptLimiter::kAddressRefill >= 2 * PartyAttemptLimiter::kPartyRefill);
        static_assert(500'000LL * PartyAttemptLimiter::kPartyRefill.count() >= 365LL * 24 * 3600);
    }

    void manyGuessersHoldTheParty()
    {
        PartyAttemptLimiter limiter;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < PartyAttemptLimiter::kPartyAttempts; ++i)
            limiter.recordFailure(QStringLiteral("p"), QStringLiteral("198.51.100.%1").arg(i), start);
        std::chrono::seconds retry{0};
        QVERIFY(!limiter.allow(QStringLiteral("p"), QStringLiteral("192.0.2.1"), start, &retry));
        QCOMPARE(retry, PartyAttemptLimiter::kPartyRefill);
        QVERIFY(limiter.allow(QStringLiteral("p"), QStringLiteral("192.0.2.1"), start + PartyAttemptLimiter::kPartyRefill));
        QVERIFY(limiter.allow(QStringLiteral("q"), QStringLiteral("192.0.2.1"), start)); // other parties go on
    }

    void sourcesAreCountedByTheirNetwork_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("source");
        QTest::newRow("IPv4") << "203.0.113.7" << "203.0.113.7";
        QTest::newRow("IPv4 as IPv6") << "::ffff:203.0.113.7" << "203.0.113.7";
        QTest::newRow("IPv6") << "2001:db8:1:2:3:4:5:6" << "2001:db8:1:2::/64";
        QTest::newRow("IPv6, same network") << "2001:db8:1:2::9" << "2001:db8:1:2::/64";
        QTest::newRow("IPv6, next network") << "2001:db8:1:3::9" << "2001:db8:1:3::/64";
        QTest::newRow("not an address") << "balancer" << "balancer";
    }

    void sourcesAreCountedByTheirNetwork()
    {
        QFETCH(QString, address);
        QFETCH(QString, source);
        QCOMPARE(attemptSource(address), source);
    }

    void aFullTableForgetsTheLeastRecentlyUsed()
    {
        PartyAttemptLimiter limiter;
        limiter.setMaxTracked(10);
        const Clock::time_point start = Clock::now();
        auto exhaust = [&](const QString &address) {
            for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
                limiter.recordAddressFailure(address, start);
        };
        exhaust(QStringLiteral("192.0.2.1"));
        for (int i = 0; i < 9; ++i)
            exhaust(QStringLiteral("198.51.100.%1").arg(i));
        QVERIFY(!limiter.allowAddress(QStringLiteral("192.0.2.1"), start)); // used last: kept
        exhaust(QStringLiteral("198.51.100.99"));                          // the oldest of the rest goes
        QVERIFY(limiter.trackedCount() <= 10);
        QVERIFY(limiter.allowAddress(QStringLiteral("203.0.113.5"), start)); // a newcomer is never refused for want of room
        QVERIFY(!limiter.allowAddress(QStringLiteral("192.0.2.1"), start));
        QVERIFY(limiter.allowAddress(QStringLiteral("198.51.100.0"), start)); // forgotten
        QVERIFY(!limiter.allowAddress(QStringLiteral("198.51.100.8"), start));
    }

    void partyIdentifiersAreKnownByTheirTag()
    {
        const QString id = issuePartyId(kAccessSecret, QStringLiteral("m1."));
        QVERIFY(id.startsWith(QStringLiteral("m1.")));
        QVERIFY(isIssuedPartyId(kAccessSecret, id));
        QVERIFY(id != issuePartyId(kAccessSecret, QStringLiteral("m1.")));
        QString flipped = id;
        flipped[5] = flipped[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        for (const QString &other : {flipped, QStringLiteral("m2.") + id.mid(3), id.mid(3), id.chopped(1), QString(),
                                     QUuid::createUuid().toString(QUuid::Id128)})
            QVERIFY2(!isIssuedPartyId(kAccessSecret, other), qPrintable(other));
        QVERIFY(!isIssuedPartyId("another secret", id));
    }

    void partyTicketsFillTheirSlotsInOrder()
    {
        constexpr qint64 refillMs = PartyAttemptLimiter::kPartyRefill.count() * 1000;
        const qint64 now = 1'700'000'000'000;
        const qint64 slot = PartyAttemptLimiter::currentSlot(now);
        QCOMPARE(PartyAttemptLimiter::lastSlot(now) - slot + 1, qint64(PartyAttemptLimiter::kPartyAttempts));
        QVERIFY(PartyAttemptLimiter::slotEndMs(slot) > now && PartyAttemptLimiter::slotEndMs(slot) <= now + refillMs);
        QCOMPARE(PartyAttemptLimiter::currentSlot(PartyAttemptLimiter::slotEndMs(slot)), slot + 1);
        QCOMPARE(PartyAttemptLimiter::waitWhenFull(PartyAttemptLimiter::slotEndMs(slot) - 1500), std::chrono::seconds(2));
    }

    void relayCredentialsAreThePartysAndRenewedInTime()
    {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'699'999'980 + 30, Qt::UTC);
        const auto a = turnRelay(QStringLiteral("turn:relay:3478"), "relay secret", QStringLiteral("m1.a"), now, std::chrono::minutes(10));
        const auto b = turnRelay(QStringLiteral("turn:relay:3478"), "relay secret", QStringLiteral("m1.b"), now, std::chrono::minutes(10));
        QVERIFY(a.username != b.username && a.credential != b.credential);
        QCOMPARE(a.username.section(QLatin1Char(':'), 0, 0).toLongLong(), 1'699'999'980LL + 600); // from the minute's start
        QVERIFY(!a.username.contains(QStringLiteral("m1.a")));
        QCOMPARE(turnRelay(a.url, "relay secret", QStringLiteral("m1.a"), now.addSecs(20), std::chrono::minutes(10)), a);
        QCOMPARE(relayRenewalDelay({a, b}, now), std::chrono::milliseconds((600 - 30) * 1000 * 2 / 3));
        QCOMPARE(relayRenewalDelay({a}, now.addSecs(599)), std::chrono::milliseconds(5000)); // late: soon, not at once
        QCOMPARE(relayRenewalDelay({}, now), std::nullopt);
        QCOMPARE(relayRenewalDelay({{a.url, QStringLiteral("static-user"), a.credential}}, now), std::nullopt);
    }

    void relayCredentialsAreRenewedBeforeTheyExpire()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto expiring = turnRelay(QStringLiteral("turn:relay:3478"), "relay secret", QStringLiteral("p"), now.addSecs(-595),
                                        std::chrono::minutes(10));
        const auto fresh = turnRelay(expiring.url, "relay secret", QStringLiteral("p"), now, std::chrono::minutes(10));
        int asked = 0;
        RelayRenewal renewal(
            [&](QObject *context, std::function<void(const RoomAccess &)> done) {
                ++asked;
                QMetaObject::invokeMethod(context, [done, fresh] { done(RoomCredentials{QStringLiteral("r"), QStringLiteral("k"), {}, {fresh}}); },
                                          Qt::QueuedConnection);
            },
            {expiring});
        QSignalSpy renewed(&renewal, &RelayRenewal::renewed);
        QVERIFY(renewed.wait(8000));
        QCOMPARE(asked, 1);
        QCOMPARE(renewed.first().first().value<QList<RoomCredentials::Relay>>(), QList<RoomCredentials::Relay>{fresh});
        QVERIFY(!renewed.wait(500)); // the fresh ones are good for minutes
    }

    void theServiceExchangesAnInvitationForTheRoom()
    {
        LogRecorder log;
        const auto [party, pin] = createParty();
        QVERIFY(!party.isEmpty());
        QCOMPARE(pin, PartyAccessCodes::derive(kAccessSecret, party).pin);
        QCOMPARE(m_created.last(), PartyAccessCodes::derive(kAccessSecret, party).credentials); // the rooms made
        const Answer granted = join(party, pin);
        QCOMPARE(granted.status, 200);
        QCOMPARE(granted.body.value(QStringLiteral("room")).toString(), m_created.last().room);
        QCOMPARE(granted.body.value(QStringLiteral("roomKey")).toString(), m_created.last().key);
        // Neither the PIN nor the key is logged or kept.
        for (const QString &line : log.lines())
            QVERIFY(!line.contains(m_created.last().key) && !line.contains(pin));
        for (const LocalPartyService::ReceivedRequest &request : m_service->requests())
            QVERIFY(!request.body.contains(pin.toUtf8()));
    }

    void aWrongPinAndAnUnknownPartyGetTheSameAnswer()
    {
        const auto [party, pin] = createParty();
        const QString wrong = pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        const Answer wrongPin = join(party, wrong);
        const Answer unknown = join(QUuid::createUuid().toString(QUuid::WithoutBraces), wrong);
        QCOMPARE(wrongPin.status, 404);
        QCOMPARE(unknown.status, 404);
        QCOMPARE(wrongPin.body, unknown.body);
        QCOMPARE(join(QStringLiteral("x"), QString(17, QLatin1Char('1'))).status, 400);
    }

    void aGuesserIsHeldWhileTheGuestsAreAdmitted()
    {
        const auto [party, pin] = createParty();
        m_service->attempts() = PartyAttemptLimiter();
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            QCOMPARE(join(party, wrongPin(pin), "198.51.100.1").status, 404);
        const Answer held = join(party, pin, "198.51.100.1"); // the right PIN too: the answer tells nothing
        QCOMPARE(held.status, 429);
        QCOMPARE(held.body.value(QStringLiteral("message")).toString(), QStringLiteral("TOO_MANY_ATTEMPTS"));
        QVERIFY(held.body.value(QStringLiteral("retryAfter")).toInt() > 0);
        QCOMPARE(join(party, pin, "198.51.100.2").status, 200); // a guest, at the first try
        m_now += PartyAttemptLimiter::kAddressRefill;
        QCOMPARE(join(party, pin, "198.51.100.1").status, 200);
    }

    void manyGuessersHoldThePartyAndMadeUpPartiesCostNothing()
    {
        const auto [party, pin] = createParty();
        m_service->attempts() = PartyAttemptLimiter();
        for (int i = 0; i < PartyAttemptLimiter::kPartyAttempts; ++i)
            QCOMPARE(join(party, wrongPin(pin), QByteArray("198.51.100.") + QByteArray::number(10 + i)).status, 404);
        QCOMPARE(join(party, pin, "192.0.2.1").status, 429);
        const qsizetype tracked = m_service->attempts().trackedCount();
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            QCOMPARE(join(QUuid::createUuid().toString(QUuid::Id128), pin, "192.0.2.2").status, 404);
        QCOMPARE(m_service->attempts().trackedCount(), tracked + 1); // the guesser's own bucket, no party's
        m_now += PartyAttemptLimiter::kPartyRefill;
        QCOMPARE(join(party, pin, "192.0.2.1").status, 200);
    }

    void aFullTableStillAdmitsANewcomer()
    {
        const auto [party, pin] = createParty();
        m_service->attempts() = PartyAttemptLimiter();
        m_service->attempts().setMaxTracked(8);
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < PartyAttemptLimiter::kAddressAttempts; ++j)
                m_service->attempts().recordAddressFailure(QStringLiteral("203.0.113.%1").arg(i), m_now);
        QCOMPARE(join(party, pin, "192.0.2.77").status, 200);
        m_service->attempts() = PartyAttemptLimiter();
    }

    void aForwardedAddressCountsOnlyFromATrustedBalancer()
    {
        const auto [party, pin] = createParty();
        m_service->attempts() = PartyAttemptLimiter();
        // From a balancer the service trusts, by the PROXY header (both versions) or X-Forwarded-For.
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            QCOMPARE(joinThroughProxy("PROXY TCP4 203.0.113.50 127.0.0.1 40000 443\r\n", party, wrongPin(pin)), 404);
        QCOMPARE(joinThroughProxy("PROXY TCP4 203.0.113.50 127.0.0.1 40001 443\r\n", party, pin), 429);
        QCOMPARE(join(party, pin, "203.0.113.50").status, 429); // the same client, however it comes
        QCOMPARE(joinThroughProxy("PROXY TCP6 2001:db8::1 ::1 40002 443\r\n", party, pin), 200);
        QByteArray v2("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c", 16);
        v2 += QByteArray("\xcb\x00\x71\x33\x7f\x00\x00\x01\x9c\x40\x01\xbb", 12); // 203.0.113.51 → 127.0.0.1
        QCOMPARE(joinThroughProxy(v2, party, pin), 200);
        QCOMPARE(joinThroughProxy("PROXY TCP4 not-an-address 127.0.0.1 1 2\r\n", party, pin), -1); // closed, not believed
        QCOMPARE(joinThroughProxy({}, party, pin), 200); // the balancer's own connection, unforwarded

        // A service that trusts another balancer believes neither from this one.
        LocalPartyService other(kTokenSecret, 100);
        other.setAccessSecret(kAccessSecret);
        other.setRoomCreator([](const RoomCredentials &, std::function<void(bool)> done) { done(true); });
        other.setTrustedBalancers({QHostAddress(QStringLiteral("10.9.9.9"))});
        QVERIFY(other.start());
        NetworkTrust::addTrustedCertificate(other.certificate());
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            QCOMPARE(join(party, wrongPin(pin), QByteArray("198.51.100.") + QByteArray::number(i), &other).status, 404);
        QCOMPARE(join(party, pin, "198.51.100.200", &other).status, 429); // all from this machine, as they are
    }

    void forwardedForIsReadFromTheRight_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("client");
        QTest::newRow("one balancer") << "10.0.0.2" << QByteArray("203.0.113.1") << "203.0.113.1";
        QTest::newRow("a client's own entry is not believed") << "10.0.0.2" << QByteArray("1.2.3.4, 203.0.113.1") << "203.0.113.1";
        QTest::newRow("two balancers") << "10.0.0.2" << QByteArray("1.2.3.4, 203.0.113.1, 10.0.0.3") << "203.0.113.1";
        QTest::newRow("not from a balancer") << "198.51.100.9" << QByteArray("203.0.113.1") << "198.51.100.9";
        QTest::newRow("IPv4-mapped balancer") << "::ffff:10.0.0.2" << QByteArray("2001:db8::5") << "2001:db8::5";
        QTest::newRow("garbage") << "10.0.0.2" << QByteArray("203.0.113.1, <script>") << "10.0.0.2";
        QTest::newRow("none") << "10.0.0.2" << QByteArray() << "10.0.0.2";
    }

    void forwardedForIsReadFromTheRight()
    {
        QFETCH(QString, peer);
        QFETCH(QByteArray, header);
        QFETCH(QString, client);
        const QList<QHostAddress> balancers{QHostAddress(QStringLiteral("10.0.0.2")), QHostAddress(QStringLiteral("10.0.0.3"))};
        QCOMPARE(forwardedClient(QHostAddress(peer), header, balancers), QHostAddress(client));
    }

    void proxyHeadersAreReadWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("source");
        using S = ProxyHeader::State;
        const QByteArray v1("PROXY TCP4 203.0.113.1 10.0.0.1 1234 443\r\n");
        QTest::newRow("v1") << v1 + "\x16\x03" << int(S::complete) << int(v1.size()) << "203.0.113.1";
        QTest::newRow("v1, in part") << v1.left(20) << int(S::incomplete) << 0 << QString();
        QTest::newRow("v1, first bytes") << QByteArray("PRO") << int(S::incomplete) << 0 << QString();
        QTest::newRow("v1 unknown") << QByteArray("PROXY UNKNOWN\r\n") << int(S::complete) << 15 << QString();
        QTest::newRow("v1, family and address disagree") << QByteArray("PROXY TCP6 203.0.113.1 ::1 1 2\r\n") << int(S::invalid) << 0 << QString();
        QTest::newRow("v1 without an end") << QByteArray(120, 'P').replace(0, 6, "PROXY ") << int(S::invalid) << 0 << QString();
        QTest::newRow("a TLS handshake") << QByteArray("\x16\x03\x01\x02\x00", 5) << int(S::none) << 0 << QString();
        QByteArray v2("\r\n\r\n\0\r\nQUIT\n\x21\x21\x00\x24", 16);
        v2 += QByteArray(16, '\0').replace(0, 2, "\x20\x01").replace(15, 1, "\x05") + QByteArray(20, '\1');
        QTest::newRow("v2 IPv6") << v2 << int(S::complete) << 52 << "2001::5";
        QTest::newRow("v2, in part") << v2.left(30) << int(S::incomplete) << 0 << QString();
        QTest::newRow("v2 local") << QByteArray("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16) << int(S::complete) << 16 << QString();
        QTest::newRow("v2, another version") << QByteArray("\r\n\r\n\0\r\nQUIT\n\x31\x11\x00\x0c", 16) << int(S::invalid) << 0 << QString();
        QTest::newRow("v2, too long") << QByteArray("\r\n\r\n\0\r\nQUIT\n\x21\x11\xff\xff", 16) << int(S::invalid) << 0 << QString();
        QTest::newRow("v2, addresses cut short") << QByteArray("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x04\1\2\3\4", 20) << int(S::invalid) << 0 << QString();
    }

    void proxyHeadersAreReadWhole()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, state);
        QFETCH(int, length);
        QFETCH(QString, source);
        const ProxyHeader header = ProxyHeader::read(data);
        QCOMPARE(int(header.state), state);
        if (header.state == ProxyHeader::State::complete)
            QCOMPARE(header.length, qsizetype(length));
        QCOMPARE(header.source, source.isEmpty() ? QHostAddress() : QHostAddress(source));
    }

    void theClientReportsWhatTheServiceSaid()
    {
        const auto [party, pin] = createParty();
        m_service->attempts() = PartyAttemptLimiter();
        auto ask = [this](const QString &id, const QString &code, std::optional<QString> host = std::nullopt) {
            std::optional<RoomAccess> answer;
            QObject context;
            requestRoomAccess(host.value_or(m_service->hostText()), {id, code, QStringLiteral("Bea")}, &context,
                              [&](const RoomAccess &access) { answer = access; });
            (void)QTest::qWaitFor([&] { return answer.has_value(); }, 15000);
            return answer.value_or(RoomAccess{CVMeetingJoinError::other(QStringLiteral("no answer"))});
        };
        const RoomAccess granted = ask(party, pin);
        QVERIFY(std::holds_alternative<RoomCredentials>(granted));
        QCOMPARE(std::get<RoomCredentials>(granted), PartyAccessCodes::derive(kAccessSecret, party).credentials);
        const QString wrong = pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        RoomAccess refused = ask(party, wrong);
        QCOMPARE(std::get<CVMeetingJoinError>(refused).kind(), CVMeetingJoinError::Kind::invalidMeetingDetails);
        for (int i = 1; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            refused = ask(party, wrong);
        refused = ask(party, pin);
        QCOMPARE(std::get<CVMeetingJoinError>(refused).kind(), CVMeetingJoinError::Kind::other);
        // No service at all.
        QCOMPARE(std::get<CVMeetingJoinError>(ask(party, pin, QString())).kind(), CVMeetingJoinError::Kind::failedToJoinCall);
    }
};

QTEST_MAIN(TestPartyAccess)
#include "tst_party_access.moc"
