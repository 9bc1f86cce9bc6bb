// Invitations exchanged for room credentials: what the party service works out from its secret, how
// wrong invitations are held back, and the exchange itself over HTTPS.

#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/party_access.h"
#include "platform/network_trust.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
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

    Answer post(const QString &path, const QJsonObject &body, const QByteArray &token = {})
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_service->hostText(), path)));
        NetworkTrust::apply(request);
        request.setRawHeader("Content-Type", "application/json");
        if (!token.isEmpty())
            request.setRawHeader("authorization", token);
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(15000))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QJsonDocument::fromJson(reply->readAll()).object()};
    }

    Answer join(const QString &party, const QString &pin)
    {
        return post(roomAccessPath(), {{QStringLiteral("corvaneId"), party}, {QStringLiteral("roomPIN"), pin}});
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

    void wrongInvitationsAreHeldBackPerPartyAndPerAddress()
    {
        PartyAttemptLimiter limiter;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < PartyAttemptLimiter::kPartyAttempts; ++i) {
            QVERIFY(limiter.allow(QStringLiteral("p"), QStringLiteral("a1"), start));
            limiter.recordFailure(QStringLiteral("p"), QStringLiteral("a1"), start);
        }
        std::chrono::seconds retry{0};
        QVERIFY(!limiter.allow(QStringLiteral("p"), QStringLiteral("a2"), start, &retry)); // from any address
        QCOMPARE(retry, PartyAttemptLimiter::kPartyRefill);
        QVERIFY(!limiter.allow(QStringLiteral("p"), QStringLiteral("a2"), start + PartyAttemptLimiter::kPartyRefill - 1s));
        QVERIFY(limiter.allow(QStringLiteral("p"), QStringLiteral("a2"), start + PartyAttemptLimiter::kPartyRefill));
        QVERIFY(limiter.allow(QStringLiteral("q"), QStringLiteral("a1"), start)); // other parties go on

        // One address guessing across many parties.
        for (int i = 0; i < PartyAttemptLimiter::kAddressAttempts; ++i)
            limiter.recordFailure(QStringLiteral("party %1").arg(i), QStringLiteral("a9"), start);
        QVERIFY(!limiter.allow(QStringLiteral("fresh party"), QStringLiteral("a9"), start));
        QVERIFY(limiter.allow(QStringLiteral("fresh party"), QStringLiteral("a9"), start + PartyAttemptLimiter::kAddressRefill));
    }

    void theBucketsKeptAreBounded()
    {
        PartyAttemptLimiter limiter;
        limiter.setMaxTracked(20); // ten parties, ten addresses
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 10; ++i)
            limiter.recordFailure(QStringLiteral("p%1").arg(i), QStringLiteral("a%1").arg(i), start);
        // Every bucket holds a failure: a new party is refused rather than one being forgotten.
        QVERIFY(!limiter.allow(QStringLiteral("new"), QStringLiteral("a0"), start));
        QVERIFY(limiter.allow(QStringLiteral("p1"), QStringLiteral("a1"), start)); // known ones go on
        // Once they have refilled they say nothing and make room.
        QVERIFY(limiter.allow(QStringLiteral("new"), QStringLiteral("new address"), start + 1h));
        QVERIFY(limiter.trackedCount() <= 20);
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

    void guessingStopsAfterAFewWrongPins()
    {
        const auto [party, pin] = createParty();
        m_service->attempts() = PartyAttemptLimiter();
        const QString wrong = pin == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        for (int i = 0; i < PartyAttemptLimiter::kPartyAttempts; ++i)
            QCOMPARE(join(party, wrong).status, 404);
        const Answer held = join(party, pin); // the right PIN too: the answer tells nothing
        QCOMPARE(held.status, 429);
        QCOMPARE(held.body.value(QStringLiteral("message")).toString(), QStringLiteral("TOO_MANY_ATTEMPTS"));
        QVERIFY(held.body.value(QStringLiteral("retryAfter")).toInt() > 0);
        m_now += PartyAttemptLimiter::kPartyRefill;
        QCOMPARE(join(party, pin).status, 200);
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
        for (int i = 1; i < PartyAttemptLimiter::kPartyAttempts; ++i)
            refused = ask(party, wrong);
        refused = ask(party, pin);
        QCOMPARE(std::get<CVMeetingJoinError>(refused).kind(), CVMeetingJoinError::Kind::other);
        // No service at all.
        QCOMPARE(std::get<CVMeetingJoinError>(ask(party, pin, QString())).kind(), CVMeetingJoinError::Kind::failedToJoinCall);
    }
};

QTEST_MAIN(TestPartyAccess)
#include "tst_party_access.moc"
