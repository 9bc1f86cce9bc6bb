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

// What each media section of a session description asks to have sent again: "<media> nack <payloads>
// rtx <payloads repaired>", or the media alone when it asks for nothing.
// The type and text of the next local description `peer` makes once `act` ran; empty when none comes
// within 10 s.
QStringList nextDescription(WebRtcPeer &peer, const std::function<void()> &act)
{
    QSignalSpy made(&peer, &WebRtcPeer::localDescription);
    act();
    if (made.isEmpty() && !made.wait(10'000))
        return {};
    return {made.first().at(0).toString(), made.first().at(1).toString()};
}

QStringList lossRepairIn(const QString &sdp)
{
    QStringList sections;
    for (const QString &section : sdp.split(QStringLiteral("m="), Qt::SkipEmptyParts).mid(1)) {
        QStringList nacked, repaired;
        for (const QString &line : section.split(QStringLiteral("\r\n"))) {
            if (const auto nack = QRegularExpression(QStringLiteral("^a=rtcp-fb:(\\d+) nack$")).match(line); nack.hasMatch())
                nacked.append(nack.captured(1));
            if (const auto rtx = QRegularExpression(QStringLiteral("^a=fmtp:\\d+ apt=(\\d+)$")).match(line); rtx.hasMatch())
                repaired.append(rtx.captured(1));
        }
        QString summary = section.section(QLatin1Char(' '), 0, 0);
        if (!nacked.isEmpty())
            summary += QStringLiteral(" nack ") + nacked.join(QLatin1Char(','));
        if (!repaired.isEmpty())
            summary += QStringLiteral(" rtx ") + repaired.join(QLatin1Char(','));
        sections.append(summary);
    }
    return sections;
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

// The scripted server's text channel, which can close under the client (its association broken): from
// then on it sends nothing.
class ClosingChannel : public WebRtcPeer
{
public:
    ClosingChannel(WebRtcPeer *standIn, Options options, QObject *parent)
        : WebRtcPeer(Kind::data, std::move(options), WithoutMedia{}, parent), m_standIn(standIn)
    {
        standIn->setParent(this);
        connect(standIn, &WebRtcPeer::localDescription, this, &WebRtcPeer::localDescription);
        connect(standIn, &WebRtcPeer::dataChannelOpened, this, &WebRtcPeer::dataChannelOpened);
        connect(standIn, &WebRtcPeer::textReceived, this, &WebRtcPeer::textReceived);
    }
    void start() override { m_standIn->start(); }
    void setRemoteDescription(const QString &type, const QString &sdp) override { m_standIn->setRemoteDescription(type, sdp); }
    void addRemoteCandidate(int, const QString &) override {}
    bool sendText(const QString &text) override { return !closed && m_standIn->sendText(text); }

    bool closed = false;

private:
    WebRtcPeer *m_standIn;
};

struct Party {
    ScriptedMediaServer server;
    JanusMeetingClient client{server.backends()};
    Recorder recorder;
    QPointer<ClosingChannel> channel; ///< the text channel in use, with closingChannels()

    Party() { client.addChatDelegate(&recorder, QUuid::createUuid()); }
    /// A party whose text channels can close.
    static JanusMeetingClient::Backends closingChannels(Party &party)
    {
        JanusMeetingClient::Backends backends = party.server.backends();
        backends.peer = [&party, standIn = backends.peer](WebRtcPeer::Kind kind, WebRtcPeer::Options options, QObject *parent) -> WebRtcPeer * {
            if (kind != WebRtcPeer::Kind::data)
                return standIn(kind, options, parent);
            auto *channel = new ClosingChannel(standIn(kind, options, nullptr), options, parent);
            party.channel = channel;
            return channel;
        };
        return backends;
    }
    struct WithClosingChannels {};
    explicit Party(WithClosingChannels) : client(closingChannels(*this))
    {
        client.addChatDelegate(&recorder, QUuid::createUuid());
    }
    void join() { client.joinMeeting({QStringLiteral("party"), QStringLiteral("482913"), QStringLiteral("Ana")}, {}, &recorder); }
    /// The one other participant, publishing and in the text room under `textName`; her video-room id.
    QString withOther(const QString &textName, const QString &display)
    {
        const QString id = JanusMeetingClient::participantIdFor(textName);
        server.publishers = {QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("display"), display}}};
        server.textParticipants = {QJsonObject{{QStringLiteral("username"), textName}, {QStringLiteral("display"), display}}};
        return id;
    }
    /// How many subscriptions the client has asked the server for so far.
    qsizetype subscriptionsAskedFor() const
    {
        qsizetype n = 0;
        for (const QJsonObject &request : std::as_const(server.requests))
            n += request.value(QStringLiteral("body")).toObject().value(QStringLiteral("ptype")).toString()
                 == QLatin1String("subscriber");
        return n;
    }
    bool joined()
    {
        join();
        return QTest::qWaitFor([this] { return recorder.joined || recorder.joinError; }, 5000) && recorder.joined;
    }
};

// How the text room's channel is down while the local state changes.
enum class ChannelDown {
    mediaConnectedAnew,    ///< with all the media; the text room is back before the publishing
    stallsPastTheMedia,    ///< the same, but its new channel stalls and opens again once publishing is back
    closedInTheParty,      ///< it closes under a party that goes on
};

} // namespace

Q_DECLARE_METATYPE(ChannelDown)
Q_DECLARE_METATYPE(wp::WebRtcPeer::Kind)
Q_DECLARE_METATYPE(wp::LocalAddress)

class TestJanusClient : public QObject
{
    Q_OBJECT

private slots:
    void init() { qputenv("WP_MEDIA_SERVER_URL", "ws://127.0.0.1:1/"); }

    // Lost video is asked for and sent again; sound never is (Opus repairs itself, and the server
    // drops the sound it is sent again). Real peers, whose descriptions need no server.
    void onlyTheVideoIsAskedForAgain_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::newRow("the publisher's offer") << false;
        QTest::newRow("a subscriber's answer to an offer asking for sound again") << true;
    }

    void onlyTheVideoIsAskedForAgain()
    {
        QFETCH(bool, answering);
        QString why;
        QVERIFY2(WebRtcPeer::initialise(&why), qPrintable(why));
        WebRtcPeer::Options options;
        options.iceAddress = QStringLiteral("127.0.0.1");
        WebRtcPeer publisher(WebRtcPeer::Kind::publisher, options);
        QString sdp = nextDescription(publisher, [&] { publisher.start(); }).value(1);
        QVERIFY(!sdp.isEmpty());
        if (answering) {
            WebRtcPeer subscriber(WebRtcPeer::Kind::subscriber, options);
            const qsizetype opus = sdp.indexOf(QLatin1String("a=rtpmap:111 OPUS"));
            QVERIFY(opus > 0);
            sdp.insert(sdp.indexOf(QLatin1String("\r\n"), opus) + 2, QStringLiteral("a=rtcp-fb:111 nack\r\n"));
            const QStringList answer =
                nextDescription(subscriber, [&] { subscriber.setRemoteDescription(QStringLiteral("offer"), sdp); });
            QCOMPARE(answer.value(0), QStringLiteral("answer"));
            sdp = answer.value(1);
        }
        QCOMPARE(lossRepairIn(sdp), (QStringList{QStringLiteral("video nack 96 rtx 96"), QStringLiteral("audio")}));
    }

    // A subscription's answer leaves the encryption's handshake to the server (which opens it once its
    // ICE is ready), for the sound and the picture alike.
    void anAnswerLeavesTheHandshakeToTheServer()
    {
        QString why;
        QVERIFY2(WebRtcPeer::initialise(&why), qPrintable(why));
        WebRtcPeer::Options options;
        options.iceAddress = QStringLiteral("127.0.0.1");
        WebRtcPeer publisher(WebRtcPeer::Kind::publisher, options);
        const QString offer = nextDescription(publisher, [&] { publisher.start(); }).value(1);
        QVERIFY(!offer.isEmpty());
        WebRtcPeer subscriber(WebRtcPeer::Kind::subscriber, options);
        const QString answer =
            nextDescription(subscriber, [&] { subscriber.setRemoteDescription(QStringLiteral("offer"), offer); }).value(1);
        QCOMPARE(answer.count(QLatin1String("a=setup:")), 2);
        QCOMPARE(answer.count(QLatin1String("a=setup:passive")), 2);
    }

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

    // The text room is opened beside the video room, not once publishing is answered; a refusal of the
    // text room's that comes while the video room has not answered the join waits for its word, which
    // knows more about the party (an expired one is no such room to the text room).
    void theTextRoomGoesOnBesideTheVideoRoomWhoseWordComesFirst_data()
    {
        QTest::addColumn<int>("videoRoomCode"); // 0: joined
        QTest::addColumn<int>("kind");
        QTest::newRow("an expired party") << 426 << int(CVMeetingJoinError::Kind::meetingExpired);
        QTest::newRow("a room the text room refuses") << 0 << int(CVMeetingJoinError::Kind::invalidMeetingDetails);
    }

    void theTextRoomGoesOnBesideTheVideoRoomWhoseWordComesFirst()
    {
        QFETCH(int, videoRoomCode);
        QFETCH(int, kind);
        LogRecorder log;
        Party party;
        QJsonObject heldJoin;
        party.server.answer = [&party, &heldJoin](const QJsonObject &sent) {
            const QJsonObject body = sent.value(QStringLiteral("body")).toObject();
            const QString what = body.value(QStringLiteral("request")).toString();
            if (what == QLatin1String("join") && body.value(QStringLiteral("ptype")).toString() == QLatin1String("publisher")) {
                heldJoin = sent;
                return QList<QJsonObject>{};
            }
            if (what == QLatin1String("exists")) // the expired party's marker
                return QList<QJsonObject>{{{QStringLiteral("janus"), QStringLiteral("success")},
                                           {QStringLiteral("transaction"), sent.value(QStringLiteral("transaction"))},
                                           {QStringLiteral("sender"), sent.value(QStringLiteral("handle_id"))},
                                           {QStringLiteral("plugindata"),
                                            QJsonObject{{QStringLiteral("plugin"), QStringLiteral("janus.plugin.textroom")},
                                                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("textroom"), QStringLiteral("success")},
                                                                                             {QStringLiteral("exists"), true}}}}}}};
            return party.server.defaultAnswers(sent);
        };
        party.server.answerText = [&party](const QJsonObject &request) {
            if (request.value(QStringLiteral("textroom")).toString() == QLatin1String("join"))
                return QList<QJsonObject>{{{QStringLiteral("textroom"), QStringLiteral("error")},
                                           {QStringLiteral("transaction"), request.value(QStringLiteral("transaction"))},
                                           {QStringLiteral("error_code"), 417},
                                           {QStringLiteral("error"), QStringLiteral("No such room")}}};
            return party.server.defaultTextAnswers(request);
        };
        party.join();
        // The text room is joined while the video room's join is still unanswered.
        QTRY_VERIFY_WITH_TIMEOUT(!party.server.lastTextRequest(QStringLiteral("join")).isEmpty(), 5000);
        QVERIFY(!heldJoin.isEmpty());
        QTest::qWait(50);
        QVERIFY(!party.recorder.joinError.has_value());

        QList<QJsonObject> answers = party.server.defaultAnswers(heldJoin);
        if (videoRoomCode != 0)
            answers = {{{QStringLiteral("janus"), QStringLiteral("event")},
                        {QStringLiteral("transaction"), heldJoin.value(QStringLiteral("transaction"))},
                        {QStringLiteral("sender"), heldJoin.value(QStringLiteral("handle_id"))},
                        {QStringLiteral("plugindata"),
                         QJsonObject{{QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("videoroom"), QStringLiteral("event")},
                                                                          {QStringLiteral("error_code"), videoRoomCode},
                                                                          {QStringLiteral("error"), QStringLiteral("No such room")}}}}}}};
        for (const QJsonObject &answer : std::as_const(answers))
            party.server.injectEvent(answer);
        QTRY_VERIFY_WITH_TIMEOUT(party.recorder.joinError.has_value(), 5000);
        QCOMPARE(int(party.recorder.joinError->kind()), kind);
        QVERIFY(!party.recorder.joined);
        QVERIFY(log.lines().filter(QStringLiteral("In the video room; publishing")).isEmpty());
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

    void aMemberComingAndGoingIsShownAFewTimesAndToldTheStateOnce()
    {
        Party party;
        QVERIFY(party.joined());
        const auto statesSent = [&party] {
            int sent = 0;
            for (const QJsonObject &request : std::as_const(party.server.requests)) {
                const auto message = PartyDataMessage::fromJson(request.value(QStringLiteral("text")).toString().toUtf8());
                sent += request.value(QStringLiteral("textroom")).toString() == QLatin1String("message") && message
                                && message->kind == PartyDataMessage::Kind::state
                            ? 1
                            : 0;
            }
            return sent;
        };
        QTest::qWait(300);
        const int statesBefore = statesSent();
        const QString churner = JanusMeetingClient::participantIdFor(QStringLiteral("churner"));
        // As they come from a server: each seen before the next arrives.
        const auto settle = [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };
        for (int i = 0; i < 300; ++i) {
            party.server.injectText({{QStringLiteral("textroom"), QStringLiteral("join")}, {QStringLiteral("username"), QStringLiteral("churner")},
                                     {QStringLiteral("display"), QStringLiteral("C")}});
            settle();
            party.server.injectText({{QStringLiteral("textroom"), QStringLiteral("leave")}, {QStringLiteral("username"), QStringLiteral("churner")}});
            settle();
        }
        QTest::qWait(std::chrono::milliseconds(ArrivalDamping::kHold).count() + 500);
        // A few arrivals shown (each with its leave), the rest never: gone before they had stayed.
        QVERIFY2(party.recorder.joinedIds.count(churner) <= ArrivalDamping::kFreeArrivals,
                 qPrintable(QString::number(party.recorder.joinedIds.count(churner))));
        QCOMPARE(party.recorder.leftIds.count(churner), party.recorder.joinedIds.count(churner));
        QVERIFY2(statesSent() - statesBefore <= 3, qPrintable(QString::number(statesSent() - statesBefore)));
        // One who stays is shown once it has stayed.
        party.server.injectText({{QStringLiteral("textroom"), QStringLiteral("join")}, {QStringLiteral("username"), QStringLiteral("churner")},
                                 {QStringLiteral("display"), QStringLiteral("C")}});
        QTRY_COMPARE_WITH_TIMEOUT(party.recorder.joinedIds.count(churner) - party.recorder.leftIds.count(churner), 1, 5000);
        QVERIFY(party.recorder.meeting.allParticipants.size() >= 1);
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

    // The machine's addresses change under a party: only what lost its address, or what a new address
    // can bring back, is made anew, and at once (the published media's reports never fall silent here).
    void aChangeOfAddressMovesWhatLostItsAddressAtOnce_data()
    {
        QTest::addColumn<QList<LocalAddress>>("after");
        QTest::addColumn<QString>("told"); // the host's ICE address: the first one from the join, this one after the change
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("signalling");
        const LocalAddress loopback{QHostAddress(QStringLiteral("127.0.0.1")), false};
        const LocalAddress first = ScriptedMediaServer().machineAddresses.first();
        const LocalAddress other{QHostAddress(QStringLiteral("198.51.100.20")), true};
        QTest::newRow("its address replaced by another") << QList<LocalAddress>{loopback, other} << QString() << true << true;
        QTest::newRow("another address beside it") << QList<LocalAddress>{loopback, first, other} << QString() << false << false;
        QTest::newRow("its address gone, none come yet") << QList<LocalAddress>{loopback} << QString() << false << true;
        QTest::newRow("the host's address replaced, the host naming the new one")
            << QList<LocalAddress>{loopback, other} << other.address.toString() << true << true;
    }

    void aChangeOfAddressMovesWhatLostItsAddressAtOnce()
    {
        QFETCH(QList<LocalAddress>, after);
        QFETCH(QString, told);
        QFETCH(bool, media);
        QFETCH(bool, signalling);
        Party party;
        const QString first = party.server.machineAddresses.first().address.toString();
        if (!told.isEmpty())
            party.client.setParameters({{JanusMeetingClient::kIceAddressParameter, first}});
        party.withOther(QStringLiteral("bob's secret name"), QStringLiteral("Bob"));
        QVERIFY(party.joined());
        QTRY_COMPARE_WITH_TIMEOUT(party.subscriptionsAskedFor(), 1, 5000);
        QCOMPARE(party.server.publishersOffered, QList<QStringList>{{first}});
        const auto count = [&party](const QString &kind) {
            return std::count_if(party.server.requests.cbegin(), party.server.requests.cend(), [&](const QJsonObject &request) {
                return request.value(QStringLiteral("janus")).toString() == kind
                       || request.value(QStringLiteral("body")).toObject().value(QStringLiteral("request")).toString() == kind;
            });
        };
        LogRecorder logs;
        party.server.changeAddresses(after);
        if (!told.isEmpty())
            party.client.setParameters({{JanusMeetingClient::kIceAddressParameter, told}});
        if (signalling)
            QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("claim")) > 0, 2000); // reopened, the session claimed back
        if (media) {
            QCOMPARE(count(QStringLiteral("unpublish")), 1);
            QTRY_VERIFY_WITH_TIMEOUT(logs.contains(QStringLiteral("LOGS ::: NetworkMeeting ::: The media flows again")), 5000);
            QCOMPARE(party.server.publishersOffered.size(), 2);
            QCOMPARE(party.server.publishersOffered.last(), QStringList{after.last().address.toString()});
            QTRY_COMPARE_WITH_TIMEOUT(party.subscriptionsAskedFor(), 2, 5000); // Bob received again
        }
        QTest::qWait(500); // nothing more follows
        QCOMPARE(count(QStringLiteral("claim")) > 0, signalling);
        QCOMPARE(count(QStringLiteral("unpublish")), media ? 1 : 0);
        QVERIFY(party.client.isJoined());
        QVERIFY(party.recorder.leftIds.isEmpty());
        QVERIFY(!party.recorder.leftReason);
    }

    // A microphone or camera change made while the text room's channel is down reaches the others
    // once the room is joined again, however the channel went.
    void aStateChangedWhileTheTextChannelIsDownIsSentOnceItIsBack_data()
    {
        QTest::addColumn<ChannelDown>("down");
        QTest::addColumn<bool>("camera"); // the camera turned off, else the microphone muted
        QTest::newRow("the media connected anew") << ChannelDown::mediaConnectedAnew << false;
        QTest::newRow("its new channel stalls past the media's return") << ChannelDown::stallsPastTheMedia << true;
        QTest::newRow("it closes in the party") << ChannelDown::closedInTheParty << false;
    }

    void aStateChangedWhileTheTextChannelIsDownIsSentOnceItIsBack()
    {
        QFETCH(ChannelDown, down);
        QFETCH(bool, camera);
        Party party(Party::WithClosingChannels{});
        party.withOther(QStringLiteral("bob's secret name"), QStringLiteral("Bob"));
        // The stalled channel is given up only after publishing is back (its old connection's clear-up).
        party.client.setTextRoomWait(3 * JanusMeetingClient::kOldConnectionClearUp);
        QVERIFY(party.joined());
        const auto change = [&party, camera] { camera ? party.client.muteLocalVideo(true) : party.client.muteLocalAudio(true); };
        LogRecorder logs;
        if (down == ChannelDown::closedInTheParty) {
            party.channel->closed = true;
            change();
        } else {
            // The change comes the moment the text room is being opened anew, its old channel gone.
            bool changed = false;
            party.server.answer = [&](const QJsonObject &request) {
                if (!changed && request.value(QStringLiteral("plugin")).toString() == QLatin1String("janus.plugin.textroom")) {
                    changed = true;
                    if (down == ChannelDown::stallsPastTheMedia)
                        party.server.textChannelsThatStall = 1;
                    change();
                }
                return party.server.defaultAnswers(request);
            };
            party.server.publisherReportSilence = JanusMeetingClient::kMediaPathSilence;
            QTRY_VERIFY_WITH_TIMEOUT(changed, 5000);
            party.server.publisherReportSilence = std::chrono::milliseconds(0);
        }
        QVERIFY(logs.contains(QStringLiteral("LOGS ::: NetworkMeeting ::: The microphone and camera state waits for the text room")));
        // Once back in the room, the state goes out on the channel in use.
        const auto sentSinceTheLastJoin = [&party, camera] {
            bool told = false;
            for (const QJsonObject &request : std::as_const(party.server.requests)) {
                const QString kind = request.value(QStringLiteral("textroom")).toString();
                if (kind == QLatin1String("join"))
                    told = false;
                const auto message = PartyDataMessage::fromJson(request.value(QStringLiteral("text")).toString().toUtf8());
                if (kind == QLatin1String("message") && message && message->kind == PartyDataMessage::Kind::state)
                    told = camera ? message->videoMuted && !message->audioMuted : message->audioMuted && !message->videoMuted;
            }
            return told;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentSinceTheLastJoin(), 10'000);
        QVERIFY(party.client.isJoined());
        QVERIFY(party.recorder.leftIds.isEmpty());
    }

    // A connection that cannot go on in the party (its pipeline, a description webrtcbin did not take,
    // a data channel that failed or closed) is set up again, whichever it is, and nobody sees a leave.
    void aConnectionThatFailsInThePartyIsSetUpAgain_data()
    {
        QTest::addColumn<WebRtcPeer::Kind>("kind");
        QTest::newRow("publishing") << WebRtcPeer::Kind::publisher;
        QTest::newRow("a subscription") << WebRtcPeer::Kind::subscriber;
        QTest::newRow("the text room's channel") << WebRtcPeer::Kind::data;
    }

    void aConnectionThatFailsInThePartyIsSetUpAgain()
    {
        QFETCH(WebRtcPeer::Kind, kind);
        Party party;
        party.withOther(QStringLiteral("bob's secret name"), QStringLiteral("Bob"));
        QVERIFY(party.joined());
        const auto peerOfKind = [&party, kind]() -> WebRtcPeer * {
            for (WebRtcPeer *peer : party.client.findChildren<WebRtcPeer *>())
                if (peer->kind() == kind)
                    return peer;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(peerOfKind(), 5000);
        // What the server is asked for again: publishing on a new connection, Bob's feed, the text room.
        const auto setUps = [&party, kind] {
            qsizetype n = 0;
            for (const QJsonObject &request : std::as_const(party.server.requests)) {
                const QJsonObject body = request.value(QStringLiteral("body")).toObject();
                if (kind == WebRtcPeer::Kind::publisher)
                    n += body.value(QStringLiteral("request")).toString() == QLatin1String("unpublish");
                else if (kind == WebRtcPeer::Kind::subscriber)
                    n += body.value(QStringLiteral("ptype")).toString() == QLatin1String("subscriber");
                else
                    n += request.value(QStringLiteral("plugin")).toString() == QLatin1String("janus.plugin.textroom");
            }
            return n;
        };
        const qsizetype before = setUps();
        LogRecorder logs;
        emit peerOfKind()->failed(QStringLiteral("broken on purpose"));
        QTRY_COMPARE_WITH_TIMEOUT(setUps(), before + 1, 5000);
        QVERIFY(!logs.lines().filter(QStringLiteral("broken on purpose")).isEmpty());
        QTest::qWait(200);
        QCOMPARE(setUps(), before + 1); // once: the new connection is not the one that failed
        QVERIFY(party.client.isJoined());
        QVERIFY(party.recorder.leftIds.isEmpty());
        QVERIFY(!party.recorder.leftReason);
    }

    void aSubscriptionThatNeverComesUpIsSetUpAgainUntilItDoes()
    {
        Party party;
        party.withOther(QStringLiteral("bob's secret name"), QStringLiteral("Bob"));
        // Bob's media never arrives: no word from the server, no picture.
        party.server.subscriberReportSilence = std::chrono::milliseconds(0);
        party.server.subscriberPicturesFlow = false;
        const auto subscriptions = [&party] { return party.subscriptionsAskedFor(); };
        LogRecorder logs;
        QVERIFY(party.joined());
        QTRY_COMPARE_WITH_TIMEOUT(subscriptions(), 1, 5000);
        // Past the deadline the subscription goes, and comes again after its back-off.
        const qint64 deadline = JanusMeetingClient::kSubscriptionDeadline.count();
        QTRY_COMPARE_WITH_TIMEOUT(subscriptions(), 2, int(deadline) + 4000);
        const QStringList lines = logs.lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("no picture for")) && line.endsWith(QStringLiteral("receiving them again in 1000 ms"));
        }));
        // Once its media flows it is left alone; the others saw nobody leave.
        party.server.subscriberReportSilence = std::chrono::milliseconds(100);
        party.server.subscriberPicturesFlow = true;
        QTest::qWait(int(deadline) + 2000);
        QCOMPARE(subscriptions(), 2);
        QVERIFY(party.recorder.leftIds.isEmpty());
        QVERIFY(party.client.isJoined());
    }

    // The server's reports go on, but the pictures stop: the tile would stay frozen.
    void aSubscriptionWhosePicturesStopIsSetUpAgain()
    {
        Party party;
        party.withOther(QStringLiteral("bob's secret name"), QStringLiteral("Bob"));
        const auto subscriptions = [&party] { return party.subscriptionsAskedFor(); };
        QVERIFY(party.joined());
        QTRY_COMPARE_WITH_TIMEOUT(subscriptions(), 1, 5000);
        QTest::qWait(1000);
        party.server.subscriberPicturesFlow = false;
        QTRY_COMPARE_WITH_TIMEOUT(subscriptions(), 2, int(JanusMeetingClient::kSubscriptionDeadline.count()) + 4000);
        QVERIFY(party.recorder.leftIds.isEmpty());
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
