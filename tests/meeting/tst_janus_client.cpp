// The networked meeting client against a media server that misbehaves: broken answers, forged
// senders, floods, joins that never finish. The server is scripted inside this process.

#include "scripted_media_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using wp::test::LogRecorder;
using wp::test::ScriptedMediaServer;

namespace {

QJsonObject mapOf(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto &[key, value] : fields)
        object.insert(key, value);
    return object;
}

QJsonObject textMessage(const QString &from, const PartyDataMessage &message)
{
    return {{QStringLiteral("textroom"), QStringLiteral("message")},
            {QStringLiteral("from"), from},
            {QStringLiteral("text"), QString::fromUtf8(message.toJson())}};
}

PartyDataMessage chat(const QString &id, const QString &text)
{
    PartyDataMessage message;
    message.kind = PartyDataMessage::Kind::text;
    message.id = id;
    message.text = text;
    return message;
}

class Recorder : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
    Q_OBJECT

public:
    std::optional<CVMeetingJoinError> joinError;
    bool joined = false;
    QStringList joinedIds;
    QStringList leftIds;
    QStringList chats;     ///< "<creator id>: <text>"
    QStringList reactions; ///< "<user id>: <type>"
    QStringList micStates; ///< "<user id>: muted|unmuted"
    QList<bool> network;
    std::optional<CVUserLeftReason> leftReason;
    CVMeeting meeting;

signals:
    void changed();

private:
    void didLocalUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &) override
    {
        joined = true;
        meeting = m;
        emit changed();
    }
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error) override
    {
        joinError = error;
        emit changed();
    }
    void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason reason) override
    {
        leftReason = reason;
        emit changed();
    }
    void didNetworkConnectedStateUpdated(const CVMeeting &, bool connected) override
    {
        network.append(connected);
        emit changed();
    }
    void didRemoteUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &user) override
    {
        meeting = m;
        joinedIds.append(user->id());
        emit changed();
    }
    void didRemoteUserLeftMeeting(const CVMeeting &m, const CVMeetingUserRef &user, CVUserLeftReason) override
    {
        meeting = m;
        leftIds.append(user->id());
        emit changed();
    }
    void didRemoteUserMicStatusUpdated(const CVMeeting &, const CVMeetingUserRef &user, bool muted) override
    {
        micStates.append(user->id() + (muted ? QStringLiteral(": muted") : QStringLiteral(": unmuted")));
        emit changed();
    }
    void didRecieveReaction(const CVMeeting &, const CVMeetingUserRef &user, const QString &type) override
    {
        reactions.append(user->id() + QStringLiteral(": ") + type);
        emit changed();
    }
    void didRecieveNewChatMessage(const CVChatMessage &message) override
    {
        chats.append(message.creatorId + QStringLiteral(": ") + message.messageText);
        emit changed();
    }
};

struct Party {
    ScriptedMediaServer server;
    JanusMeetingClient client{server.backends()};
    Recorder recorder;

    Party() { client.addChatDelegate(&recorder, QUuid::createUuid()); }
    void join() { client.joinMeeting({QStringLiteral("party"), QStringLiteral("482913"), QStringLiteral("Ana")}, {}, &recorder); }
    /// The one other participant, publishing and in the text room under `textName`; her video-room id.
    QString withOther(const QString &textName, const QString &display)
    {
        const QString id = JanusMeetingClient::participantIdFor(textName);
        server.publishers = {QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("display"), display}}};
        server.textParticipants = {QJsonObject{{QStringLiteral("username"), textName}, {QStringLiteral("display"), display}}};
        return id;
    }
    bool joined()
    {
        join();
        return QTest::qWaitFor([this] { return recorder.joined || recorder.joinError; }, 5000) && recorder.joined;
    }
};

} // namespace

class TestJanusClient : public QObject
{
    Q_OBJECT

private slots:
    void init() { qputenv("WP_MEDIA_SERVER_URL", "ws://127.0.0.1:1/"); }

    void aWellBehavedServerLetsTheClientJoin()
    {
        Party party;
        QVERIFY(party.joined());
        // The video-room identifier is the hash of the text-room name, which no request showed earlier.
        const QString name = party.server.lastTextRequest(QStringLiteral("join")).value(QStringLiteral("username")).toString();
        QVERIFY(!name.isEmpty());
        QCOMPARE(party.recorder.meeting.localParticipant->id(), JanusMeetingClient::participantIdFor(name));
        qsizetype textJoin = -1;
        for (qsizetype i = 0; i < party.server.requests.size(); ++i) {
            const QJsonObject &request = party.server.requests.at(i);
            if (request.value(QStringLiteral("textroom")).toString() == QLatin1String("join"))
                textJoin = i;
            else if (textJoin < 0)
                QVERIFY2(!QString::fromUtf8(QJsonDocument(request).toJson()).contains(name), "the name leaked before it was taken");
        }
        QVERIFY(textJoin >= 0);
    }

    void brokenAnswersFailTheJoinAndNothingCrashes_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonValue>("jsep");
        QTest::newRow("publish: empty description") << "publish" << QJsonValue(mapOf({{"type", "answer"}, {"sdp", ""}}));
        QTest::newRow("publish: description an object") << "publish" << QJsonValue(mapOf({{"type", "answer"}, {"sdp", QJsonObject()}}));
        QTest::newRow("publish: an offer for an answer") << "publish" << QJsonValue(mapOf({{"type", "offer"}, {"sdp", "v=0\r\n"}}));
        QTest::newRow("publish: no description") << "publish" << QJsonValue();
        QTest::newRow("publish: description a number") << "publish" << QJsonValue(7);
        QTest::newRow("text room: empty offer") << "setup" << QJsonValue(mapOf({{"type", "offer"}, {"sdp", ""}}));
        QTest::newRow("text room: not a description") << "setup" << QJsonValue(mapOf({{"type", "offer"}, {"sdp", "hello"}}));
    }

    void brokenAnswersFailTheJoinAndNothingCrashes()
    {
        QFETCH(QString, request);
        QFETCH(QJsonValue, jsep);
        LogRecorder log;
        Party party;
        party.server.answer = [&party, request, jsep](const QJsonObject &sent) {
            QList<QJsonObject> answers = party.server.defaultAnswers(sent);
            if (sent.value(QStringLiteral("body")).toObject().value(QStringLiteral("request")).toString() == request)
                for (QJsonObject &answer : answers)
                    if (answer.contains(QStringLiteral("jsep"))) {
                        if (jsep.isUndefined())
                            answer.remove(QStringLiteral("jsep"));
                        else
                            answer.insert(QStringLiteral("jsep"), jsep);
                    }
            return answers;
        };
        party.join();
        QTRY_VERIFY_WITH_TIMEOUT(party.recorder.joinError.has_value(), 5000);
        QCOMPARE(party.recorder.joinError->kind(), CVMeetingJoinError::Kind::failedToJoinCall);
        QVERIFY(!party.recorder.joined);
        QVERIFY(!log.lines().filter(QStringLiteral("Join failed")).isEmpty());
        // Whatever the server still says about the party that was given up is not acted on.
        party.server.injectEvent({{QStringLiteral("janus"), QStringLiteral("webrtcup")}, {QStringLiteral("sender"), party.server.publisherHandle()}});
        QTest::qWait(50);
        QVERIFY(!party.client.isJoined());
    }

    void aJoinThatNeverCompletesFailsAtItsDeadline()
    {
        Party party;
        party.server.mediaComesUp = false; // answers everything, but the media never comes up
        party.client.setJoinDeadline(std::chrono::milliseconds(300));
        party.join();
        QTRY_VERIFY_WITH_TIMEOUT(party.recorder.joinError.has_value(), 5000);
        QCOMPARE(party.recorder.joinError->kind(), CVMeetingJoinError::Kind::failedToJoinCall);
        QCOMPARE(party.recorder.joinError->text(), QStringLiteral("The party could not be joined in time"));
    }

    void aStalledTextRoomIsOpenedAgainUnderTheSameName_data()
    {
        QTest::addColumn<int>("stalledChannels");
        QTest::addColumn<int>("unansweredJoins");
        QTest::newRow("its channel never opens") << 1 << 0;
        QTest::newRow("its join goes unanswered") << 0 << 1;
        QTest::newRow("one of each, in turn") << 1 << 1;
    }

    void aStalledTextRoomIsOpenedAgainUnderTheSameName()
    {
        QFETCH(int, stalledChannels);
        QFETCH(int, unansweredJoins);
        LogRecorder log;
        Party party;
        const QString bob = QStringLiteral("bob's secret name");
        const QString bobId = party.withOther(bob, QStringLiteral("Bob"));
        party.client.setTextRoomWait(std::chrono::milliseconds(100));
        party.server.textChannelsThatStall = stalledChannels;
        int unanswered = unansweredJoins;
        party.server.answerText = [&party, &unanswered](const QJsonObject &request) {
            if (request.value(QStringLiteral("textroom")).toString() == QLatin1String("join") && unanswered > 0) {
                --unanswered;
                return QList<QJsonObject>{};
            }
            return party.server.defaultTextAnswers(request);
        };
        QVERIFY(party.joined());

        const int reopened = stalledChannels + unansweredJoins;
        QCOMPARE(log.lines().filter(QStringLiteral("opening it again")).size(), reopened);
        // Each opening has a handle of its own, and every given-up one is let go; the name stays the same,
        // so the others see one participant.
        int textAttaches = 0, detaches = 0;
        QSet<QString> names;
        for (const QJsonObject &request : std::as_const(party.server.requests)) {
            const QString janus = request.value(QStringLiteral("janus")).toString();
            if (janus == QLatin1String("attach") && request.value(QStringLiteral("plugin")).toString() == QLatin1String("janus.plugin.textroom"))
                ++textAttaches;
            else if (janus == QLatin1String("detach"))
                ++detaches;
            else if (request.value(QStringLiteral("textroom")).toString() == QLatin1String("join"))
                names.insert(request.value(QStringLiteral("username")).toString());
        }
        QCOMPARE(textAttaches, 1 + reopened);
        QCOMPARE(detaches, reopened);
        QCOMPARE(names.size(), 1);
        // The party's messages arrive over the channel in use.
        party.server.injectText(textMessage(bob, chat(QStringLiteral("m1"), QStringLiteral("hello"))));
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.chats, QStringList{bobId + QStringLiteral(": hello")}, 5000);
    }

    void theTextRoomIsOpenedAtMostThreeTimesThenTheJoinFailsSayingWhy()
    {
        LogRecorder log;
        Party party;
        party.client.setTextRoomWait(std::chrono::milliseconds(50));
        party.client.setJoinDeadline(std::chrono::milliseconds(1000));
        party.server.textChannelsThatStall = 100;
        party.join();
        QTRY_VERIFY_WITH_TIMEOUT(party.recorder.joinError.has_value(), 5000);
        QCOMPARE(party.recorder.joinError->text(), QStringLiteral("The party could not be joined in time"));
        QCOMPARE(log.lines().filter(QStringLiteral("opening it again")).size(), JanusMeetingClient::kTextRoomAttempts - 1);
        QVERIFY(!log.lines().filter(QStringLiteral("still waiting for the text channel")).isEmpty());
    }

    void theServiceRefusingTheInvitationIsTheJoinError()
    {
        Party party;
        party.server.accessRefusal = CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails);
        party.join();
        QTRY_VERIFY_WITH_TIMEOUT(party.recorder.joinError.has_value(), 5000);
        QCOMPARE(party.recorder.joinError->kind(), CVMeetingJoinError::Kind::invalidMeetingDetails);
        QVERIFY(party.server.requests.isEmpty()); // the media server was never reached
    }

    void aServerAnnouncingThousandsOfParticipantsIsBounded()
    {
        Party party;
        for (int i = 0; i < 20'000; ++i)
            party.server.publishers.append(mapOf({{"id", QStringLiteral("p%1").arg(i)}, {"display", "x"}}));
        QVERIFY(party.joined());
        QCOMPARE(party.recorder.meeting.allParticipants.size(), JanusMeetingClient::kMaxRemotes + 1);
        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("publishers"), party.server.publishers}}));
        QTest::qWait(100);
        QCOMPARE(party.recorder.joinedIds.size(), JanusMeetingClient::kMaxRemotes);
    }

    void theSenderOfAPartyMessageIsTheTextRoomsWord()
    {
        Party party;
        const QString bob = QStringLiteral("bob's secret name");
        const QString bobId = party.withOther(bob, QStringLiteral("Bob"));
        QVERIFY(party.joined());

        // Mallory knows Bob's video-room id (anyone in the room does) and posts under it as her name.
        PartyDataMessage reaction;
        reaction.kind = PartyDataMessage::Kind::reaction;
        reaction.reaction = QStringLiteral("Reaction1");
        PartyDataMessage muted;
        muted.kind = PartyDataMessage::Kind::state;
        muted.audioMuted = true;
        for (const QString &from : {bobId, QStringLiteral("ok"), QString()}) {
            party.server.injectText(textMessage(from, chat(QUuid::createUuid().toString(), QStringLiteral("forged"))));
            party.server.injectText(textMessage(from, reaction));
            party.server.injectText(textMessage(from, muted));
        }
        // Bob himself, through the name he took in the text room.
        party.server.injectText(textMessage(bob, chat(QStringLiteral("m1"), QStringLiteral("hello"))));
        party.server.injectText(textMessage(bob, reaction));
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.reactions.size(), 1, 5000);
        QTest::qWait(50);
        QCOMPARE(party.recorder.chats, QStringList{bobId + QStringLiteral(": hello")});
        QCOMPARE(party.recorder.reactions, QStringList{bobId + QStringLiteral(": Reaction1")});
        QVERIFY(party.recorder.micStates.isEmpty());
    }

    void aPartyMessageIsFollowedByProbesToEveryoneThatShowNothing()
    {
        Party party;
        const QString bob = QStringLiteral("bob's secret name");
        party.withOther(bob, QStringLiteral("Bob"));
        QVERIFY(party.joined());
        const auto probes = [&party] {
            QList<QJsonObject> found;
            for (const QJsonObject &request : std::as_const(party.server.requests)) {
                const auto message = PartyDataMessage::fromJson(request.value(QStringLiteral("text")).toString().toUtf8());
                if (message && message->kind == PartyDataMessage::Kind::probe)
                    found.append(request);
            }
            return found;
        };
        QTest::qWait(200); // the probes after the join's own announcement
        const qsizetype before = probes().size();

        party.client.sendChatTextMessage(QStringLiteral("hello"), {});
        QTRY_COMPARE_WITH_TIMEOUT(probes().size(), before + JanusMeetingClient::kTailProbes, 5000);
        QTest::qWait(100);
        QCOMPARE(probes().size(), before + JanusMeetingClient::kTailProbes); // a train, not a stream
        const QJsonObject probe = probes().constLast();
        // Whispered (the room keeps no whisper) to everyone in the text room, the sender included, unanswered.
        QCOMPARE(probe.value(QStringLiteral("tos")).toArray().size(), 2);
        QVERIFY(probe.value(QStringLiteral("tos")).toArray().contains(bob));
        QCOMPARE(probe.value(QStringLiteral("ack")), QJsonValue(false));

        // Received, a probe shows nothing and logs nothing.
        LogRecorder logs;
        PartyDataMessage incoming;
        incoming.kind = PartyDataMessage::Kind::probe;
        party.server.injectText(textMessage(bob, incoming));
        party.server.injectText(textMessage(bob, chat(QStringLiteral("m1"), QStringLiteral("after"))));
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.chats.size(), 1, 5000);
        QVERIFY2(logs.lines().filter(QStringLiteral("ignored")).isEmpty(), qPrintable(logs.lines().join(QLatin1Char('\n'))));
    }

    void everyoneInEitherRoomIsInTheRosterUntilTheyLeaveBoth()
    {
        Party party;
        QVERIFY(party.joined());
        // A member who joined the video room without publishing, one who joined only the text room,
        // and a publisher whose identifier is "ok".
        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("joining"), mapOf({{"id", "watcher"}, {"display", "W"}})}}));
        party.server.injectText({{QStringLiteral("textroom"), QStringLiteral("join")}, {QStringLiteral("username"), QStringLiteral("reader")},
                                 {QStringLiteral("display"), QStringLiteral("R")}});
        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("publishers"), QJsonArray{mapOf({{"id", "ok"}, {"display", "K"}})}}}));
        const QString reader = JanusMeetingClient::participantIdFor(QStringLiteral("reader"));
        QTRY_COMPARE_WITH_TIMEOUT(QSet<QString>(party.recorder.joinedIds.cbegin(), party.recorder.joinedIds.cend()),
                                  (QSet<QString>{QStringLiteral("watcher"), reader, QStringLiteral("ok")}), 5000);

        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("leaving"), QStringLiteral("watcher")}}));
        party.server.injectText({{QStringLiteral("textroom"), QStringLiteral("leave")}, {QStringLiteral("username"), QStringLiteral("reader")}});
        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("unpublished"), QStringLiteral("ok")}}));
        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("leaving"), QStringLiteral("ok")}}));
        QTRY_COMPARE_WITH_TIMEOUT(QSet<QString>(party.recorder.leftIds.cbegin(), party.recorder.leftIds.cend()),
                                  (QSet<QString>{QStringLiteral("watcher"), reader, QStringLiteral("ok")}), 5000);
        QCOMPARE(party.recorder.meeting.allParticipants.size(), 1);
    }

    void aFloodOfMessagesKeepsWithinItsBounds()
    {
        Party party;
        const QString bob = QStringLiteral("bob");
        party.server.textParticipants = {mapOf({{"username", bob}, {"display", "Bob"}})};
        QVERIFY(party.joined());
        const QString large(PartyDataMessage::kMaxTextLength, QLatin1Char('x'));
        constexpr int kFlood = 6'000;
        for (int i = 0; i < kFlood; ++i)
            party.server.injectText(textMessage(bob, chat(QStringLiteral("m%1").arg(i), large)));
        // An old message again, within the identifiers kept: not delivered twice.
        party.server.injectText(textMessage(bob, chat(QStringLiteral("m%1").arg(kFlood - 10), large)));
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.chats.size(), kFlood, 20'000);
        QTest::qWait(50);
        QCOMPARE(party.recorder.chats.size(), kFlood);
        std::optional<CVThreadChatMessages> history;
        party.client.getChatThreadMessages(QStringLiteral("party"), [&](std::optional<CVThreadChatMessages> messages,
                                                                         std::optional<CVApiRequestError>) { history = messages; });
        QTRY_VERIFY_WITH_TIMEOUT(history.has_value(), 5000);
        QCOMPARE(history->messages.value_or(QList<CVChatMessage>()).size(), JanusMeetingClient::kMaxHistory);
        QCOMPARE(history->messages->first().id, QStringLiteral("m%1").arg(kFlood - 1)); // newest first, oldest gone
    }

    void theCameraSendsTheFrameRateAskedFor_data()
    {
        QTest::addColumn<QVariant>("asked");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("sent");
        QTest::newRow("nothing asked") << QVariant() << QByteArray() << WebRtcPeer::kMaxFramesPerSecond;
        QTest::newRow("a parameter") << QVariant(QStringLiteral("5")) << QByteArray() << 5;
        QTest::newRow("the environment") << QVariant() << QByteArray("8") << 8;
        QTest::newRow("the parameter before the environment") << QVariant(3) << QByteArray("8") << 3;
        QTest::newRow("none") << QVariant(QStringLiteral("0")) << QByteArray() << WebRtcPeer::kMaxFramesPerSecond;
        QTest::newRow("more than the camera's") << QVariant(60) << QByteArray() << WebRtcPeer::kMaxFramesPerSecond;
        QTest::newRow("not a number") << QVariant() << QByteArray("fast") << WebRtcPeer::kMaxFramesPerSecond;
    }

    void theCameraSendsTheFrameRateAskedFor()
    {
        QFETCH(QVariant, asked);
        QFETCH(QByteArray, environment);
        QFETCH(int, sent);
        if (environment.isEmpty())
            qunsetenv("WP_VIDEO_FRAME_RATE");
        else
            qputenv("WP_VIDEO_FRAME_RATE", environment);
        const auto restore = qScopeGuard([] { qunsetenv("WP_VIDEO_FRAME_RATE"); });
        ScriptedMediaServer server;
        JanusMeetingClient::Backends backends = server.backends();
        std::optional<int> published;
        backends.peer = [&published, scripted = server.backends().peer](WebRtcPeer::Kind kind, WebRtcPeer::Options options, QObject *parent) {
            if (kind == WebRtcPeer::Kind::publisher)
                published = options.framesPerSecond;
            return scripted(kind, std::move(options), parent);
        };
        JanusMeetingClient client(backends);
        Recorder recorder;
        if (asked.isValid())
            client.setParameters({{JanusMeetingClient::kVideoFrameRateParameter, asked}});
        client.joinMeeting({QStringLiteral("party"), QStringLiteral("482913"), QStringLiteral("Ana")}, {}, &recorder);
        QVERIFY(QTest::qWaitFor([&] { return recorder.joined || recorder.joinError; }, 5000) && recorder.joined);
        QCOMPARE(published, sent);
    }

    void theSessionEndsOnlyOnceTheRoomIsLeft()
    {
        Party party;
        QVERIFY(party.joined());
        auto indexOf = [&party](const QString &kind) {
            for (qsizetype i = 0; i < party.server.requests.size(); ++i) {
                const QJsonObject &request = party.server.requests.at(i);
                if (request.value(QStringLiteral("janus")).toString() == kind
                    || request.value(QStringLiteral("body")).toObject().value(QStringLiteral("request")).toString() == kind)
                    return i;
            }
            return qsizetype(-1);
        };
        party.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(indexOf(QStringLiteral("leave")) >= 0);
        QCOMPARE(indexOf(QStringLiteral("destroy")), -1); // not while the leave is unanswered
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(QStringLiteral("destroy")) > indexOf(QStringLiteral("leave")), 5000);
    }

    void aDroppedConnectionIsReclaimedWithoutLeaving()
    {
        Party party;
        party.server.publishers = {mapOf({{"id", "bob"}, {"display", "Bob"}})};
        QVERIFY(party.joined());
        party.server.dropConnection();
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.network, (QList<bool>{false, true}), 5000);
        QVERIFY(!party.recorder.leftReason);
        QVERIFY(party.recorder.leftIds.isEmpty());
        // The session was claimed back on the new connection, and the party goes on over it.
        bool claimed = false;
        for (const QJsonObject &request : std::as_const(party.server.requests))
            claimed |= request.value(QStringLiteral("janus")).toString() == QLatin1String("claim");
        QVERIFY(claimed);
        party.server.injectEvent(party.server.videoRoomEvent({{QStringLiteral("leaving"), QStringLiteral("bob")}}));
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.leftIds, QStringList{QStringLiteral("bob")}, 5000);
    }

    void aServerThatFallsSilentIsReconnectedWithinTheLimit_data()
    {
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<bool>("partyGoesOn");
        QTest::newRow("a few seconds, within the limit") << 4'000 << true;
        QTest::newRow("past the limit") << 9'000 << false;
    }

    void aServerThatFallsSilentIsReconnectedWithinTheLimit()
    {
        // A link gone dark: no reset, no answer; each new connection gets through but is never answered.
        QFETCH(int, silentMs);
        QFETCH(bool, partyGoesOn);
        Party party;
        party.client.setParameters({{JanusMeetingClient::kReconnectLimitParameter, 4}});
        party.server.publishers = {mapOf({{"id", "bob"}, {"display", "Bob"}})};
        QVERIFY(party.joined());
        bool silent = true;
        party.server.answer = [&](const QJsonObject &request) {
            return silent ? QList<QJsonObject>{} : party.server.defaultAnswers(request);
        };
        QElapsedTimer dark;
        dark.start();
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.network, QList<bool>{false}, 5000);
        // Noticed within the silence limit and a heartbeat, though the connection never reported a thing.
        QVERIFY2(dark.elapsed() <= JanusConnection::kSilenceLimitMs + JanusConnection::kHeartbeatMs, qPrintable(QString::number(dark.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(dark.elapsed() >= silentMs || party.recorder.leftReason, silentMs + 1000);
        silent = false;
        if (partyGoesOn) {
            QTRY_COMPARE_WITH_TIMEOUT(party.recorder.network, (QList<bool>{false, true}), 5000);
            QVERIFY(!party.recorder.leftReason);
            QVERIFY(party.recorder.leftIds.isEmpty());
        } else {
            QVERIFY(party.recorder.leftReason);
            QCOMPARE(*party.recorder.leftReason, CVUserLeftReason::connectionLost);
            QVERIFY(dark.elapsed() >= 4'000); // the limit counts from the moment the silence was noticed
        }
    }

    void mediaCutOffIsConnectedAnewWithoutLeavingAndKeepsTheLocalState()
    {
        Party party;
        const QString bob = QStringLiteral("bob's secret name");
        const QString bobId = party.withOther(bob, QStringLiteral("Bob"));
        QVERIFY(party.joined());
        const auto count = [&party](const QString &what) {
            qsizetype n = 0;
            for (const QJsonObject &request : std::as_const(party.server.requests)) {
                const QJsonObject body = request.value(QStringLiteral("body")).toObject();
                if (body.value(QStringLiteral("request")).toString() == what || request.value(QStringLiteral("textroom")).toString() == what)
                    ++n;
            }
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("join")), 3, 5000); // publisher, text room, Bob's subscription
        LogRecorder logs;
        party.server.publisherReportSilence = JanusMeetingClient::kMediaPathSilence;
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("unpublish")) == 1, 5000);
        party.server.publisherReportSilence = std::chrono::milliseconds(0);
        // Muting meanwhile, with no publisher for a moment, is kept for the next one.
        party.client.muteLocalAudio(true);
        party.client.muteLocalVideo(true);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("publish")), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(logs.contains(QStringLiteral("LOGS ::: NetworkMeeting ::: The media flows again")), 5000);
        // The text room again under the same name, without its history; Bob received again.
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("join")), 5, 5000);
        QJsonObject textJoin;
        for (const QJsonObject &request : std::as_const(party.server.requests))
            if (request.value(QStringLiteral("textroom")).toString() == QLatin1String("join"))
                textJoin = request;
        QCOMPARE(textJoin.value(QStringLiteral("history")), QJsonValue(false));
        QVERIFY(party.client.isJoined());
        QVERIFY(party.recorder.leftIds.isEmpty());
        QVERIFY(!party.recorder.leftReason);
        QVERIFY(party.recorder.meeting.localParticipant->isAudioMuted());
        QVERIFY(!party.recorder.meeting.localParticipant->streamView());
        // Once is enough: media that flows is left alone.
        QTest::qWait(1500);
        QCOMPARE(count(QStringLiteral("unpublish")), 1);
    }

    void whoCameAndWentWhileTheConnectionWasAwayIsSeenOnceItIsBack()
    {
        Party party;
        const QString bobId = party.withOther(QStringLiteral("bob's secret name"), QStringLiteral("Bob"));
        const QString carol = QStringLiteral("carol's secret name");
        const QString carolId = JanusMeetingClient::participantIdFor(carol);
        QVERIFY(party.joined());
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.joinedIds, QStringList{bobId}, 5000);
        // While the connection is away, Bob leaves both rooms and Carol comes: their events are lost.
        party.withOther(carol, QStringLiteral("Carol"));
        party.server.dropConnection();
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.network, (QList<bool>{false, true}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.leftIds, QStringList{bobId}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.joinedIds, (QStringList{bobId, carolId}), 5000);
        QVERIFY(!party.recorder.leftReason);
    }

    void aSessionTheServerLetWentEndsTheParty()
    {
        Party party;
        QVERIFY(party.joined());
        party.server.answer = [&party](const QJsonObject &request) {
            if (request.value(QStringLiteral("janus")).toString() == QLatin1String("claim"))
                return QList<QJsonObject>{{{QStringLiteral("janus"), QStringLiteral("error")},
                                           {QStringLiteral("transaction"), request.value(QStringLiteral("transaction"))},
                                           {QStringLiteral("error"), mapOf({{"code", 458}, {"reason", "No such session"}})}}};
            return party.server.defaultAnswers(request);
        };
        party.server.dropConnection();
        QTRY_VERIFY_WITH_TIMEOUT(party.recorder.leftReason.has_value(), 5000);
        QCOMPARE(*party.recorder.leftReason, CVUserLeftReason::connectionLost);
        QCOMPARE(party.recorder.network.first(), false);
    }

    void repliesAfterLeavingAreNotActedOn()
    {
        Party party;
        QList<QJsonObject> held;
        party.server.answer = [&](const QJsonObject &sent) {
            QList<QJsonObject> answers = party.server.defaultAnswers(sent);
            if (sent.value(QStringLiteral("body")).toObject().value(QStringLiteral("request")).toString() == QLatin1String("publish")) {
                held = answers; // kept back until the client has given up
                return QList<QJsonObject>{};
            }
            return answers;
        };
        party.join();
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 5000);
        party.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        for (const QJsonObject &answer : held)
            party.server.injectEvent(answer);
        party.server.dropConnection();
        QTest::qWait(100);
        QVERIFY(!party.client.isJoined());
        QVERIFY(!party.recorder.joined);
        QVERIFY(!party.recorder.joinError);
    }
};

QTEST_MAIN(TestJanusClient)
#include "tst_janus_client.moc"
