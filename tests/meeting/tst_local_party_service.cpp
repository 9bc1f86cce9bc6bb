#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "platform/network_trust.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

const QByteArray kSecret = "a secret only this test knows";

QByteArray withSignatureOf(const QByteArray &token, const QByteArray &other)
{
    return token.left(token.lastIndexOf('.') + 1) + other.mid(other.lastIndexOf('.') + 1);
}

QByteArray encodePart(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding |
                                                                         QByteArray::OmitTrailingEquals);
}

struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QJsonObject body;
};

} // namespace

class TestLocalPartyService : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalPartyService> m_service;

    Answer send(const QByteArray &token, const QByteArray &body = R"({"name":"Ada","lname":"L","uniqueId":"U"})",
                const QByteArray &verb = "POST")
    {
        QNetworkAccessManager network; // fresh: no connection kept from an earlier trust setting
        QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/thirdparty/validateExtTokenAndProvisionRoom")
                                         .arg(m_service->hostText())));
        NetworkTrust::apply(request);
        request.setRawHeader("authorization", token);
        request.setRawHeader("Content-Type", "application/json");
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, verb, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(15000))
            return {QNetworkReply::TimeoutError, 0, {}};
        return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalPartyService>(kSecret, 2);
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        QVERIFY(m_service->port() != 0);
        NetworkTrust::addTrustedCertificate(m_service->certificate());
    }
    void cleanupTestCase() { NetworkTrust::clearTrustedCertificates(); }
    void init()
    {
        SimulatedMeeting::instance().clear();
        m_service->resetPartyCount();
        m_service->setPartyLimit(2);
    }

    void tokens_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("valid");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QByteArray good = Jwt::issue(QStringLiteral("ada"), kSecret, 600, now);
        const QByteArray foreign = Jwt::issue(QStringLiteral("ada"), "another secret", 600, now);
        QTest::newRow("valid") << good << true;
        QTest::newRow("signed with another secret") << foreign << false;
        QTest::newRow("signature of another token") << withSignatureOf(good, Jwt::issue(QStringLiteral("bo"), kSecret, 600, now)) << false;
        QTest::newRow("expired") << Jwt::issue(QStringLiteral("ada"), kSecret, -1, now) << false;
        QTest::newRow("no expiry") << Jwt::signHs256({{QStringLiteral("sub"), QStringLiteral("ada")}}, kSecret) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not a token") << QByteArray("hello") << false;
        QTest::newRow("algorithm none")
            << encodePart({{QStringLiteral("alg"), QStringLiteral("none")}}) + '.' +
                   encodePart({{QStringLiteral("exp"), double(now.toSecsSinceEpoch() + 600)}}) + '.'
            << false;
    }

    void tokens()
    {
        QFETCH(QByteArray, token);
        QFETCH(bool, valid);
        const Jwt::Verification verification = Jwt::verifyHs256(token, kSecret);
        QCOMPARE(verification.valid, valid);
        QCOMPARE(verification.error.isEmpty(), valid);
        if (valid)
            QCOMPARE(verification.claims.value(QStringLiteral("sub")).toString(), QStringLiteral("ada"));
        // The service answers the same way.
        const Answer answer = send(token);
        QCOMPARE(answer.status, valid ? 200 : 401);
    }

    void noSecretNoTokens()
    {
        QVERIFY(Jwt::signHs256({{QStringLiteral("exp"), 1e12}}, QByteArray()).isEmpty());
        QVERIFY(!Jwt::verifyHs256(Jwt::issue(QStringLiteral("ada"), kSecret), QByteArray()).valid);
        LocalPartyService service{QByteArray()};
        QVERIFY(!service.start());
        QVERIFY(!service.isListening());
    }

    void provisionsARoomThatCanBeJoined()
    {
        const Answer answer = send(Jwt::issue(QStringLiteral("ada"), kSecret));
        QCOMPARE(answer.status, 200);
        const QString id = answer.body.value(QStringLiteral("corvaneId")).toString();
        const QString pin = answer.body.value(QStringLiteral("roomPIN")).toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(pin.size(), 6);
        QVERIFY(SimulatedMeeting::instance().hasRoom(id));

        // A client of the simulated meeting gets into it with that PIN.
        struct Delegate : CVClientDelegate {
            bool joined = false;
            void didLocalUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) override { joined = true; }
        } delegate;
        SimulatedMeetingClient client;
        client.joinMeeting({id, pin, QStringLiteral("Ada")}, {}, &delegate);
        QTRY_VERIFY(delegate.joined);
        client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QTRY_VERIFY(client.roomId().isEmpty());
    }

    void theCreatorAloneIsTheRoomsOwner()
    {
        // The answer's owner secret makes its holder the room's owner: what it sends to the room
        // arrives attested; a participant without it (named as the creator) is not.
        LogRecorder log;
        const Answer answer = send(Jwt::issue(QStringLiteral("ada"), kSecret));
        QCOMPARE(answer.status, 200);
        const QString id = answer.body.value(QStringLiteral("corvaneId")).toString();
        const QString pin = answer.body.value(QStringLiteral("roomPIN")).toString();
        const QString secret = answer.body.value(QStringLiteral("ownerSecret")).toString();
        QVERIFY(secret.size() >= 32);
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(secret), qPrintable(line));

        SimulatedMeetingClient creator, impostor, follower;
        creator.setParameters({{kPartyOwnerSecretParameter, secret}});
        QList<QPair<QString, bool>> received; // sender's name, attested
        connect(&follower, &CVClient::didReceivePlaybackMessage, this,
                [&](const CVMeeting &, const CVMeetingUserRef &sender, const PartyPlaybackMessage &, bool attested) {
                    received.append({sender->displayName(), attested});
                });
        for (SimulatedMeetingClient *client : {&creator, &impostor, &follower}) {
            bool joined = false;
            connect(client, &CVClient::didLocalUserJoinedMeeting, this, [&] { joined = true; });
            client->joinMeeting({id, pin, client == &follower ? QStringLiteral("Bo") : QStringLiteral("Ada")}, {}, nullptr);
            QTRY_VERIFY(joined);
        }
        PartyPlaybackMessage action;
        action.programmeId = QStringLiteral("programme");
        action.participantKey = creator.localParticipantId();
        impostor.sendPlaybackMessage(action);
        creator.sendPlaybackMessage(action, follower.localParticipantId()); // to one: not the room's word
        creator.sendPlaybackMessage(action);
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received, (QList<QPair<QString, bool>>{{QStringLiteral("Ada"), false}, {QStringLiteral("Ada"), false},
                                                        {QStringLiteral("Ada"), true}}));
    }

    void refusesOnceThePartyLimitIsReached()
    {
        const QByteArray token = Jwt::issue(QStringLiteral("ada"), kSecret);
        QCOMPARE(send(token).status, 200);
        QCOMPARE(send(token).status, 200);
        const Answer third = send(token);
        QCOMPARE(third.status, 403);
        QCOMPARE(third.body.value(QStringLiteral("message")).toString(), QStringLiteral("USER_LIMIT_REACHED_FOR_WATCHPARTY"));
        QCOMPARE(m_service->partyCount(), 2);
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray() << 405;
        QTest::newRow("HTML body") << QByteArray("POST") << QByteArray("<html/>") << 400;
        QTest::newRow("uniqueId missing") << QByteArray("POST") << QByteArray(R"({"name":"A","lname":"B"})") << 400;
        QTest::newRow("name not a text") << QByteArray("POST") << QByteArray(R"({"name":1,"lname":"B","uniqueId":"U"})") << 400;
    }

    void badRequests()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QCOMPARE(send(Jwt::issue(QStringLiteral("ada"), kSecret), body, verb).status, status);
        QCOMPARE(m_service->partyCount(), 0);
    }

    void recordsRequestsWithoutLoggingTheToken()
    {
        LogRecorder log;
        const QByteArray token = Jwt::issue(QStringLiteral("ada"), kSecret, -5); // expired
        QCOMPARE(send(token).status, 401);
        const auto received = m_service->requests().last();
        QCOMPARE(received.method, QByteArray("POST"));
        QCOMPARE(received.path, QStringLiteral("/api/thirdparty/validateExtTokenAndProvisionRoom"));
        QCOMPARE(received.status, 401);
        QVERIFY(received.headers.contains(qMakePair(QByteArray("authorization"), token)));
        QVERIFY(!log.lines().isEmpty());
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QString::fromLatin1(token.left(20))), qPrintable(line));
    }

    void requestLogKeepsOnlyTheLatest()
    {
        m_service->setMaxRecordedRequests(2);
        m_service->setPartyLimit(3);
        const QByteArray token = Jwt::issue(QStringLiteral("ada"), kSecret);
        for (const char *name : {"first", "second", "third"})
            QCOMPARE(send(token, "{\"name\":\"" + QByteArray(name) + "\",\"lname\":\"L\",\"uniqueId\":\"U\"}").status, 200);
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(requests.first().body).object().value(QStringLiteral("name")).toString(), QStringLiteral("second"));
        QCOMPARE(QJsonDocument::fromJson(requests.last().body).object().value(QStringLiteral("name")).toString(), QStringLiteral("third"));
        m_service->setMaxRecordedRequests(100);
    }

    void bodyOverTheLimitIsRefusedUnread()
    {
        const QByteArray token = Jwt::issue(QStringLiteral("ada"), kSecret);
        const int before = int(m_service->requests().size());
        const QByteArray body = "{\"name\":\"Ada\",\"lname\":\"L\",\"uniqueId\":\"" + QByteArray(m_service->limits().maxBodyBytes, 'u') + "\"}";
        QCOMPARE(send(token, body).status, 413);
        QCOMPARE(m_service->partyCount(), 0);
        QCOMPARE(int(m_service->requests().size()), before); // never reached the handler
    }

    void untrustedClientsAreRefused()
    {
        NetworkTrust::clearTrustedCertificates();
        const Answer answer = send(Jwt::issue(QStringLiteral("ada"), kSecret));
        NetworkTrust::addTrustedCertificate(m_service->certificate());
        QVERIFY(answer.error != QNetworkReply::NoError);
        QCOMPARE(answer.status, 0);
        QCOMPARE(m_service->partyCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLocalPartyService)
#include "tst_local_party_service.moc"
