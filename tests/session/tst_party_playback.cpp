// Two view models in one process meet in an in-process room and keep their hosts' players together:
// each host answers the module's requests the way a player does (it moves, then reports what it did).
#include "media/scripted_authorization.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "meeting/party_configuration.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"
#include "obedient_player.h"
#include "test_support.h"

#include <QDateTime>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

const QString kRoom = QStringLiteral("room-sync");
const QString kPin = QStringLiteral("4321");
const QString kOwner = QStringLiteral("Ada Lovelace");
const QString kFriend = QStringLiteral("Bo Ng");
const QString kProgramme = QStringLiteral("programme-1");
const QString kOwnerSecret = QStringLiteral("owner secret of room-sync");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

/// A host with a player that does what it is asked and reports it, as a real one confirms a seek.
struct Host {
    std::unique_ptr<KTWatchPartyViewModel> vm;
    std::unique_ptr<KTWatchPartyView> view;
    QList<PartyPlayerSyncRequest> requests;
    int actionsSent = 0;
    int confirmations = 0; // reports the player made after doing a request
    PlayerState player; // wall clock
    bool hasPlayer = false;

    explicit Host(const QString &name)
    {
        vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setUserType(KTPartyUserType::loggedIn(name));
        view = std::make_unique<KTWatchPartyView>([] {}, [](std::optional<QUrl>) {}, [](QString, QString, QString) {},
                                                  [](float) {}, [] {}, [](const WatchPartyAnalyticEvent &) {});
        view->setOnRequiredToFollowParty([this](const PartyPlayerSyncRequest &request) { obey(request); });
        view->setViewModel(vm.get());
        QObject::connect(vm->playback(), &PartyPlayback::userActionSent, vm.get(), [this] { ++actionsSent; });
    }

    void obey(const PartyPlayerSyncRequest &request)
    {
        requests << request;
        player = obeyedPlayer(hasPlayer ? player : PlayerState{}, request,
                              request.jump || request.action == QLatin1String("load"), now());
        hasPlayer = true;
        // The player reports the change later, like any change of its own.
        QTimer::singleShot(0, vm.get(), [this] {
            report(PlayerReportCause::userAction);
            ++confirmations;
        });
    }

    /// The user (or the player) changes the player.
    void act(qint64 positionMs, bool isPlaying, PlayerReportCause cause = PlayerReportCause::userAction)
    {
        player = {kProgramme, positionMs, isPlaying, 1.0, now()};
        hasPlayer = true;
        report(cause);
    }

    void report(PlayerReportCause cause)
    {
        const qint64 t = now();
        vm->reportPlayerState(player.programmeId, positionAt(player, t), player.isPlaying, player.rate, cause);
    }

    void join(bool asOwner)
    {
        [&] { QTRY_COMPARE(vm->currentScreen(), PartyCurrentScreen::nameInput); }();
        vm->setMeetingData(kRoom, kPin, kOwner);
        if (asOwner) {
            // Back in its own party, with the owner secret its host kept from the create answer.
            vm->setJoiningCase(PartyJoinCase::rejoinSelfParty);
            vm->setcustomParameters({{kPartyOwnerSecretParameter, kOwnerSecret}});
        }
        vm->validateDataAndStartMeetingProcess();
        [&] { QTRY_COMPARE_WITH_TIMEOUT(vm->currentScreen(), PartyCurrentScreen::live, 10000); }();
    }

    /// How far `request` puts the player from where `leader`'s player truly is at the request's moment.
    static qint64 error(const PartyPlayerSyncRequest &request, const Host &leader)
    {
        return std::abs(request.positionMs - positionAt(leader.player, request.atMs));
    }
};

} // namespace

class TestPartyPlayback : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedAuthorization> m_platform;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        clearPersistedSettings();
        SimulatedMeeting::instance().clear();
        SimulatedMeeting::instance().createRoom(kRoom, kPin, {}, kOwnerSecret);
        m_platform = ScriptedAuthorization::install();
    }
    void cleanup()
    {
        ScriptedAuthorization::uninstall();
        m_platform.reset();
    }

    void followerFollowsTheOwnersSeekAndPauseWithoutLoop_data()
    {
        // Where everyone leads, a confirmation taken for a user's action would go round the party.
        QTest::addColumn<bool>("everyoneLeads");
        QTest::newRow("owner leads") << false;
        QTest::newRow("everyone leads") << true;
    }
    void followerFollowsTheOwnersSeekAndPauseWithoutLoop()
    {
        QFETCH(bool, everyoneLeads);
        Host owner(kOwner);
        Host follower(kFriend);
        SimulatedMeeting::instance().announceConfiguration(
            {{PartyConfiguration::kEveryoneLeadsPlaybackKey, everyoneLeads}});
        QTRY_COMPARE(owner.vm->playback()->everyoneLeads(), everyoneLeads);
        QTRY_COMPARE(follower.vm->playback()->everyoneLeads(), everyoneLeads);
        owner.join(true);
        owner.act(10'000, true);
        follower.join(false);

        // Arriving, the follower is asked to open the programme where the owner's player is.
        QTRY_VERIFY(!follower.requests.isEmpty());
        QCOMPARE(follower.requests.first().action, QStringLiteral("load"));
        QCOMPARE(follower.requests.first().programmeId, kProgramme);
        QVERIFY(follower.requests.first().isPlaying);
        QVERIFY2(Host::error(follower.requests.first(), owner) <= PlaybackSyncLimits::kPausedSeekThresholdMs,
                 qPrintable(QString::number(Host::error(follower.requests.first(), owner))));

        owner.act(60'000, true);
        QTRY_VERIFY(follower.requests.last().action == QLatin1String("seek"));
        QVERIFY(Host::error(follower.requests.last(), owner) <= PlaybackSyncLimits::kPausedSeekThresholdMs);

        owner.act(61'000, false);
        QTRY_VERIFY(follower.requests.last().action == QLatin1String("pause"));
        QCOMPARE(follower.requests.last().positionMs, 61'000);
        QVERIFY(!follower.requests.last().isPlaying);

        // The follower's confirmations are no actions: nothing goes back to the party.
        QTRY_COMPARE(follower.confirmations, int(follower.requests.size()));
        QCOMPARE(follower.actionsSent, 0);
        QVERIFY(owner.requests.isEmpty());
        QCOMPARE(owner.actionsSent, 3);
    }

    void whoseActionsLead_data()
    {
        QTest::addColumn<bool>("everyoneLeads");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("ownerFollows");
        QTest::newRow("owner leads: a friend's seek is undone") << false << false << false;
        QTest::newRow("everyone leads: a friend's seek leads") << true << false << true;
        QTest::newRow("everyone leads: a friend's stall stays its own") << true << true << false;
    }
    void whoseActionsLead()
    {
        QFETCH(bool, everyoneLeads);
        QFETCH(bool, stall);
        QFETCH(bool, ownerFollows);
        Host owner(kOwner);
        Host follower(kFriend);
        SimulatedMeeting::instance().announceConfiguration(
            {{PartyConfiguration::kEveryoneLeadsPlaybackKey, everyoneLeads}});
        QTRY_COMPARE(owner.vm->playback()->everyoneLeads(), everyoneLeads);
        QTRY_COMPARE(follower.vm->playback()->everyoneLeads(), everyoneLeads);
        owner.join(true);
        owner.act(5'000, true);
        follower.join(false);
        QTRY_VERIFY(!follower.requests.isEmpty());
        QTRY_COMPARE(follower.vm->playback()->partyAction()->participantKey, owner.vm->playback()->ownerKey());

        QTRY_COMPARE(follower.confirmations, int(follower.requests.size()));
        const qsizetype askedBefore = follower.requests.size();
        follower.act(40'000, !stall, stall ? PlayerReportCause::stall : PlayerReportCause::userAction);
        QCOMPARE(follower.actionsSent, ownerFollows ? 1 : 0);
        if (ownerFollows) {
            QTRY_VERIFY(!owner.requests.isEmpty());
            QCOMPARE(owner.requests.last().action, QStringLiteral("seek"));
            QVERIFY(Host::error(owner.requests.last(), follower) <= PlaybackSyncLimits::kPausedSeekThresholdMs);
        } else if (!stall) {
            // Brought back to the party at once.
            QTRY_VERIFY(follower.requests.size() > askedBefore);
            QVERIFY(Host::error(follower.requests.last(), owner) <= PlaybackSyncLimits::kPausedSeekThresholdMs);
        }
        if (stall)
            QCOMPARE(follower.requests.size(), askedBefore); // waits for its player to go on
    }

    // A member who floods the owner with clock probes gets no flood of answers; one at a member's own
    // pace is answered.
    void theOwnerAnswersAFloodOfClockProbesOnlyNowAndThen()
    {
        auto &meeting = SimulatedMeeting::instance();
        Host owner(kOwner);
        owner.join(true);
        const QString friendId = meeting.addRemoteParticipant(kRoom, kFriend);
        int answers = 0;
        connect(&meeting, &SimulatedMeeting::scriptedPlaybackReceived, owner.vm.get(),
                [&](const QString &, const QString &toId, const QString &, const PartyPlaybackMessage &m) {
                    if (toId == friendId && m.kind == PartyPlaybackMessage::Kind::clockAnswer)
                        ++answers;
                });
        PartyPlaybackMessage probe;
        probe.kind = PartyPlaybackMessage::Kind::clockProbe;
        for (int i = 0; i < 2000; ++i) {
            probe.probeSentAtMs = now();
            meeting.sendRemotePlayback(kRoom, friendId, probe);
        }
        QTRY_VERIFY(answers >= 1);
        QTest::qWait(500);
        const int flooded = answers;
        QVERIFY2(flooded <= 5, qPrintable(QString::number(flooded)));
        probe.probeSentAtMs = now();
        meeting.sendRemotePlayback(kRoom, friendId, probe);
        QTRY_COMPARE(answers, flooded + 1);
    }

    void aCrowdArrivingAtOnceGetsOneAnnouncementAndBoundedAnswers()
    {
        auto &meeting = SimulatedMeeting::instance();
        Host owner(kOwner);
        owner.join(true);
        owner.act(5000, true);
        QTRY_VERIFY(owner.actionsSent >= 1);
        int announcements = 0; // as a friend who stays sees them
        int answers = 0;
        QString witness;
        connect(&meeting, &SimulatedMeeting::scriptedPlaybackReceived, owner.vm.get(),
                [&](const QString &, const QString &toId, const QString &, const PartyPlaybackMessage &m) {
                    if (toId == witness && m.kind == PartyPlaybackMessage::Kind::playback)
                        ++announcements;
                    if (m.kind == PartyPlaybackMessage::Kind::clockAnswer)
                        ++answers;
                });
        witness = meeting.addRemoteParticipant(kRoom, kFriend);
        QTRY_COMPARE(announcements, 1);
        announcements = 0;
        // Forty come under new names in a moment, each probing the owner's clock.
        PartyPlaybackMessage probe;
        probe.kind = PartyPlaybackMessage::Kind::clockProbe;
        QStringList crowd;
        for (int i = 0; i < 40; ++i) {
            crowd << meeting.addRemoteParticipant(kRoom, QStringLiteral("Guest %1").arg(i));
            probe.probeSentAtMs = now();
            meeting.sendRemotePlayback(kRoom, crowd.last(), probe);
        }
        QTRY_VERIFY(announcements >= 1);
        QTest::qWait(400);
        QCOMPARE(announcements, 1);
        QVERIFY2(answers >= 1 && answers <= 20, qPrintable(QString::number(answers)));
        for (const QString &id : std::as_const(crowd))
            meeting.removeRemoteParticipant(kRoom, id);
        // A newcomer a moment later hears the party's state again.
        meeting.addRemoteParticipant(kRoom, QStringLiteral("Late guest"));
        QTRY_COMPARE(announcements, 2);
    }

    void anOwnerComingAndGoingIsNotProbedAtEachArrival()
    {
        auto &meeting = SimulatedMeeting::instance();
        Host follower(kFriend);
        follower.join(false);
        int probes = 0;
        connect(&meeting, &SimulatedMeeting::scriptedPlaybackReceived, follower.vm.get(),
                [&](const QString &, const QString &, const QString &, const PartyPlaybackMessage &m) {
                    probes += m.kind == PartyPlaybackMessage::Kind::clockProbe ? 1 : 0;
                });
        PartyPlaybackMessage action;
        action.programmeId = kProgramme;
        for (int i = 0; i < 30; ++i) { // each time back under a new name, attested by the owner secret
            const QString ownerId = meeting.addRemoteParticipant(kRoom, kOwner, kOwnerSecret);
            action.positionMs = 1000 * i;
            action.atMs = now();
            action.participantKey = ownerId;
            action.sequence = i;
            meeting.sendRemotePlayback(kRoom, ownerId, action);
            for (int j = 0; j < 10; ++j)
                QCoreApplication::processEvents();
            QCOMPARE(follower.vm->playback()->ownerKey(), ownerId);
            meeting.removeRemoteParticipant(kRoom, ownerId);
        }
        QVERIFY2(probes >= 1 && probes <= 5, qPrintable(QString::number(probes)));
    }

    void onlyTheAttestedOwnerLeads_data()
    {
        // A second action (B) between two of the owner's (A, C): followed only when the meeting
        // attests that the owner sent it, whatever the sender is called or the action claims.
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<bool>("senderHasSecret");
        QTest::addColumn<bool>("claimsOwner"); // the action names the owner as the one who acted
        QTest::addColumn<bool>("followed");
        QTest::newRow("the owner, attested") << kOwner << true << true << true;
        QTest::newRow("a friend under the owner's name") << kOwner << false << false << false;
        QTest::newRow("a friend under the owner's name, naming the owner") << kOwner << false << true << false;
        QTest::newRow("a friend with a wrong secret") << kFriend << false << false << false;
    }
    void onlyTheAttestedOwnerLeads()
    {
        QFETCH(QString, senderName);
        QFETCH(bool, senderHasSecret);
        QFETCH(bool, claimsOwner);
        QFETCH(bool, followed);
        auto &meeting = SimulatedMeeting::instance();
        Host follower(kFriend);
        follower.join(false);
        const QString ownerId = meeting.addRemoteParticipant(kRoom, kOwner, kOwnerSecret);
        // Every scripted participant answers the clock probes it gets, as an owner's module (or an
        // impostor's) does: only whom the follower asks tells the owner from the others.
        connect(&meeting, &SimulatedMeeting::scriptedPlaybackReceived, follower.vm.get(),
                [&](const QString &, const QString &toId, const QString &fromId, const PartyPlaybackMessage &m) {
                    if (m.kind != PartyPlaybackMessage::Kind::clockProbe)
                        return;
                    PartyPlaybackMessage answer;
                    answer.kind = PartyPlaybackMessage::Kind::clockAnswer;
                    answer.participantKey = fromId;
                    answer.probeSentAtMs = m.probeSentAtMs;
                    answer.probeReceivedAtMs = answer.answerSentAtMs = now();
                    meeting.sendRemotePlayback(kRoom, toId, answer, fromId);
                });
        qint64 sequence = 0;
        auto pauseAt = [&](const QString &from, const QString &actor, qint64 positionMs) {
            PartyPlaybackMessage action;
            action.programmeId = kProgramme;
            action.positionMs = positionMs;
            action.atMs = now() + sequence; // later than the one before
            action.participantKey = actor;
            action.sequence = sequence++;
            meeting.sendRemotePlayback(kRoom, from, action);
        };
        auto asked = [&](qint64 positionMs) {
            return std::any_of(follower.requests.cbegin(), follower.requests.cend(),
                               [&](const PartyPlayerSyncRequest &r) { return r.positionMs == positionMs; });
        };

        pauseAt(ownerId, ownerId, 10'000); // A
        QTRY_VERIFY(asked(10'000));
        QCOMPARE(follower.vm->playback()->ownerKey(), ownerId);

        const QString senderId = senderHasSecret ? ownerId
                                                 : meeting.addRemoteParticipant(kRoom, senderName,
                                                                                QStringLiteral("not the secret"));
        pauseAt(senderId, claimsOwner ? ownerId : senderId, 20'000); // B
        // Each hop of the in-process meeting is one queued event: B, a probe and its answer have all
        // been handled once these have run.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(asked(20'000), followed);
        QCOMPARE(follower.vm->playback()->ownerKey(), ownerId);
        pauseAt(ownerId, ownerId, 30'000); // C
        QTRY_VERIFY(asked(30'000));
        QCOMPARE(asked(20'000), followed);
        QCOMPARE(follower.vm->playback()->ownerKey(), ownerId);
    }
};

QTEST_MAIN(TestPartyPlayback)
#include "tst_party_playback.moc"
