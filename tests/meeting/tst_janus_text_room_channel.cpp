// The text room's requests over one channel, against a channel made in the test: what goes out, and
// that every request asking for a reply gets exactly one, whatever the room does.

#include "meeting/janus/janus_text_room_channel.h"

#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using wp::test::LogRecorder;

namespace {

/// The channel's far end: keeps what was sent; takes nothing while `closed`.
struct FakeChannel {
    QList<QJsonObject> sent;
    bool closed = false;

    JanusTextRoomChannel::Send send()
    {
        return [this](const QString &text) {
            if (closed)
                return false;
            sent.append(QJsonDocument::fromJson(text.toUtf8()).object());
            return true;
        };
    }
};

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

/// Every reply one request got.
struct Replies {
    QList<QJsonObject> got;
    JanusTextRoomChannel::Reply reply()
    {
        return [this](const QJsonObject &reply) { got.append(reply); };
    }
};

} // namespace

class TestJanusTextRoomChannel : public QObject
{
    Q_OBJECT

private slots:
    void everyRequestNamesTheRoomAndATransactionOfItsOwn()
    {
        FakeChannel far;
        JanusTextRoomChannel channel(QStringLiteral("party"), far.send());
        Replies replies;
        QVERIFY(channel.request(QStringLiteral("join"), {{QStringLiteral("username"), QStringLiteral("ana")}}, replies.reply()));
        QVERIFY(channel.message(QStringLiteral("hello"), {{QStringLiteral("to"), QStringLiteral("bob")}}));
        QVERIFY(channel.message(QStringLiteral("chat"), {}, replies.reply()));
        QCOMPARE(far.sent.size(), 3);
        QSet<QString> transactions;
        for (const QJsonObject &request : std::as_const(far.sent)) {
            QCOMPARE(request.value(QStringLiteral("room")).toString(), QStringLiteral("party"));
            transactions.insert(request.value(QStringLiteral("transaction")).toString());
        }
        QCOMPARE(transactions.size(), 3);
        QVERIFY(!transactions.contains(QString()));
        QCOMPARE(far.sent.at(0).value(QStringLiteral("textroom")).toString(), QStringLiteral("join"));
        QCOMPARE(far.sent.at(0).value(QStringLiteral("username")).toString(), QStringLiteral("ana"));
        // A message asks the room for an acknowledgement only when a reply waits for it.
        QCOMPARE(far.sent.at(1).value(QStringLiteral("textroom")).toString(), QStringLiteral("message"));
        QCOMPARE(far.sent.at(1).value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
        QCOMPARE(far.sent.at(1).value(QStringLiteral("to")).toString(), QStringLiteral("bob"));
        QCOMPARE(far.sent.at(1).value(QStringLiteral("ack")), QJsonValue(false));
        QCOMPARE(far.sent.at(2).value(QStringLiteral("ack")), QJsonValue(true));
        QCOMPARE(channel.pendingReplies(), 2);
    }

    void theRoomsReplyGoesToItsRequestOnceAndTheRestAreEvents()
    {
        FakeChannel far;
        JanusTextRoomChannel channel(QStringLiteral("party"), far.send());
        QSignalSpy events(&channel, &JanusTextRoomChannel::event);
        Replies first, second;
        channel.message(QStringLiteral("one"), {}, first.reply());
        channel.message(QStringLiteral("two"), {}, second.reply());
        const QString secondTransaction = far.sent.at(1).value(QStringLiteral("transaction")).toString();
        const QJsonObject success{{QStringLiteral("textroom"), QStringLiteral("success")},
                                  {QStringLiteral("transaction"), secondTransaction}};
        channel.receive(json(success));
        QCOMPARE(second.got, QList<QJsonObject>{success});
        QVERIFY(first.got.isEmpty());
        QVERIFY(events.isEmpty());
        QVERIFY(JanusTextRoomChannel::isSuccess(second.got.first()));
        // The same answer again, or one for no request of this channel, is the room speaking.
        channel.receive(json(success));
        channel.receive(json({{QStringLiteral("textroom"), QStringLiteral("message")}, {QStringLiteral("text"), QStringLiteral("hi")}}));
        QCOMPARE(second.got.size(), 1);
        QCOMPARE(events.size(), 2);
        QCOMPARE(channel.pendingReplies(), 1);
    }

    // Whatever keeps the room's answer away, the request is answered here, once, and never inside the
    // call that made it.
    void aRequestTheRoomDoesNotAnswerIsAnsweredHereOnce_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("no answer in time") << "timeout";
        QTest::newRow("the channel takes nothing") << "closed";
        QTest::newRow("the channel is given up") << "given up";
    }

    void aRequestTheRoomDoesNotAnswerIsAnsweredHereOnce()
    {
        QFETCH(QString, cause);
        FakeChannel far;
        far.closed = cause == QLatin1String("closed");
        JanusTextRoomChannel channel(QStringLiteral("party"), far.send());
        channel.setReplyTimeout(std::chrono::milliseconds(50));
        Replies replies;
        const bool taken = channel.message(QStringLiteral("chat"), {}, replies.reply());
        QCOMPARE(taken, !far.closed);
        QVERIFY(replies.got.isEmpty());
        if (cause == QLatin1String("given up"))
            channel.giveUp(QStringLiteral("opened anew"));
        QTRY_COMPARE_WITH_TIMEOUT(replies.got.size(), 1, 2000);
        QVERIFY(JanusTextRoomChannel::isMadeHere(replies.got.first()));
        QVERIFY(!JanusTextRoomChannel::isSuccess(replies.got.first()));
        // Past its time-out, and with the room's answer coming after all, nothing more.
        if (!far.sent.isEmpty())
            channel.receive(json({{QStringLiteral("textroom"), QStringLiteral("success")},
                                  {QStringLiteral("transaction"), far.sent.first().value(QStringLiteral("transaction"))}}));
        QTest::qWait(100);
        QCOMPARE(replies.got.size(), 1);
        QCOMPARE(channel.pendingReplies(), 0);
    }

    void theRoomsOwnRefusalIsNotTakenForOneMadeHere()
    {
        QVERIFY(!JanusTextRoomChannel::isMadeHere({{QStringLiteral("textroom"), QStringLiteral("error")},
                                                   {QStringLiteral("error_code"), 417},
                                                   {QStringLiteral("error"), QStringLiteral("No such room")}}));
        QVERIFY(!JanusTextRoomChannel::isMadeHere({{QStringLiteral("textroom"), QStringLiteral("error")}}));
    }

    void aChannelThatWentAnswersNothingMore()
    {
        FakeChannel far;
        Replies replies;
        {
            JanusTextRoomChannel channel(QStringLiteral("party"), far.send());
            channel.setReplyTimeout(std::chrono::milliseconds(20));
            channel.message(QStringLiteral("chat"), {}, replies.reply());
        }
        QTest::qWait(100);
        QVERIFY(replies.got.isEmpty());
    }

    void unreadableTextIsDroppedAndSaidSoInAFewLines()
    {
        LogRecorder log;
        FakeChannel far;
        JanusTextRoomChannel channel(QStringLiteral("party"), far.send());
        QSignalSpy events(&channel, &JanusTextRoomChannel::event);
        for (int i = 0; i < 1000; ++i)
            channel.receive(i % 2 ? QStringLiteral("not json") : QStringLiteral("[\"an array\"]"));
        QVERIFY(events.isEmpty());
        const qsizetype lines = log.lines().filter(QStringLiteral("Unreadable text from the text room was dropped")).size();
        QVERIFY2(lines >= 1 && lines <= 4, qPrintable(QString::number(lines)));
    }
};

QTEST_MAIN(TestJanusTextRoomChannel)
#include "tst_janus_text_room_channel.moc"
