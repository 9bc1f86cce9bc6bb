#include "meeting/inprocess/simulated_meeting.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {
const QString kRoom = QStringLiteral("party-room");
const QString kPin = QStringLiteral("4321");

SimulatedMeetingClient *clientOf(const KTWatchPartyViewModel &vm)
{
    return qobject_cast<SimulatedMeetingClient *>(vm.corvaneClient());
}

bool hasIncomingText(const KTWatchPartyViewModel &vm, const QString &text)
{
    for (const auto &entry : vm.chatMessages())
        if (entry.messageText == text && entry.isIncomingMessage)
            return true;
    return false;
}
} // namespace

/// View models driven by the in-process meeting, as the demo and a host's integration test use them.
class TestSimulatedParty : public QObject
{
    Q_OBJECT

    SimulatedMeeting &meeting = SimulatedMeeting::instance();

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // No GIF service in these tests: a host that makes no address fails the GIF loads at once.
        qputenv("WP_TENOR_HOST", "no-gif-service/");
    }
    void init()
    {
        clearPersistedSettings();
        meeting.clear();
        meeting.createRoom(kRoom, kPin);
    }
    void cleanup() { meeting.clear(); }

    void everyoneInTheRoomIsHeardAndSeen()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam Diaz"));
        KTWatchPartyViewModel ana, ben;
        ana.setCurrentUserName(QStringLiteral("Ana"));
        ana.setMeetingData(kRoom, kPin, QStringLiteral("Cam Diaz"));
        ana.joinMeeting();
        QTRY_COMPARE(ana.currentScreen(), PartyCurrentScreen::live);
        ben.setCurrentUserName(QStringLiteral("Ben"));
        ben.setMeetingData(kRoom, kPin, QStringLiteral("Cam Diaz"));
        ben.joinMeeting();
        QTRY_COMPARE(ben.currentScreen(), PartyCurrentScreen::live);

        QTRY_COMPARE(ana.allUsers().size(), 3);
        QTRY_COMPARE(ben.allUsers().size(), 3);
        const QString anaId = clientOf(ana)->localParticipantId();
        const QString benId = clientOf(ben)->localParticipantId();
        // Ben found Cam and Ana already there; Ana saw Ben arrive.
        for (const QString &id : {cam, anaId}) {
            QTRY_VERIFY(clientOf(ben)->isSubscribedToAudio(id));
            QVERIFY(clientOf(ben)->isSubscribedToVideo(id));
        }
        for (const QString &id : {cam, benId}) {
            QTRY_VERIFY(clientOf(ana)->isSubscribedToAudio(id));
            QVERIFY(clientOf(ana)->isSubscribedToVideo(id));
        }

        ana.sendChatTextMessage(QStringLiteral("hello Ben"));
        meeting.sendRemoteChat(kRoom, cam, QStringLiteral("hi all"));
        QTRY_VERIFY(hasIncomingText(ben, QStringLiteral("hello Ben")));
        QTRY_VERIFY(hasIncomingText(ana, QStringLiteral("hi all")));
        QVERIFY(!hasIncomingText(ana, QStringLiteral("hello Ben"))); // her own entry is outgoing

        meeting.setLoudestSpeaker(kRoom, cam);
        QTRY_COMPARE(ana.loudestUserUid(), cam);
        QTRY_COMPARE(ben.loudestUserUid(), cam);

        ben.leaveMeeting(false);
        QTRY_COMPARE(ben.currentScreen(), PartyCurrentScreen::nameInput);
        QTRY_COMPARE(ana.allUsers().size(), 2);
    }

    void wrongPinShowsTheExpiredLinkError()
    {
        KTWatchPartyViewModel vm;
        vm.setMeetingData(kRoom, QStringLiteral("0000"), QStringLiteral("Cam"));
        vm.joinMeeting();
        QTRY_COMPARE(vm.partyJoinError(), PartyJoinError::partyExpired);
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
    }
};

QTEST_GUILESS_MAIN(TestSimulatedParty)
#include "tst_simulated_party.moc"
