#include "chat/chat_rows.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

const QString kRoom = QStringLiteral("room-chat");

const WatchPartyChatMessage *findText(const QList<WatchPartyChatMessage> &entries, const QString &text)
{
    for (const auto &e : entries)
        if (!e.isSystemMessage && e.messageText == text)
            return &e;
    return nullptr;
}

int countText(const QList<WatchPartyChatMessage> &entries, const QString &text)
{
    return int(std::count_if(entries.cbegin(), entries.cend(),
                             [&](const WatchPartyChatMessage &e) { return !e.isSystemMessage && e.messageText == text; }));
}

} // namespace

/// The chat session against the in-process meeting: history, live messages, sends and rejoins.
class TestChatMeeting : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTWatchPartyViewModel> m_vm;
    QString m_ana;

    void join(KTWatchPartyViewModel &vm)
    {
        vm.setMeetingData(kRoom, QStringLiteral("1234"), QStringLiteral("Ana Lee"));
        vm.joinMeeting();
        QTRY_COMPARE(vm.currentScreen(), PartyCurrentScreen::live);
        // The history arrives after the join.
        QTRY_VERIFY(!vm.chatMessages().isEmpty());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // GIF searches that follow each join go to a closed local port, never to the network.
        qputenv("WP_TENOR_HOST", "127.0.0.1:1");
    }

    void init()
    {
        clearPersistedSettings();
        auto &meeting = SimulatedMeeting::instance();
        meeting.clear();
        meeting.createRoom(kRoom, QStringLiteral("1234"));
        m_ana = meeting.addRemoteParticipant(kRoom, QStringLiteral("Ana Lee"));
        meeting.sendRemoteChat(kRoom, m_ana, QStringLiteral("before you came"));
        m_vm = std::make_unique<KTWatchPartyViewModel>();
        m_vm->setCurrentUserName(QStringLiteral("Mia Park"));
        join(*m_vm);
    }

    void cleanup()
    {
        m_vm.reset();
        SimulatedMeeting::instance().clear();
    }

    void historyIsLoadedNewestFirstOnJoin()
    {
        const auto &entries = m_vm->chatMessages();
        const QList<CVChatMessage> history = SimulatedMeeting::instance().chatHistory(kRoom);
        QCOMPARE(entries.size(), history.size());
        QCOMPARE(entries.first().id, history.last().id);
        QCOMPARE(entries.last().id, history.first().id);

        const WatchPartyChatMessage *earlier = findText(entries, QStringLiteral("before you came"));
        QVERIFY(earlier);
        QVERIFY(earlier->isIncomingMessage);
        QCOMPARE(earlier->userDisplayName, QStringLiteral("Ana Lee"));
        // The newest line is the user's own joined line, which reads as the user's.
        const ChatRow row = chatRow(entries.first(), m_vm->currentUserGuestIDS());
        QVERIFY(std::holds_alternative<MetaMessageRow>(row));
        QVERIFY(std::get<MetaMessageRow>(row).isCurrentUser);
        QVERIFY(!std::get<MetaMessageRow>(row).isUserLeftPartyMessage);
    }

    void liveMessagesCountAsUnreadUntilTheChatIsOpen()
    {
        SimulatedMeeting::instance().sendRemoteChat(kRoom, m_ana, QStringLiteral("hi there"));
        QTRY_VERIFY(findText(m_vm->chatMessages(), QStringLiteral("hi there")));
        QCOMPARE(m_vm->unreadMessageCount(), 1);
        QVERIFY(findText(m_vm->chatMessages(), QStringLiteral("hi there"))->isIncomingMessage);
        QCOMPARE(m_vm->chatMessages().last().messageText, QStringLiteral("hi there"));

        m_vm->setUnreadMessageCount(0); // what the live screen's switch does before opening
        m_vm->openChat();
        SimulatedMeeting::instance().sendRemoteChat(kRoom, m_ana, QStringLiteral("chat is open"));
        QTRY_VERIFY(findText(m_vm->chatMessages(), QStringLiteral("chat is open")));
        QCOMPARE(m_vm->unreadMessageCount(), 0);
    }

    void ownTextAppearsOnceAsOutgoing()
    {
        LogRecorder logs;
        m_vm->sendChatTextMessage(QStringLiteral("  mine  "));
        QTRY_VERIFY(findText(m_vm->chatMessages(), QStringLiteral("  mine  ")));
        QVERIFY(!findText(m_vm->chatMessages(), QStringLiteral("  mine  "))->isIncomingMessage);
        QVERIFY(logs.contains(QStringLiteral("LOGS ::: Chat ::: Chat Message Sent Successfully")));

        // Reloading the history (opening the chat) keeps it once, still as the user's own.
        m_vm->openChat();
        QTRY_COMPARE(m_vm->chatMessages().first().messageText, QStringLiteral("  mine  "));
        QCOMPARE(countText(m_vm->chatMessages(), QStringLiteral("  mine  ")), 1);
        QVERIFY(!m_vm->chatMessages().first().isIncomingMessage);
    }

    void gifMessageCarriesItsRenditionAndSize()
    {
        TenorGIF gif;
        gif.id = QStringLiteral("1001");
        gif.tinyGifURLString = QStringLiteral("https://media.example/1001/tiny.gif");
        gif.tinyGifDimensions = {220, 165};
        gif.tinyGifSize = 51234;
        m_vm->setCurrentlySelectedGIF(gif);
        m_vm->sendChatMessage(QStringLiteral("look"));
        QVERIFY(!m_vm->currentlySelectedGIF());
        QTRY_VERIFY(findText(m_vm->chatMessages(), QStringLiteral("look")));

        const WatchPartyChatMessage *entry = findText(m_vm->chatMessages(), QStringLiteral("look"));
        const ChatRow row = chatRow(*entry, m_vm->currentUserGuestIDS());
        QVERIFY(std::holds_alternative<GifChatMessageRow>(row));
        const auto &gifRow = std::get<GifChatMessageRow>(row);
        QCOMPARE(gifRow.fileID, QStringLiteral("1001_220x165"));
        QCOMPARE(gifRow.imageUrl, std::optional<QUrl>(QUrl(gif.tinyGifURLString)));
        QCOMPARE(gifRow.dimensions, QSizeF(240, 185));
        QCOMPARE(gifRow.getFormattedMessage(), QStringLiteral("You: look"));
    }

    void ownMessagesStayOwnAfterARejoin()
    {
        m_vm->sendChatTextMessage(QStringLiteral("first visit"));
        QTRY_VERIFY(findText(m_vm->chatMessages(), QStringLiteral("first visit")));
        const QString firstId = m_vm->localUser()->getUserGuestID();

        m_vm->leaveMeeting(false);
        QTRY_COMPARE(m_vm->currentScreen(), PartyCurrentScreen::nameInput);
        SimulatedMeeting::instance().sendRemoteChat(kRoom, m_ana, QStringLiteral("while you were away"));
        join(*m_vm);
        QVERIFY(m_vm->localUser()->getUserGuestID() != firstId);
        QTRY_VERIFY(findText(m_vm->chatMessages(), QStringLiteral("while you were away")));

        const WatchPartyChatMessage *mine = findText(m_vm->chatMessages(), QStringLiteral("first visit"));
        QVERIFY(mine);
        QVERIFY(!mine->isIncomingMessage); // written under the earlier id
        QVERIFY(findText(m_vm->chatMessages(), QStringLiteral("while you were away"))->isIncomingMessage);
    }

    void anotherViewModelInTheRoomSeesTheMessageAsIncoming()
    {
        KTWatchPartyViewModel other;
        other.setCurrentUserName(QStringLiteral("Noa Chen"));
        join(other);
        m_vm->sendChatTextMessage(QStringLiteral("from Mia"));
        QTRY_VERIFY(findText(other.chatMessages(), QStringLiteral("from Mia")));
        QVERIFY(findText(other.chatMessages(), QStringLiteral("from Mia"))->isIncomingMessage);
        QCOMPARE(other.unreadMessageCount(), 1);  // Mia's text
        QCOMPARE(m_vm->unreadMessageCount(), 1); // Noa's joined line; Mia's own text is no event for her
    }
};

QTEST_GUILESS_MAIN(TestChatMeeting)
#include "tst_chat_meeting.moc"
