#include "meeting/party_data_message.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace wp;

class TestPartyDataMessage : public QObject
{
    Q_OBJECT

private slots:
    void eachKindReadsBackAsWritten()
    {
        PartyDataMessage text;
        text.id = QStringLiteral("m-1");
        text.text = QStringLiteral("Hé \"quoted\" \n <b>not markup</b>");
        PartyDataMessage gif;
        gif.kind = PartyDataMessage::Kind::attachment;
        gif.id = QStringLiteral("m-2");
        gif.fileId = QStringLiteral("abc_96x96");
        gif.fileUrl = QStringLiteral("https://media.example/abc.gif");
        PartyDataMessage reaction;
        reaction.kind = PartyDataMessage::Kind::reaction;
        reaction.reaction = QStringLiteral("Reaction3");
        PartyDataMessage state;
        state.kind = PartyDataMessage::Kind::state;
        state.audioMuted = true;
        PartyDataMessage probe;
        probe.kind = PartyDataMessage::Kind::probe;
        for (const PartyDataMessage &sent : {text, gif, reaction, state, probe}) {
            const auto read = PartyDataMessage::fromJson(sent.toJson());
            QVERIFY(read);
            QCOMPARE(read->kind, sent.kind);
            QCOMPARE(read->toJson(), sent.toJson());
        }
    }

    void aZeroWidthNoBreakSpaceSurvivesTheTrip()
    {
        // JSON readers drop U+FEFF; it travels as U+2060, which means the same.
        PartyDataMessage text;
        text.id = QStringLiteral("m-5");
        text.text = QString(QChar(0xFEFF)) + QStringLiteral("hi");
        const auto read = PartyDataMessage::fromJson(text.toJson());
        QVERIFY(read);
        QCOMPARE(read->text, QString(QChar(0x2060)) + QStringLiteral("hi"));
    }

    void whatFitsIsWhatTheOthersAccept()
    {
        // Within every field limit, control characters still encode six bytes each: too long to travel.
        PartyDataMessage gif;
        gif.kind = PartyDataMessage::Kind::attachment;
        gif.id = QStringLiteral("m-3");
        gif.fileId = QString(PartyDataMessage::kMaxFieldLength, QChar(1));
        gif.fileName = QString(PartyDataMessage::kMaxFieldLength, QChar(1));
        gif.fileUrl = QString(PartyDataMessage::kMaxFieldLength, QChar(1));
        QVERIFY(!gif.fits());
        QVERIFY(!PartyDataMessage::fromJson(gif.toJson()));
        // The longest ordinary text fits and arrives.
        PartyDataMessage text;
        text.id = QStringLiteral("m-4");
        text.text = QString(PartyDataMessage::kMaxTextLength, QChar(0x4E2D)); // three bytes each in UTF-8
        QVERIFY(text.fits());
        QVERIFY(PartyDataMessage::fromJson(text.toJson()));
    }

    void whatAPeerMustNotSendIsRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray longText = QByteArray(PartyDataMessage::kMaxTextLength + 1, 'x');
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("an array") << QByteArray("[{\"kind\":\"text\"}]");
        QTest::newRow("unknown kind") << QByteArray("{\"kind\":\"script\",\"text\":\"x\"}");
        QTest::newRow("text without id") << QByteArray("{\"kind\":\"text\",\"text\":\"hi\"}");
        QTest::newRow("empty text") << QByteArray("{\"kind\":\"text\",\"id\":\"a\",\"text\":\"\"}");
        QTest::newRow("text as a number") << QByteArray("{\"kind\":\"text\",\"id\":\"a\",\"text\":5}");
        QTest::newRow("text too long") << QByteArray("{\"kind\":\"text\",\"id\":\"a\",\"text\":\"" + longText + "\"}");
        QTest::newRow("id too long") << QByteArray("{\"kind\":\"text\",\"text\":\"a\",\"id\":\"" + QByteArray(65, 'i') + "\"}");
        QTest::newRow("attachment without file") << QByteArray("{\"kind\":\"attachment\",\"id\":\"a\",\"text\":\"\"}");
        QTest::newRow("reaction as object") << QByteArray("{\"kind\":\"reaction\",\"reaction\":{\"a\":1}}");
        QTest::newRow("state as text") << QByteArray("{\"kind\":\"state\",\"audioMuted\":\"true\",\"videoMuted\":false}");
        QTest::newRow("too large") << QByteArray("{\"kind\":\"text\",\"id\":\"a\",\"text\":\"a\",\"pad\":\""
                                                 + QByteArray(PartyDataMessage::kMaxEncodedBytes, 'p') + "\"}");
    }

    void whatAPeerMustNotSendIsRefusedWhole()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!PartyDataMessage::fromJson(json));
    }

    void eachPlaybackKindReadsBackAsWritten()
    {
        PartyPlaybackMessage clockProbe;
        clockProbe.kind = PartyPlaybackMessage::Kind::clockProbe;
        clockProbe.probeSentAtMs = 123'456;
        for (const PartyPlaybackMessage &sent : {playbackMessage(), clockProbe, clockAnswerMessage()}) {
            const auto read = PartyPlaybackMessage::fromJson(sent.toJson());
            QVERIFY(read);
            QCOMPARE(read->kind, sent.kind);
            QCOMPARE(read->toJson(), sent.toJson());
            // Each reader knows only its own kinds: the chat side never mistakes one for a chat message.
            QVERIFY(!PartyDataMessage::fromJson(sent.toJson()));
        }
        PartyDataMessage chat;
        chat.id = QStringLiteral("m-1");
        chat.text = QStringLiteral("hi");
        QVERIFY(!PartyPlaybackMessage::fromJson(chat.toJson()));
    }

    void playbackNumbersArriveExactly_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("at");
        QTest::newRow("start of programme, slowest") << qint64(0) << PartyPlaybackMessage::kMinRate << qint64(0);
        QTest::newRow("odd rate") << qint64(5'400'123) << 1.1 << qint64(1'717'171'717'171);
        QTest::newRow("a week, fastest, largest clock")
            << PartyPlaybackMessage::kMaxPositionMs << PartyPlaybackMessage::kMaxRate << PartyPlaybackMessage::kMaxWholeNumber;
    }

    void playbackNumbersArriveExactly()
    {
        QFETCH(qint64, position);
        QFETCH(double, rate);
        QFETCH(qint64, at);
        PartyPlaybackMessage sent = playbackMessage();
        sent.positionMs = position;
        sent.rate = rate;
        sent.atMs = at;
        sent.sequence = at;
        const auto read = PartyPlaybackMessage::fromJson(sent.toJson());
        QVERIFY(read);
        QCOMPARE(read->programmeId, sent.programmeId);
        QCOMPARE(read->positionMs, position);
        QCOMPARE(read->rate, rate);
        QCOMPARE(read->atMs, at);
        QCOMPARE(read->sequence, at);
        QCOMPARE(read->isPlaying, true);
        QCOMPARE(read->participantKey, sent.participantKey);
    }

    void aMalformedPlaybackMessageIsRefusedWhole_data()
    {
        // Each row changes one field of a message that is accepted as it is (the first rows).
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        const QByteArray playback = playbackMessage().toJson();
        const QByteArray answer = clockAnswerMessage().toJson();
        QTest::newRow("playback as built") << playback << true;
        QTest::newRow("clock answer as built") << answer << true;
        QTest::newRow("playback at the slowest rate") << with(playback, "rate", "0.25") << true;
        QTest::newRow("playback position written as 1e3") << with(playback, "positionMs", "1e3") << true;
        QTest::newRow("playback with no fields") << QByteArray("{\"kind\":\"playback\"}") << false;
        QTest::newRow("playback without programme") << without(playback, "programmeId") << false;
        QTest::newRow("playback with empty programme") << with(playback, "programmeId", "\"\"") << false;
        QTest::newRow("playback programme too long")
            << with(playback, "programmeId", '"' + QByteArray(PartyPlaybackMessage::kMaxProgrammeIdLength + 1, 'p') + '"')
            << false;
        QTest::newRow("playback position as text") << with(playback, "positionMs", "\"1000\"") << false;
        QTest::newRow("playback position negative") << with(playback, "positionMs", "-1") << false;
        QTest::newRow("playback position fractional") << with(playback, "positionMs", "1000.5") << false;
        QTest::newRow("playback position beyond a week")
            << with(playback, "positionMs", QByteArray::number(PartyPlaybackMessage::kMaxPositionMs + 1)) << false;
        QTest::newRow("playback position overflowing") << with(playback, "positionMs", "1e400") << false;
        QTest::newRow("playback playing as number") << with(playback, "playing", "1") << false;
        QTest::newRow("playback without rate") << without(playback, "rate") << false;
        QTest::newRow("playback rate zero") << with(playback, "rate", "0") << false;
        QTest::newRow("playback rate negative") << with(playback, "rate", "-1") << false;
        QTest::newRow("playback rate too fast") << with(playback, "rate", "4.01") << false;
        QTest::newRow("playback rate as text") << with(playback, "rate", "\"1\"") << false;
        QTest::newRow("playback rate null") << with(playback, "rate", "null") << false;
        QTest::newRow("playback moment negative") << with(playback, "atMs", "-5") << false;
        QTest::newRow("playback moment beyond exact numbers") << with(playback, "atMs", "9007199254740993") << false;
        QTest::newRow("playback without participant") << without(playback, "participant") << false;
        QTest::newRow("playback participant too long") << with(playback, "participant", '"' + QByteArray(65, 'k') + '"') << false;
        QTest::newRow("playback sequence as Boolean") << with(playback, "sequence", "true") << false;
        QTest::newRow("clock probe without moment") << QByteArray("{\"kind\":\"clockProbe\"}") << false;
        QTest::newRow("clock probe moment as text") << QByteArray("{\"kind\":\"clockProbe\",\"probeSentAtMs\":\"5\"}") << false;
        QTest::newRow("clock answer without asker") << without(answer, "participant") << false;
        QTest::newRow("clock answer without arrival") << without(answer, "probeReceivedAtMs") << false;
        QTest::newRow("clock answer sent before it arrived") << with(answer, "answerSentAtMs", "1") << false;
        QTest::newRow("clock answer moment fractional") << with(answer, "probeSentAtMs", "0.25") << false;
        QTest::newRow("unknown kind") << QByteArray("{\"kind\":\"seek\",\"positionMs\":5}") << false;
        QTest::newRow("an array") << QByteArray("[") + playback + "]" << false;
        QTest::newRow("too large") << with(playback, "pad", '"' + QByteArray(PartyPlaybackMessage::kMaxEncodedBytes, 'p') + '"')
                                   << false;
    }

    void aMalformedPlaybackMessageIsRefusedWhole()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QCOMPARE(PartyPlaybackMessage::fromJson(json).has_value(), accepted);
    }

private:
    static PartyPlaybackMessage playbackMessage()
    {
        PartyPlaybackMessage message;
        message.kind = PartyPlaybackMessage::Kind::playback;
        message.programmeId = QStringLiteral("https://video.example/match-17");
        message.positionMs = 754'320;
        message.isPlaying = true;
        message.rate = 1.0;
        message.atMs = 88'000'123;
        message.participantKey = QStringLiteral("user-ana");
        message.sequence = 4;
        return message;
    }

    static PartyPlaybackMessage clockAnswerMessage()
    {
        PartyPlaybackMessage message;
        message.kind = PartyPlaybackMessage::Kind::clockAnswer;
        message.participantKey = QStringLiteral("user-ben");
        message.probeSentAtMs = 1'000;
        message.probeReceivedAtMs = 5'000'020;
        message.answerSentAtMs = 5'000'021;
        return message;
    }

    // The compact JSON object `json` with `key` set to the raw JSON `value` (appended last).
    static QByteArray with(const QByteArray &json, const char *key, const QByteArray &value)
    {
        const QByteArray stripped = without(json, key);
        return stripped.left(stripped.size() - 1) + ",\"" + key + "\":" + value + '}';
    }

    static QByteArray without(const QByteArray &json, const char *key)
    {
        QJsonObject object = QJsonDocument::fromJson(json).object();
        object.remove(QLatin1String(key));
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    void aHandedOverHistoryReadsBackAsWrittenAndInPiecesThatTravel()
    {
        QList<PartyHistoryHandoff::Entry> entries;
        for (int i = 0; i < 50; ++i) {
            PartyHistoryHandoff::Entry entry{QStringLiteral("p%1").arg(i % 3), QStringLiteral("Name %1").arg(i % 3),
                                             QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i * 1000, Qt::UTC), {}};
            entry.message.id = QStringLiteral("m%1").arg(i);
            entry.message.text = QString(3000, QChar(u'a' + i % 26)); // long: the history takes several pieces
            if (i == 7) {
                entry.message.kind = PartyDataMessage::Kind::attachment;
                entry.message.fileId = QStringLiteral("gif_200x100");
                entry.message.fileName = QStringLiteral("gif");
                entry.message.fileSize = QStringLiteral("1234");
                entry.message.fileUrl = QStringLiteral("https://example.invalid/g.gif");
            }
            entries.append(entry);
        }
        const QList<PartyHistoryHandoff> pieces = PartyHistoryHandoff::inPieces(entries);
        QVERIFY(pieces.size() > 1);
        QList<PartyHistoryHandoff::Entry> read;
        for (const PartyHistoryHandoff &piece : pieces) {
            QVERIFY(piece.toJson().size() <= PartyDataMessage::kMaxEncodedBytes);
            const auto back = PartyHistoryHandoff::fromJson(piece.toJson());
            QVERIFY(back);
            read += back->entries;
        }
        QCOMPARE(read, entries); // all of it, in order
        // Neither reader takes the other's messages.
        QVERIFY(!PartyPlaybackMessage::fromJson(pieces.first().toJson()));
        QVERIFY(!PartyHistoryHandoff::fromJson(entries.first().message.toJson()));
    }

    void aMalformedHandoffIsRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray good = R"({"from":"p","name":"N","date":"2027-01-05T00:00:00.000Z","message":{"kind":"text","id":"m","text":"hi"}})";
        QTest::newRow("good") << QByteArray(R"({"kind":"handoff","entries":[)" + good + "]}");
        QTest::newRow("not a handoff") << QByteArray(R"({"kind":"text","entries":[)" + good + "]}");
        QTest::newRow("no entries") << QByteArray(R"({"kind":"handoff"})");
        QTest::newRow("a reaction handed over") << QByteArray(R"({"kind":"handoff","entries":[{"from":"p","name":"N","date":"2027-01-05T00:00:00.000Z","message":{"kind":"reaction","reaction":"1"}}]})");
        QTest::newRow("no sender") << QByteArray(R"({"kind":"handoff","entries":[{"name":"N","date":"2027-01-05T00:00:00.000Z","message":{"kind":"text","id":"m","text":"hi"}}]})");
        QTest::newRow("no date") << QByteArray(R"({"kind":"handoff","entries":[{"from":"p","name":"N","date":"yesterday","message":{"kind":"text","id":"m","text":"hi"}}]})");
        QTest::newRow("an entry that is no object") << QByteArray(R"({"kind":"handoff","entries":[3]})");
        QByteArray many = R"({"kind":"handoff","entries":[)";
        for (int i = 0; i <= PartyHistoryHandoff::kMaxEntries; ++i)
            many += (i ? "," : "") + good;
        QTest::newRow("too many entries") << many + "]}";
    }

    void aMalformedHandoffIsRefusedWhole()
    {
        QFETCH(QByteArray, json);
        QCOMPARE(PartyHistoryHandoff::fromJson(json).has_value(), QByteArray(QTest::currentDataTag()) == "good");
    }
};

QTEST_GUILESS_MAIN(TestPartyDataMessage)
#include "tst_party_data_message.moc"
