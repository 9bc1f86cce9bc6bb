#include "chat/chat_message_model.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "session/party_enums.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;


namespace {

CVChatMessage message(const QString &id, const QString &creator, const QString &text = QStringLiteral("hello"))
{
    CVChatMessage m;
    m.id = id;
    m.creatorId = creator;
    m.messageText = text;
    m.ownerFullName = QStringLiteral("Name of ") + creator;
    return m;
}

QStringList ids(const QList<WatchPartyChatMessage> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.id;
    return out;
}

QString analyticsName()
{
    return rawValue(KTWatchPartyNotificationName::analyticsEvent);
}

// "eventName" and the one property that carries the outcome of each analytics notification.
QStringList events(const NotificationRecorder &recorder, const QString &property)
{
    QStringList out;
    for (const Notification &n : recorder.named(analyticsName())) {
        const QVariantMap map = n.userInfo.toMap();
        out << map.value(QStringLiteral("eventName")).toString() + QLatin1Char('=')
                   + map.value(QStringLiteral("properties")).toMap().value(property).toString();
    }
    return out;
}

TenorGIF gif(const QString &id, QList<int> dims = {220, 165}, const QString &url = {})
{
    TenorGIF g;
    g.id = id;
    g.tinyGifDimensions = dims;
    g.tinyGifSize = 51234;
    g.tinyGifURLString = url.isEmpty() ? QStringLiteral("https://media.example/%1/tiny.gif").arg(id) : url;
    return g;
}

} // namespace

class TestChatSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;
    std::unique_ptr<KTWatchPartyViewModel> m_vm;
    RecordingClient *m_client = nullptr;

    // Runs the two history requests with the given answer for the messages.
    void answerHistory(const std::optional<QList<CVChatMessage>> &messages)
    {
        m_vm->getChatMessages();
        QVERIFY(m_client->threadCompletion);
        m_client->threadCompletion(CVChatThread{QStringLiteral("main"), QStringLiteral("Main")}, std::nullopt);
        QCOMPARE(m_client->requestedThreadId, QStringLiteral("main"));
        m_client->messagesCompletion(CVThreadChatMessages{QStringLiteral("main"), messages}, std::nullopt);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        clearPersistedSettings();
        m_factory = RecordingClient::install();
        m_vm = std::make_unique<KTWatchPartyViewModel>();
        m_client = RecordingClient::latest();
        QVERIFY(m_client);
        m_vm->setMixpanelEventsEnabled(true);
        m_vm->setLocalUser(makeUser(QStringLiteral("u-me"), QStringLiteral("Me"), QStringLiteral("g-me-now")));
        m_vm->setCurrentUserGuestIDS({QStringLiteral("g-me-before"), QStringLiteral("g-me-now")});
    }
    void cleanup()
    {
        m_vm.reset();
        m_factory.reset();
    }

    void historyReplacesTheListNewestFirstWithoutDuplicates()
    {
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("live"), QStringLiteral("g-ana")));
        answerHistory(QList{message(QStringLiteral("m1"), QStringLiteral("g-me-before")),
                            message(QStringLiteral("m2"), QStringLiteral("g-ana")),
                            message(QStringLiteral("m1"), QStringLiteral("g-ana"), QStringLiteral("duplicate")),
                            message(QStringLiteral("m3"), QStringLiteral("g-me-now"))});
        const auto &entries = m_vm->chatMessages();
        QCOMPARE(ids(entries), (QStringList{"m3", "m2", "m1"}));
        // Own messages are recognised under every id the user has had, across rejoins.
        QCOMPARE(entries[0].isIncomingMessage, false);
        QCOMPARE(entries[1].isIncomingMessage, true);
        QCOMPARE(entries[2].isIncomingMessage, false);
        QCOMPARE(entries[2].messageText, QStringLiteral("hello")); // the first copy is kept
    }

    void failedOrEmptyHistoryKeepsTheList_data()
    {
        QTest::addColumn<int>("step"); // which answer fails
        QTest::newRow("thread error") << 0;
        QTest::newRow("no thread") << 1;
        QTest::newRow("thread without id") << 2;
        QTest::newRow("messages error") << 3;
        QTest::newRow("no answer") << 4;
        QTest::newRow("no message list") << 5;
        QTest::newRow("empty list") << 6;
    }

    void failedOrEmptyHistoryKeepsTheList()
    {
        QFETCH(int, step);
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("live"), QStringLiteral("g-ana")));
        QSignalSpy changes(m_vm->chat(), &PartyChat::chatMessagesChanged);
        m_vm->getChatMessages();
        const CVApiRequestError error(QStringLiteral("nope"));
        const CVChatThread thread{QStringLiteral("main"), {}};
        switch (step) {
        case 0: m_client->threadCompletion(thread, error); break;
        case 1: m_client->threadCompletion(std::nullopt, std::nullopt); break;
        case 2: m_client->threadCompletion(CVChatThread{}, std::nullopt); break;
        default: m_client->threadCompletion(thread, std::nullopt); break;
        }
        QCOMPARE(bool(m_client->messagesCompletion), step >= 3);
        const QList<CVChatMessage> one{message(QStringLiteral("m1"), QStringLiteral("g-ana"))};
        switch (step) {
        case 3: m_client->messagesCompletion(CVThreadChatMessages{QStringLiteral("main"), one}, error); break;
        case 4: m_client->messagesCompletion(std::nullopt, std::nullopt); break;
        case 5: m_client->messagesCompletion(CVThreadChatMessages{QStringLiteral("main"), std::nullopt}, std::nullopt); break;
        case 6: m_client->messagesCompletion(CVThreadChatMessages{QStringLiteral("main"), QList<CVChatMessage>{}}, std::nullopt); break;
        default: break;
        }
        QCOMPARE(ids(m_vm->chatMessages()), QStringList{"live"});
        QCOMPARE(changes.count(), 0);
    }

    void textIsSentUntrimmedUnlessBlank_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("word with spaces") << "  hi  " << QStringList{"  hi  "};
        QTest::newRow("only spaces and line breaks") << " \n\t  " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void textIsSentUntrimmedUnlessBlank()
    {
        QFETCH(QString, typed);
        NotificationRecorder analytics({analyticsName()});
        m_vm->sendChatMessage(typed);
        QTEST(m_client->sentTexts, "sent");
        QVERIFY(m_client->sentAttachments.isEmpty());
        QCOMPARE(analytics.all().size(), 0); // the event waits for the completion
    }

    void sendCompletionAndEchoInEitherOrder_data()
    {
        QTest::addColumn<bool>("echoFirst");
        QTest::newRow("completion first") << false;
        QTest::newRow("echo first") << true;
    }

    void sendCompletionAndEchoInEitherOrder()
    {
        QFETCH(bool, echoFirst);
        NotificationRecorder analytics({analyticsName()});
        LogRecorder logs;
        m_vm->sendChatTextMessage(QStringLiteral("hi"));
        QCOMPARE(m_client->messageCompletions.size(), 1);
        const CVChatMessage sent = message(QStringLiteral("s1"), QStringLiteral("g-me-now"), QStringLiteral("hi"));
        if (echoFirst)
            emit m_vm->corvaneClient()->didRecieveNewChatMessage(sent);
        m_client->messageCompletions.first()(sent, std::nullopt);
        if (!echoFirst)
            emit m_vm->corvaneClient()->didRecieveNewChatMessage(sent);

        QCOMPARE(ids(m_vm->chatMessages()), QStringList{"s1"});
        QCOMPARE(m_vm->chatMessages().first().isIncomingMessage, false);
        QCOMPARE(events(analytics, QStringLiteral("messageEvent")), QStringList{"watchPartyChatMessageSent=TRUE"});
        // The success line belongs to the completion that added the entry; an echo only counts as unread.
        QCOMPARE(logs.contains(QStringLiteral("LOGS ::: Chat ::: Chat Message Sent Successfully")), !echoFirst);
        QCOMPARE(m_vm->unreadMessageCount(), echoFirst ? 1 : 0);
    }

    // Whichever way a message arrives, one rule says whether it is the user's: any id the user has had.
    void everyWayInTellsTheUsersOwnMessagesAlike_data()
    {
        QTest::addColumn<int>("way"); // 0: history, 1: live, 2: the send's completion
        QTest::addColumn<QString>("creator");
        QTest::addColumn<bool>("incoming");
        const QStringList ways{"history", "live", "sent"};
        for (int way = 0; way < 3; ++way) {
            QTest::addRow("%s, current id", qPrintable(ways[way])) << way << "g-me-now" << false;
            QTest::addRow("%s, earlier id", qPrintable(ways[way])) << way << "g-me-before" << false;
            QTest::addRow("%s, someone else", qPrintable(ways[way])) << way << "g-ana" << true;
        }
    }

    void everyWayInTellsTheUsersOwnMessagesAlike()
    {
        QFETCH(int, way);
        QFETCH(QString, creator);
        const CVChatMessage record = message(QStringLiteral("m1"), creator);
        switch (way) {
        case 0: answerHistory(QList{record}); break;
        case 1: emit m_vm->corvaneClient()->didRecieveNewChatMessage(record); break;
        default:
            m_vm->sendChatTextMessage(QStringLiteral("hi"));
            m_client->messageCompletions.first()(record, std::nullopt);
            break;
        }
        QCOMPARE(m_vm->chatMessages().size(), 1);
        QTEST(m_vm->chatMessages().first().isIncomingMessage, "incoming");
    }

    void historyFailuresAreLogged_data()
    {
        QTest::addColumn<int>("step"); // which answer fails
        QTest::addColumn<QString>("line");
        QTest::newRow("thread error") << 0 << "Chat history not loaded: the main thread failed: nope";
        QTest::newRow("no thread") << 1 << "Chat history not loaded: the meeting has no main thread";
        QTest::newRow("messages error") << 3 << "Chat history not loaded: the messages failed: nope";
        QTest::newRow("empty list") << 6 << "Chat history is empty; the list stays as it is";
    }

    void historyFailuresAreLogged()
    {
        QFETCH(int, step);
        LogRecorder logs;
        m_vm->getChatMessages();
        const CVApiRequestError error(QStringLiteral("nope"));
        const CVChatThread thread{QStringLiteral("main"), {}};
        if (step == 0)
            m_client->threadCompletion(thread, error);
        else if (step == 1)
            m_client->threadCompletion(std::nullopt, std::nullopt);
        else
            m_client->threadCompletion(thread, std::nullopt);
        if (step == 3)
            m_client->messagesCompletion(std::nullopt, error);
        else if (step == 6)
            m_client->messagesCompletion(CVThreadChatMessages{QStringLiteral("main"), QList<CVChatMessage>{}}, std::nullopt);
        QFETCH(QString, line);
        QVERIFY2(logs.contains(QStringLiteral("LOGS ::: Chat ::: ") + line), qPrintable(logs.lines().join('\n')));
    }

    void sendFailureIsLoggedAndReported_data()
    {
        QTest::addColumn<bool>("isGif");
        QTest::addColumn<QString>("event");
        QTest::newRow("text") << false << "watchPartyChatMessageSent=FALSE";
        QTest::newRow("gif") << true << "watchPartyGifSent=FALSE";
    }

    void sendFailureIsLoggedAndReported()
    {
        QFETCH(bool, isGif);
        NotificationRecorder analytics({analyticsName()});
        LogRecorder logs;
        if (isGif)
            m_vm->sendGIFMessage(QStringLiteral("caption"), gif(QStringLiteral("1001")));
        else
            m_vm->sendChatTextMessage(QStringLiteral("hi"));
        m_client->messageCompletions.first()(message(QStringLiteral("s1"), QStringLiteral("g-me-now")),
                                             CVApiRequestError(QStringLiteral("thread is closed")));
        QVERIFY(m_vm->chatMessages().isEmpty());
        QVERIFY(logs.contains(QStringLiteral("thread is closed")));
        QFETCH(QString, event);
        QCOMPARE(events(analytics, isGif ? QStringLiteral("gifEvent") : QStringLiteral("messageEvent")),
                 QStringList{event});
    }

    void gifAttachmentFields_data()
    {
        QTest::addColumn<TenorGIF>("gif");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("fields"); // messageText, fileID, fileName, fileSize, fileURL
        QTest::addColumn<QString>("logLine");
        QTest::newRow("tiny rendition with its size")
            << gif(QStringLiteral("1001")) << "so good" << QStringList{"so good", "1001_220x165", "1001", "51234", "https://media.example/1001/tiny.gif"}
            << "LOGS ::: Chat ::: Send Tenor Gif Message with url https://media.example/1001/tiny.gif";
        QTest::newRow("empty dims list leaves a bare underscore")
            << gif(QStringLiteral("1002"), {}) << "" << QStringList{"", "1002_", "1002", "51234", "https://media.example/1002/tiny.gif"}
            << "LOGS ::: Chat ::: Send Tenor Gif Message with url https://media.example/1002/tiny.gif";
        QTest::newRow("unusable address is sent empty")
            << gif(QStringLiteral("1003"), {200, 150}, QStringLiteral("not a url")) << " "
            << QStringList{" ", "1003_200x150", "1003", "51234", ""}
            << "LOGS ::: Chat ::: Send Tenor Gif Message with url ";
        QTest::newRow("script address is not passed on")
            << gif(QStringLiteral("1004"), {200, 150}, QStringLiteral("javascript:alert(1)")) << "x"
            << QStringList{"x", "1004_200x150", "1004", "51234", ""}
            << "LOGS ::: Chat ::: GIF 1004 has no http(s) address; sent without one";
        QTest::newRow("file address is not passed on")
            << gif(QStringLiteral("1005"), {200, 150}, QStringLiteral("file:///etc/passwd")) << "x"
            << QStringList{"x", "1005_200x150", "1005", "51234", ""}
            << "LOGS ::: Chat ::: GIF 1005 has no http(s) address; sent without one";
        QTest::newRow("address without a host is not passed on")
            << gif(QStringLiteral("1006"), {200, 150}, QStringLiteral("https:tiny.gif")) << "x"
            << QStringList{"x", "1006_200x150", "1006", "51234", ""}
            << "LOGS ::: Chat ::: GIF 1006 has no http(s) address; sent without one";
        QTest::newRow("plain http is passed on")
            << gif(QStringLiteral("1007"), {200, 150}, QStringLiteral("HTTP://media.example/1007.gif")) << "x"
            << QStringList{"x", "1007_200x150", "1007", "51234", "http://media.example/1007.gif"}
            << "LOGS ::: Chat ::: Send Tenor Gif Message with url http://media.example/1007.gif";
    }

    void gifAttachmentFields()
    {
        QFETCH(TenorGIF, gif);
        QFETCH(QString, caption);
        NotificationRecorder analytics({analyticsName()});
        LogRecorder logs;
        m_vm->sendGIFMessage(caption, gif);
        QCOMPARE(m_client->sentAttachments.size(), 1);
        QTEST(m_client->sentAttachments.first(), "fields");
        QFETCH(QString, logLine);
        QVERIFY2(logs.contains(logLine), qPrintable(logs.lines().join(QLatin1Char('\n'))));

        CVChatMessage echo = message(QStringLiteral("g1"), QStringLiteral("g-me-now"), caption);
        echo.isAttachmentMessage = true;
        m_client->messageCompletions.first()(echo, std::nullopt);
        QCOMPARE(events(analytics, QStringLiteral("gifEvent")), QStringList{"watchPartyGifSent=TRUE"});
        QCOMPARE(ids(m_vm->chatMessages()), QStringList{"g1"});
    }

    void sendWithSelectedGifClearsSelectionAndRestoresPicker()
    {
        const QList<TenorGIF> backup{gif(QStringLiteral("a")), gif(QStringLiteral("b"))};
        m_vm->setTenorGifsBackup(backup);
        m_vm->setTenorGIFs(backup);
        m_vm->setCurrentSelectedGIF(gif(QStringLiteral("c")), true);
        QCOMPARE(m_vm->tenorGIFs().size(), 3);

        m_vm->sendChatMessage(QString());
        QCOMPARE(m_client->sentAttachments.size(), 1);
        QCOMPARE(m_client->sentAttachments.first().value(0), QString());
        QCOMPARE(m_client->sentAttachments.first().value(1), QStringLiteral("c_220x165"));
        QVERIFY(m_client->sentTexts.isEmpty());
        QVERIFY(!m_vm->currentlySelectedGIF());
        QCOMPARE(m_vm->tenorGIFs(), backup);

        m_vm->sendChatMessage(QStringLiteral("plain"));
        QCOMPARE(m_client->sentTexts, QStringList{"plain"});
        QCOMPARE(m_client->sentAttachments.size(), 1);
    }

    void unreadCountsNewMessagesWhileChatIsClosed()
    {
        QSignalSpy unread(m_vm->chat(), &PartyChat::unreadMessageCountChanged);
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("r1"), QStringLiteral("g-ana")));
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("r1"), QStringLiteral("g-ana")));
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("r2"), QStringLiteral("g-me-before")));
        QCOMPARE(m_vm->unreadMessageCount(), 2);
        QCOMPARE(unread.count(), 2);
        QCOMPARE(m_vm->chatMessages().last().isIncomingMessage, false);

        m_vm->openChat();
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("r3"), QStringLiteral("g-ana")));
        QCOMPARE(m_vm->unreadMessageCount(), 0);
        QCOMPARE(ids(m_vm->chatMessages()), (QStringList{"r1", "r2", "r3"}));
    }

    void openChatLoadsHistoryAndReportsTheClick()
    {
        NotificationRecorder analytics({analyticsName()});
        m_vm->openChat();
        QVERIFY(m_client->calls.contains(QStringLiteral("getMainChatThread")));
        QCOMPARE(m_vm->currentOverlayScreen(), OverlayScreen::chat);
        QCOMPARE(events(analytics, QStringLiteral("chatEvent")), QStringList{"watchPartyChatClick=TRUE"});
        m_vm->closeChat();
        QCOMPARE(m_vm->currentOverlayScreen(), OverlayScreen::none);
    }

    void completionAfterTheViewModelIsGoneIsDropped()
    {
        m_vm->sendChatTextMessage(QStringLiteral("hi"));
        m_vm->getChatMessages();
        const auto completion = m_client->messageCompletions.first();
        const auto threadCompletion = m_client->threadCompletion;
        m_vm.reset();
        completion(message(QStringLiteral("s1"), QStringLiteral("g-me-now")), std::nullopt);
        threadCompletion(CVChatThread{QStringLiteral("main"), {}}, std::nullopt);
    }

    void modelInsertsAppendedRowsAndResetsOnHistory()
    {
        ChatMessageModel &model = *m_vm->chat()->messages();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("before"), QStringLiteral("g-ana")));
        QCOMPARE(model.rowCount(), 1);

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        CVChatMessage gifMessage = message(QStringLiteral("g"), QStringLiteral("g-ana"), QStringLiteral("look"));
        gifMessage.isAttachmentMessage = true;
        CVChatMessageAttachment attachment;
        attachment.fileId = QStringLiteral("1001_200x150");
        attachment.documentUrl = QStringLiteral("https://media.example/1001/tiny.gif");
        gifMessage.attachments = QList{attachment};
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(gifMessage);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().value(1).toInt(), 1);
        QCOMPARE(reset.count(), 0);

        const QModelIndex gifRow = model.index(1);
        QCOMPARE(gifRow.data(ChatMessageModel::KindRole).value<ChatMessageModel::Kind>(), ChatMessageModel::Kind::gif);
        QCOMPARE(gifRow.data(ChatMessageModel::FormattedMessageRole).toString(), QStringLiteral("Name of g-ana: look"));
        QCOMPARE(gifRow.data(ChatMessageModel::FileIDRole).toString(), QStringLiteral("1001_200x150"));
        QCOMPARE(gifRow.data(ChatMessageModel::ImageUrlRole).toString(), QStringLiteral("https://media.example/1001/tiny.gif"));
        QCOMPARE(gifRow.data(ChatMessageModel::GifWidthRole).toDouble(), 220.0);
        QCOMPARE(gifRow.data(ChatMessageModel::GifHeightRole).toDouble(), 170.0);
        QCOMPARE(gifRow.data(ChatMessageModel::InitialsRole).toString(), QStringLiteral("NO"));

        answerHistory(QList{message(QStringLiteral("h1"), QStringLiteral("g-ana"))});
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data(ChatMessageModel::MessageIdRole).toString(), QStringLiteral("h1"));

        // A live message after the history load is one more row, never a reset.
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(message(QStringLiteral("after"), QStringLiteral("g-ana")));
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.last().value(1).toInt(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(m_vm->chatMessages().size(), 2);
    }

    void modelSystemRowsFollowTextsAndIds()
    {
        ChatMessageModel &model = *m_vm->chat()->messages();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        CVChatMessage joined = message(QStringLiteral("sys"), QString());
        joined.isSystemMessage = true;
        joined.addedUsers = QList{CVChatUser{QStringLiteral("g-me-before"), QStringLiteral("Me")}};
        emit m_vm->corvaneClient()->didRecieveNewChatMessage(joined);

        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(ChatMessageModel::KindRole).value<ChatMessageModel::Kind>(), ChatMessageModel::Kind::system);
        QCOMPARE(row.data(ChatMessageModel::IsCurrentUserRole).toBool(), true);
        QCOMPARE(row.data(ChatMessageModel::SystemSecondaryTextRole).toString(), QStringLiteral("have joined the party"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        m_vm->setCurrentUserGuestIDS({QStringLiteral("g-other")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(row.data(ChatMessageModel::IsCurrentUserRole).toBool(), false);
        QCOMPARE(row.data(ChatMessageModel::FormattedMessageRole).toString(), QStringLiteral("Me has joined the party"));
    }
};

QTEST_GUILESS_MAIN(TestChatSession)
#include "tst_chat_session.moc"
