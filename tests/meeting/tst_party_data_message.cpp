#include "meeting/party_data_message.h"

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
};

QTEST_GUILESS_MAIN(TestPartyDataMessage)
#include "tst_party_data_message.moc"
