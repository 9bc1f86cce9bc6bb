#include "chat/chat_rows.h"
#include "platform/text_utilities.h"
#include "chat/watch_party_chat_message.h"

#include <QtTest>

using namespace wp;

Q_DECLARE_METATYPE(wp::CVChatMessage)

namespace {

CVChatUser user(const char *id, const char *name)
{
    CVChatUser u;
    if (id)
        u.userId = QString::fromUtf8(id);
    if (name)
        u.name = QString::fromUtf8(name);
    return u;
}

CVChatMessage systemRecord(std::optional<QList<CVChatUser>> added, std::optional<QList<CVChatUser>> removed)
{
    CVChatMessage m;
    m.id = QStringLiteral("sys-1");
    m.isSystemMessage = true;
    m.messageText = QStringLiteral("raw system text");
    m.ownerFullName = QStringLiteral("Service");
    m.addedUsers = std::move(added);
    m.removedUsers = std::move(removed);
    return m;
}

CVChatMessage gifRecord(std::optional<QList<CVChatMessageAttachment>> attachments)
{
    CVChatMessage m;
    m.id = QStringLiteral("gif-1");
    m.isAttachmentMessage = true;
    m.messageText = QStringLiteral("look");
    m.ownerFullName = QStringLiteral("Ana Lee");
    m.attachments = std::move(attachments);
    return m;
}

CVChatMessageAttachment attachment(const QString &fileId, const QString &url)
{
    CVChatMessageAttachment a;
    a.fileId = fileId;
    a.documentUrl = url;
    return a;
}

} // namespace

class TestChatEntries : public QObject
{
    Q_OBJECT

private slots:
    void entryFromRecord_data()
    {
        QTest::addColumn<CVChatMessage>("record");
        QTest::addColumn<QString>("messageText");
        QTest::addColumn<QString>("userDisplayName");
        QTest::addColumn<QString>("addedOrRemovedUserID");
        QTest::addColumn<bool>("isUserLeftPartyMessage");
        QTest::addColumn<QString>("attachmentFileId"); // "-" when absent

        CVChatMessage text;
        text.id = QStringLiteral("t1");
        text.messageText = QStringLiteral("hi");
        text.ownerFullName = QStringLiteral("Ana Lee");
        QTest::newRow("text") << text << "hi" << "Ana Lee" << "" << false << "-";
        text.ownerFullName.reset();
        QTest::newRow("text without owner name") << text << "hi" << "" << "" << false << "-";

        QTest::newRow("joined names the first added user")
            << systemRecord(QList{user("u1", "Bo"), user("u2", "Cy")}, std::nullopt) << "" << "Bo" << "u1" << false << "-";
        QTest::newRow("added and removed is a joined entry")
            << systemRecord(QList{user("u3", "Di")}, QList{user("u4", "Ed")}) << "" << "Di" << "u3" << false << "-";
        QTest::newRow("removed only is a left entry")
            << systemRecord(std::nullopt, QList{user("u5", "Flo")}) << "" << "Flo" << "u5" << true << "-";
        QTest::newRow("no users at all is an empty left entry")
            << systemRecord(std::nullopt, std::nullopt) << "" << "" << "" << true << "-";
        QTest::newRow("empty added list counts as none")
            << systemRecord(QList<CVChatUser>{}, QList{user("u6", "Gus")}) << "" << "Gus" << "u6" << true << "-";
        QTest::newRow("user without id or name")
            << systemRecord(QList{user(nullptr, nullptr)}, std::nullopt) << "" << "" << "" << false << "-";

        QTest::newRow("first attachment is kept")
            << gifRecord(QList{attachment("a1_10x10", "https://h/a1"), attachment("a2", "https://h/a2")}) << "look"
            << "Ana Lee" << "" << false << "a1_10x10";
        QTest::newRow("empty attachment list") << gifRecord(QList<CVChatMessageAttachment>{}) << "look" << "Ana Lee"
                                               << "" << false << "-";
    }

    void entryFromRecord()
    {
        QFETCH(CVChatMessage, record);
        const WatchPartyChatMessage entry(record);
        QCOMPARE(entry.id, record.id);
        QCOMPARE(entry.message.id, record.id);
        QCOMPARE(entry.isSystemMessage, record.isSystemMessage);
        QCOMPARE(entry.isAttachmentMessage, record.isAttachmentMessage);
        QTEST(entry.messageText, "messageText");
        QTEST(entry.userDisplayName, "userDisplayName");
        QTEST(entry.addedOrRemovedUserID, "addedOrRemovedUserID");
        QTEST(entry.isUserLeftPartyMessage, "isUserLeftPartyMessage");
        QFETCH(QString, attachmentFileId);
        QCOMPARE(entry.attachment ? entry.attachment->fileId : QStringLiteral("-"), attachmentFileId);
        QVERIFY(entry.showOwnerData);
        QVERIFY(!entry.isIncomingMessage);
    }

    void entriesAreIdentifiedByIdAlone()
    {
        CVChatMessage a;
        a.id = QStringLiteral("same");
        a.messageText = QStringLiteral("one");
        CVChatMessage b = a;
        b.messageText = QStringLiteral("two");
        WatchPartyChatMessage left(a), right(b);
        right.setIncomingOutgoing(true);
        QCOMPARE(left, right);
        b.id = QStringLiteral("other");
        QVERIFY(!(WatchPartyChatMessage(a) == WatchPartyChatMessage(b)));
    }

    void rowChoice_data()
    {
        QTest::addColumn<CVChatMessage>("record");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("isCurrentUser");
        QTest::addColumn<QString>("fileID");
        QTest::addColumn<QString>("imageUrl"); // "-" when absent

        const QList<CVChatUser> earlierMe{user("me-old", "Me")};
        QTest::newRow("system row about an earlier id of mine")
            << systemRecord(earlierMe, std::nullopt) << "system" << true << "" << "-";
        QTest::newRow("system row about someone else")
            << systemRecord(QList{user("other", "Bo")}, std::nullopt) << "system" << false << "" << "-";
        QTest::newRow("gif row from the attachment")
            << gifRecord(QList{attachment("77_220x165", "https://media.example/77.gif")}) << "gif" << false
            << "77_220x165" << "https://media.example/77.gif";
        QTest::newRow("gif row without attachment uses the id") << gifRecord(std::nullopt) << "gif" << false << "gif-1" << "-";
        QTest::newRow("gif row with an unusable address")
            << gifRecord(QList{attachment("78", "ht tp://bad")}) << "gif" << false << "78" << "-";
        CVChatMessage text;
        text.id = QStringLiteral("t");
        QTest::newRow("text row") << text << "text" << false << "" << "-";
    }

    void rowChoice()
    {
        QFETCH(CVChatMessage, record);
        const QStringList myIds{QStringLiteral("me-old"), QStringLiteral("me-now")};
        const ChatRow row = chatRow(WatchPartyChatMessage(record), myIds);
        QFETCH(QString, kind);
        if (kind == QLatin1String("system")) {
            QVERIFY(std::holds_alternative<MetaMessageRow>(row));
            QTEST(std::get<MetaMessageRow>(row).isCurrentUser, "isCurrentUser");
        } else if (kind == QLatin1String("gif")) {
            QVERIFY(std::holds_alternative<GifChatMessageRow>(row));
            const auto &gif = std::get<GifChatMessageRow>(row);
            QTEST(gif.fileID, "fileID");
            QTEST(gif.imageUrl ? gif.imageUrl->toString() : QStringLiteral("-"), "imageUrl");
            QCOMPARE(gif.message, QStringLiteral("look"));
        } else {
            QVERIFY(std::holds_alternative<TextMessageRow>(row));
        }
    }

    void systemRowTexts_data()
    {
        QTest::addColumn<QString>("youLabel");
        QTest::addColumn<bool>("isCurrentUser");
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("text");
        QTest::newRow("I joined") << "Moi" << true << false << "Moi have joined";
        QTest::newRow("I left") << "Moi" << true << true << "Moi have left";
        QTest::newRow("Bo joined") << "Moi" << false << false << "Bo has joined";
        QTest::newRow("Bo left") << "Moi" << false << true << "Bo has left";
        // The configured default is empty.
        QTest::newRow("I joined, no label") << "" << true << false << "You have joined";
        QTest::newRow("I left, no label") << "" << true << true << "You have left";
        QTest::newRow("Bo joined, no label") << "" << false << false << "Bo has joined";
    }

    void systemRowTexts()
    {
        QFETCH(QString, youLabel);
        QFETCH(bool, isCurrentUser);
        QFETCH(bool, left);
        ChatTexts strings;
        strings.youLabel = youLabel;
        strings.youJoinPartyLabel = QStringLiteral("have joined");
        strings.userJoinPartyLabel = QStringLiteral("has joined");
        strings.youLeftPartyLabel = QStringLiteral("have left");
        strings.userLeftPartyLabel = QStringLiteral("has left");
        const MetaMessageRow row{isCurrentUser, QStringLiteral("Bo"), left};
        QTEST(row.text(strings), "text");
    }

    void formattedMessage_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("own message reads You") << false << "Ana Lee" << "hi" << "You: hi";
        QTest::newRow("incoming carries the sender") << true << "Ana Lee" << "hi" << "Ana Lee: hi";
        QTest::newRow("incoming without a name") << true << "" << "hi" << ": hi";
        QTest::newRow("empty caption") << false << "Ana" << "" << "You: ";
    }

    void formattedMessage()
    {
        QFETCH(bool, incoming);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTEST(TextMessageRow({incoming, name, message}).getFormattedMessage(), "formatted");
        QTEST(GifChatMessageRow(incoming, name, message, QStringLiteral("x"), std::nullopt).getFormattedMessage(),
              "formatted");
    }

    void gifDimensions_data()
    {
        QTest::addColumn<QString>("fileID");
        QTest::addColumn<QSizeF>("dimensions");
        QTest::newRow("width and height") << "1001_200x150" << QSizeF(220, 170);
        QTest::newRow("width not a number") << "1001_abcx150" << QSizeF(240, 170);
        QTest::newRow("no x in the last piece") << "1001_200" << QSizeF(240, 240);
        QTest::newRow("empty dims list") << "1001_" << QSizeF(240, 240);
        QTest::newRow("empty identifier") << "" << QSizeF(240, 240);
        QTest::newRow("last piece decides") << "a_1x1_10x20" << QSizeF(30, 40);
        QTest::newRow("three sides") << "1001_1x2x3" << QSizeF(240, 240);
        QTest::newRow("negative side") << "1001_-5x10" << QSizeF(240, 30);
        QTest::newRow("zero") << "1001_0x0" << QSizeF(20, 20);
        QTest::newRow("largest kept as is") << "1001_480x100" << QSizeF(500, 120);
        QTest::newRow("large scaled keeping shape") << "1001_4000x2000" << QSizeF(500, 260);
        QTest::newRow("overflowing number") << "1001_99999999999999999999x100" << QSizeF(500, 20);
    }

    void gifDimensions()
    {
        QFETCH(QString, fileID);
        QTEST(wp::gifDimensions(fileID), "dimensions");
        QTEST(GifChatMessageRow(true, {}, {}, fileID, std::nullopt).dimensions, "dimensions");
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "ab cd" << "AC";
        QTest::newRow("one word") << "abc" << "AB";
        QTest::newRow("one letter") << "a" << "A";
        QTest::newRow("no letters") << " !! ?? " << "DP";
        QTest::newRow("empty") << "" << "DP";
        QTest::newRow("second word wins over the first's second letter") << "pq r st" << "PR";
        QTest::newRow("digits count") << "7 up" << "7U";
        QTest::newRow("line breaks and tabs split") << "  ana\n\tlee " << "AL";
        QTest::newRow("punctuation skipped inside a word") << "-a-n-a-" << "AN";
        QTest::newRow("word without letters is passed over") << "a ... b" << "AB";
        QTest::newRow("other scripts") << "élodie" << "ÉL";
    }

    void initials()
    {
        QFETCH(QString, name);
        QTEST(wp::initials(name), "initials");
    }

    void firstName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::newRow("trimmed first word") << "  Ana  Lee " << "Ana";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("leading line break") << "\n Bo Cy" << "Bo";
    }

    void firstName()
    {
        QFETCH(QString, name);
        QTEST(wp::firstName(name), "first");
    }

    void initialsBackgroundColor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::newRow("A group") << "ana" << 0.785 << 0.023 << 0.3058;
        QTest::newRow("Y group") << "yo" << 0.785 << 0.023 << 0.3058;
        QTest::newRow("B group") << "Zed" << 0.36078 << 0.0 << 0.3686;
        QTest::newRow("C group") << "uma" << 0.69 << 0.345 << 0.196;
        QTest::newRow("D group") << "Viv" << 0.1686 << 0.2352 << 0.0862;
        QTest::newRow("E group") << "wes" << 0.5372 << 0.3254 << 0.4156;
        QTest::newRow("F group") << "xia" << 0.047 << 0.2392 << 0.2509;
        QTest::newRow("digit") << "7 up" << 0.785 << 0.023 << 0.3058;
        QTest::newRow("letter outside A-Z") << "Ümit" << 0.785 << 0.023 << 0.3058;
        QTest::newRow("no letters: DP") << "!!" << 0.1686 << 0.2352 << 0.0862;
    }

    void initialsBackgroundColor()
    {
        QFETCH(QString, name);
        const SRGBColor color = wp::initialsBackgroundColor(name);
        QTEST(color.red, "red");
        QTEST(color.green, "green");
        QTEST(color.blue, "blue");
        QCOMPARE(color.opacity, 1.0);
    }
};

QTEST_GUILESS_MAIN(TestChatEntries)
#include "tst_chat_entries.moc"
