/*
 * Checks how the participant list, the loudest speaker, the speaking-while-muted hint, the network
 * state and the tile grid follow what the meeting client reports. The first group calls the
 * decision functions directly with tables of input. The second builds a view model, emits client
 * signals with meetings made by hand, and reads the result from the view model and its
 * PartyRoster. Participants are shared objects: a test flips a flag on one and emits a signal, and
 * the view model sees the new flag through the list it already holds. Signal counts matter as much
 * as values, since they show which reports are announced and which are dropped.
 */
#include "media/roster_rules.h"
#include "recording_client.h"
#include "view_model_fixture.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

// The name under which analytics events are posted; the microphone and camera test listens on it.
const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");

// -1: nothing is assigned; 0/1: the value assigned.
int decision(std::optional<bool> value)
{
    // Folding the optional into an int keeps "leave it alone" (-1) apart from "set it to false"
    // (0), and lets a table column hold all three outcomes.
    return value ? int(*value) : -1;
}

// The client reports that replace the whole participant list. Naming them lets one test run the
// same checks for each.
enum class RosterEvent { remoteJoined, remoteLeft, remoteMic, remoteVideo, refreshed };

// Emits the client signal that belongs to the event. Arguments the list does not depend on, such
// as the reason for leaving or the new mute state, are fixed here.
void deliver(KTWatchPartyViewModel &vm, RosterEvent event, const CVMeeting &meeting, const CVMeetingUserRef &user)
{
    switch (event) {
    case RosterEvent::remoteJoined:
        emit vm.corvaneClient()->didRemoteUserJoinedMeeting(meeting, user);
        break;
    case RosterEvent::remoteLeft:
        emit vm.corvaneClient()->didRemoteUserLeftMeeting(meeting, user, CVUserLeftReason::connectionLost);
        break;
    case RosterEvent::remoteMic:
        emit vm.corvaneClient()->didRemoteUserMicStatusUpdated(meeting, user, true);
        break;
    case RosterEvent::remoteVideo:
        emit vm.corvaneClient()->didRemoteUserVideoStatusUpdated(meeting, user, true);
        break;
    // A refresh concerns the meeting as a whole, so the user passed in is not used.
    case RosterEvent::refreshed:
        emit vm.corvaneClient()->didMeetingDataRefreshed(meeting, CVMeetingRefreshReason::participantUpdated);
        break;
    }
}

// Reduces a list to its ids in the same order, so that a failed comparison prints readable names.
// Each entry is dereferenced, so the list must hold no empty reference.
QStringList idsOf(const QList<CVMeetingUserRef> &users)
{
    QStringList ids;
    for (const auto &user : users)
        ids << user->id();
    return ids;
}

} // namespace

// Lets the enum be a table column and be read back with QFETCH. The macro has to stand outside the
// unnamed namespace, at global scope.
Q_DECLARE_METATYPE(RosterEvent)

class TestRoster : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // --- pure rules ----------------------------------------------------------------------------

    void loudestParticipant_data()
    {
        QTest::addColumn<QList<int>>("loudestIndexes"); // participants a, b, c, d flagged loudest
        QTest::addColumn<QString>("expected");
        QTest::newRow("nobody") << QList<int>{} << QString();
        QTest::newRow("one") << QList<int>{2} << QStringLiteral("c");
        // The flags are set in the order d, then b, yet b is expected: the position in the
        // participant list decides, not which flag was set first.
        QTest::newRow("several: first in list order") << QList<int>{3, 1} << QStringLiteral("b");
        QTest::newRow("the last one") << QList<int>{3} << QStringLiteral("d");
    }

    void loudestParticipant()
    {
        QFETCH(QList<int>, loudestIndexes);
        QFETCH(QString, expected);
        QList<CVMeetingUserRef> users{makeUser("a"), makeUser("b"), makeUser("c"), makeUser("d")};
        // The numbers index the list as built above, so they must be applied before the empty
        // entry is prepended and shifts everything by one.
        for (int i : loudestIndexes)
            users[i]->setLoudest(true);
        QCOMPARE(loudestParticipantId(users), expected);
        // An empty entry from the client is passed over, not dereferenced.
        users.prepend(CVMeetingUserRef());
        QCOMPARE(loudestParticipantId(users), expected);
    }

    // The expected column uses the numbers of decision(). A level counts as speech from 21
    // upwards, and the rows at 20 and 21 pin that border.
    void speakingOnMuteRule_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("micMuted");
        QTest::addColumn<bool>("hintShown");
        QTest::addColumn<int>("expected");
        QTest::newRow("20 while muted: not speech") << true << 20 << true << false << -1;
        QTest::newRow("21 while muted: hint appears") << true << 21 << true << false << 1;
        // The hint is already on, so the rule answers "nothing to assign" rather than true again.
        // That spares observers a signal for every further loud sample.
        QTest::newRow("speech while muted, hint shown: kept, not reassigned") << true << 60 << true << true << -1;
        QTest::newRow("25 while unmuted, hint shown: cleared") << true << 25 << false << true << 0;
        // Clearing takes speech as well as an open microphone. At level 5 the user is silent, so
        // the hint stays until they are heard unmuted.
        QTest::newRow("5 while unmuted, hint shown: quiet samples never clear") << true << 5 << false << true << -1;
        QTest::newRow("speech while unmuted, no hint: nothing") << true << 40 << false << false << -1;
        QTest::newRow("switch off: never raised") << false << 90 << true << false << -1;
        // The switch stops both directions: a hint that is up when it is turned off is not taken
        // down by later samples.
        QTest::newRow("switch off: never cleared either") << false << 90 << false << true << -1;
        QTest::newRow("negative level") << true << -5 << true << false << -1;
    }

    void speakingOnMuteRule()
    {
        QFETCH(bool, switchOn);
        QFETCH(int, volume);
        QFETCH(bool, micMuted);
        QFETCH(bool, hintShown);
        QFETCH(int, expected);
        QCOMPARE(decision(speakingOnMuteAfterSample(switchOn, volume, micMuted, hintShown)), expected);
    }

    void networkRule_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("expected");
        QTest::newRow("lost") << true << false << true << 0;
        QTest::newRow("found") << true << true << false << 1;
        // A report that equals the current state assigns nothing, so repeated losses are announced
        // once.
        QTest::newRow("same report again") << true << false << false << -1;
        // The state stays "connected" here, although the client reported a loss.
        QTest::newRow("switch off: a loss is dropped") << false << false << true << -1;
    }

    void networkRule()
    {
        QFETCH(bool, switchOn);
        QFETCH(bool, connected);
        QFETCH(bool, current);
        QFETCH(int, expected);
        QCOMPARE(decision(networkStateAfterReport(switchOn, connected, current)), expected);
    }

    // --- view-model wiring ---------------------------------------------------------------------

    void rosterIsRepublishedEvenWhenEqual_data()
    {
        QTest::addColumn<RosterEvent>("event");
        QTest::newRow("remote joined") << RosterEvent::remoteJoined;
        QTest::newRow("remote left") << RosterEvent::remoteLeft;
        QTest::newRow("remote microphone") << RosterEvent::remoteMic;
        QTest::newRow("remote camera") << RosterEvent::remoteVideo;
        QTest::newRow("meeting refreshed") << RosterEvent::refreshed;
    }

    // Delivers the same event twice with an equal participant list and expects two announcements,
    // from the roster and from the view model alike.
    void rosterIsRepublishedEvenWhenEqual()
    {
        QFETCH(RosterEvent, event);
        KTWatchPartyViewModel vm;
        // The client's order is kept: the local participant is not moved to the front.
        const auto local = makeUser("me");
        const auto remote = makeUser("r1");
        // The local participant stands second on purpose, so that any reordering would show in the
        // ids.
        CVMeeting meeting = meetingWith({remote, local, makeUser("r2")});
        meeting.localParticipant = local;

        QSignalSpy changed(vm.roster(), &PartyRoster::allUsersChanged);
        QSignalSpy willChange(&vm, &KTWatchPartyViewModel::objectWillChange);
        deliver(vm, event, meeting, remote);
        QCOMPARE(idsOf(vm.allUsers()), (QStringList{"r1", "me", "r2"}));
        // Same participants again (a remote camera toggle, say): observers still hear about it.
        remote->setVideoMuted(true);
        // The list still holds the same objects, so comparing it with the stored one would find no
        // difference although a camera flag inside has changed. Skipping equal lists would leave
        // the tiles showing the old state.
        deliver(vm, event, meeting, remote);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(willChange.count(), 2);
        QCOMPARE(vm.allUsers(), meeting.allParticipants);
        // Entry 0 is the remote participant changed above; the published list reaches the same
        // object, not a copy made at the first event.
        QVERIFY(vm.allUsers().at(0)->isVideoMuted());
    }

    void remoteJoinSubscribesOnceAfterPublishing()
    {
        KTWatchPartyViewModel vm;
        auto *client = RecordingClient::latest();
        // Empties the record after the view model has been built, so that it starts with the join.
        client->calls.clear();
        // The handler writes into the client's own call list. Publishing and subscribing thus land
        // in one sequence and their order can be compared.
        connect(vm.roster(), &PartyRoster::allUsersChanged, this,
                [client, &vm] { client->calls << QStringLiteral("published %1").arg(vm.allUsers().size()); });

        const auto local = makeUser("me");
        const auto ann = makeUser("ann");
        emit vm.corvaneClient()->didRemoteUserJoinedMeeting(meetingWith({local, ann}), ann);
        // The list already has two entries when the subscriptions go out, so whatever reacts to a
        // subscription finds the newcomer in the roster. Audio and video are each requested once.
        QCOMPARE(client->calls, (QStringList{"published 2", "subscribeParticipantAudio", "subscribeParticipantVideo"}));
        QCOMPARE(client->subscribedAudio, QStringList{"ann"});
        QCOMPARE(client->subscribedVideo, QStringList{"ann"});
    }

    void participantsAlreadyInTheRoomAreAllSubscribed()
    {
        // After the local join the meeting reports the people already there one remote join each.
        KTWatchPartyViewModel vm;
        auto *client = RecordingClient::latest();
        const QList<CVMeetingUserRef> everyone{makeUser("me"), makeUser("a"), makeUser("b"), makeUser("c")};
        // Entry 0 is the local user, who is never subscribed, so the loop starts at 1. Each join
        // carries the full list but names one newcomer; subscribing the whole list every time
        // would give "a" three times.
        for (int i = 1; i < everyone.size(); ++i)
            emit vm.corvaneClient()->didRemoteUserJoinedMeeting(meetingWith(everyone), everyone.at(i));
        QCOMPARE(client->subscribedAudio, (QStringList{"a", "b", "c"}));
        QCOMPARE(client->subscribedVideo, (QStringList{"a", "b", "c"}));
        QCOMPARE(idsOf(vm.allUsers()), (QStringList{"me", "a", "b", "c"}));
    }

    void remoteJoinWithoutParticipantStillPublishes()
    {
        KTWatchPartyViewModel vm;
        auto *client = RecordingClient::latest();
        LogRecorder log;
        // The list is valid even though the newcomer is missing. It is therefore published with
        // both entries, while the subscriptions are left out and the gap is logged once.
        emit vm.corvaneClient()->didRemoteUserJoinedMeeting(meetingWith({makeUser("me"), makeUser("x")}), CVMeetingUserRef());
        QCOMPARE(vm.allUsers().size(), 2);
        QVERIFY(client->subscribedAudio.isEmpty());
        QVERIFY(client->subscribedVideo.isEmpty());
        QCOMPARE(log.lines().size(), 1);
    }

    // Walks through four states: one flag, the same flag again, two flags and no flag. The running
    // totals of the spies show that the identifier and the roster are announced together, and only
    // when the identifier changes.
    void loudestSpeaker()
    {
        KTWatchPartyViewModel vm;
        const auto me = makeUser("me");
        const auto ann = makeUser("ann");
        const auto bob = makeUser("bob");
        const CVMeeting meeting = meetingWith({me, ann, bob});
        QSignalSpy uid(vm.roster(), &PartyRoster::loudestUserUidChanged);
        QSignalSpy roster(vm.roster(), &PartyRoster::allUsersChanged);
        QSignalSpy willChange(&vm, &KTWatchPartyViewModel::objectWillChange);

        // The flags decide; the participant passed with the event does not.
        bob->setLoudest(true);
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(meeting, ann);
        QCOMPARE(vm.loudestUserUid(), QStringLiteral("bob"));
        QCOMPARE(uid.count(), 1);
        QCOMPARE(roster.count(), 1);

        // The same participant again: nothing at all is assigned.
        willChange.clear();
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(meeting, bob);
        QCOMPARE(willChange.count(), 0);

        // Two flagged: the first in list order is recorded.
        ann->setLoudest(true);
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(meeting, bob);
        // Ann stands before Bob in the list, so she takes over although Bob is still flagged and
        // is named by the event.
        QCOMPARE(vm.loudestUserUid(), QStringLiteral("ann"));
        QCOMPARE(roster.count(), 2);

        // The flag disappears everywhere: empty identifier, roster republished once.
        ann->setLoudest(false);
        bob->setLoudest(false);
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(meeting, CVMeetingUserRef());
        QCOMPARE(vm.loudestUserUid(), QString());
        QCOMPARE(roster.count(), 3);
        // With the identifier already empty, a second report without a speaker is no change, so
        // the counts stay at three: bob, ann and empty.
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(meeting, CVMeetingUserRef());
        QCOMPARE(roster.count(), 3);
        QCOMPARE(uid.count(), 3);
    }

    // Plays one party from muted to unmuted to switched off, to show that the view model hands the
    // rule the current mute state and announces the hint only when it flips.
    void speakingOnMuteHint()
    {
        KTWatchPartyViewModel vm;
        const auto me = makeUser("me");
        me->setAudioMuted(true);
        const CVMeeting meeting = meetingWith({me, makeUser("ann")});
        QSignalSpy hint(vm.roster(), &PartyRoster::isUserSpeakingOnMuteChanged);
        QSignalSpy willChange(&vm, &KTWatchPartyViewModel::objectWillChange);

        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, 20, true);
        QVERIFY(!vm.isUserSpeakingOnMute());
        QCOMPARE(willChange.count(), 0);
        // The last argument is false here and true in the sample before, yet the hint rises: the
        // level of 21 decides.
        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, 21, false);
        QVERIFY(vm.isUserSpeakingOnMute());
        // Three more loud samples while the hint is up. The counts below stay at one, so they
        // caused no further signal.
        for (int volume : {30, 55, 21})
            emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, volume, true);
        QCOMPARE(hint.count(), 1);
        QCOMPARE(willChange.count(), 1);

        // Unmuted: quiet samples leave the hint, speech clears it.
        me->setAudioMuted(false);
        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, 5, true);
        QVERIFY(vm.isUserSpeakingOnMute());
        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, 25, true);
        QVERIFY(!vm.isUserSpeakingOnMute());
        QCOMPARE(hint.count(), 2);

        // Switched off: muted speech never raises it.
        me->setAudioMuted(true);
        // The hint is down at this point, so level 90 tests only that it is not raised. That a
        // raised one is left alone is covered by the rule's table.
        vm.setShowSpeakingOnMuteView(false);
        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, 90, true);
        QVERIFY(!vm.isUserSpeakingOnMute());
        QCOMPARE(hint.count(), 2);
    }

    void volumeSampleWithoutLocalParticipantIsIgnored()
    {
        KTWatchPartyViewModel vm;
        CVMeeting meeting = meetingWith({makeUser("ann")});
        // Without a local participant nothing says whether the microphone is muted. Level 80 would
        // count as speech, so only the missing participant can keep the hint down; the sample is
        // logged and dropped.
        meeting.localParticipant.reset();
        LogRecorder log;
        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(meeting, 80, true);
        QVERIFY(!vm.isUserSpeakingOnMute());
        QCOMPARE(log.lines().size(), 1);
    }

    void networkState()
    {
        KTWatchPartyViewModel vm;
        const CVMeeting meeting = meetingWith({makeUser("me")});
        QSignalSpy changed(vm.roster(), &PartyRoster::isConnectedToNetworkChanged);

        // With the view switched off, a reported loss is not stored either, so the state keeps its
        // starting value of connected.
        vm.setShowNoInternetView(false);
        emit vm.corvaneClient()->didNetworkConnectedStateUpdated(meeting, false);
        QVERIFY(vm.isConnectedToNetwork());
        QCOMPARE(changed.count(), 0);

        vm.setShowNoInternetView(true);
        // Of these four reports only the first and the third change the state, which gives the two
        // signals expected below.
        for (bool connected : {false, false, true, true})
            emit vm.corvaneClient()->didNetworkConnectedStateUpdated(meeting, connected);
        QVERIFY(vm.isConnectedToNetwork());
        QCOMPARE(changed.count(), 2);
    }

    // The rows cross the device with its new state. Only unmuting the microphone takes the hint
    // down; turning the camera on leaves it, since it says nothing about speech.
    void localMicrophoneAndCamera_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("hintAfter"); // the hint was shown before the event
        QTest::addColumn<QString>("eventName");
        QTest::addColumn<QString>("eventKey");
        QTest::newRow("microphone muted: hint kept") << false << true << true << "watchPartyMicClick" << "micEvent";
        QTest::newRow("microphone unmuted: hint cleared")
            << false << false << false << "watchPartyMicClick" << "micEvent";
        QTest::newRow("camera off") << true << true << true << "watchPartyVideoClick" << "videoEvent";
        QTest::newRow("camera on: hint untouched") << true << false << true << "watchPartyVideoClick" << "videoEvent";
    }

    // Checks one local status report from end to end: the stored flag, the local user, the roster,
    // the hint and the analytics event, including what the view model held at the moment the event
    // was posted.
    void localMicrophoneAndCamera()
    {
        QFETCH(bool, camera);
        QFETCH(bool, muted);
        QFETCH(bool, hintAfter);
        QFETCH(QString, eventName);
        QFETCH(QString, eventKey);

        KTWatchPartyViewModel vm;
        // Analytics are switched on before the report, because exactly one event is expected from
        // it.
        vm.setMixpanelEventsEnabled(true);
        vm.setIsUserSpeakingOnMute(true);
        // Both flags start opposite to the reported state. The one for the device under test must
        // then change, and a change to the other by mistake would show.
        vm.setIsLocalUserMicMuted(!muted);
        vm.setIsLocalUserVideoMuted(!muted);
        const auto me = makeUser("me");
        // The local user is listed second, so taking the first participant for the local user
        // would fail.
        const CVMeeting meeting = meetingWith({makeUser("ann"), me});
        CVMeeting withLocal = meeting;
        withLocal.localParticipant = me;

        // The event must report the state already stored.
        bool flagAtEvent = !muted;
        int rosterAtEvent = -1;
        QList<QVariantMap> events;
        // The callback reads the view model while the event is being posted. An event sent before
        // the flag or the roster was stored would record the old values.
        auto observer = NotificationCenter::defaultCenter().addObserver(kAnalytics, nullptr, [&](const Notification &n) {
            events << n.userInfo.toMap();
            flagAtEvent = camera ? vm.isLocalUserVideoMuted() : vm.isLocalUserMicMuted();
            rosterAtEvent = int(vm.allUsers().size());
        });
        if (camera)
            emit vm.corvaneClient()->didLocalUserVideoStatusUpdated(withLocal, muted);
        else
            emit vm.corvaneClient()->didLocalUserMicStatusUpdated(withLocal, muted);
        // The observer captures locals by reference, so it has to be removed before this function
        // ends; a later post would otherwise write to variables that are gone.
        NotificationCenter::defaultCenter().removeObserver(observer);

        QCOMPARE(vm.localUser(), me);
        QCOMPARE(camera ? vm.isLocalUserVideoMuted() : vm.isLocalUserMicMuted(), muted);
        QCOMPARE(camera ? vm.isLocalUserMicMuted() : vm.isLocalUserVideoMuted(), !muted); // the other flag untouched
        QCOMPARE(vm.allUsers(), meeting.allParticipants);
        QCOMPARE(vm.isUserSpeakingOnMute(), hintAfter);
        QCOMPARE(events.size(), 1);
        // The event says whether the device is on, which is the reverse of the muted flag: muted
        // gives "FALSE" and unmuted gives "TRUE".
        QCOMPARE(events.first().value("eventName").toString(), eventName);
        QCOMPARE(events.first().value("properties").toMap().value(eventKey).toString(),
                 muted ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        QCOMPARE(flagAtEvent, muted);
        QCOMPARE(rosterAtEvent, 2);
    }

    // The mute state comes as an argument of the signal, so it can be stored even when the meeting
    // lacks a local participant. The user known so far is kept instead of being replaced by an
    // empty reference.
    void localStatusWithoutLocalParticipantKeepsTheLocalUser()
    {
        KTWatchPartyViewModel vm;
        const auto me = makeUser("me");
        vm.setLocalUser(me);
        CVMeeting meeting = meetingWith({makeUser("ann")});
        meeting.localParticipant.reset();
        LogRecorder log;
        emit vm.corvaneClient()->didLocalUserMicStatusUpdated(meeting, true);
        emit vm.corvaneClient()->didLocalUserVideoStatusUpdated(meeting, true);
        QCOMPARE(vm.localUser(), me);
        QVERIFY(vm.isLocalUserMicMuted());
        QVERIFY(vm.isLocalUserVideoMuted());
        // One line for each of the two reports.
        QCOMPARE(log.lines().size(), 2);
    }

    void tileNameLabel_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("isLocal");
        QTest::addColumn<QString>("label");
        QTest::newRow("first word") << "Ada King Lovelace" << false << "Ada";
        QTest::newRow("one word") << "Grace" << false << "Grace";
        QTest::newRow("empty name: no label") << "" << false << "";
        // Splitting " Ada" at the space gives an empty first piece, and that piece is the label.
        // The name is not trimmed first.
        QTest::newRow("split at single spaces: a leading space gives nothing") << " Ada" << false << "";
        QTest::newRow("local user") << "Ada Lovelace" << true << "You";
        // For the local user the name is not looked at, so even an empty one gives "You".
        QTest::newRow("local user without a name") << "" << true << "You";
    }

    void tileNameLabel()
    {
        QFETCH(QString, displayName);
        QFETCH(bool, isLocal);
        // The slot has the same name as the function under test and hides it inside the class,
        // hence the explicit namespace. QTEST compares the result with the "label" column of the
        // current row.
        QTEST(wp::tileNameLabel(displayName, isLocal), "label");
    }

    // The grid moves tiles only when their number or the screen changes.
    void videoGridFollowsCountAndScreen_data()
    {
        // The event column names the step taken, announcements the expected number of grid
        // signals, and tiles the number of frames afterwards, starting from three participants.
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("announcements");
        QTest::addColumn<int>("tiles");
        QTest::newRow("join") << "join" << 1 << 4;
        QTest::newRow("leave") << "leave" << 1 << 2;
        QTest::newRow("mute") << "mute" << 0 << 3;
        QTest::newRow("loudest") << "loudest" << 0 << 3;
        QTest::newRow("wider screen") << "screen" << 1 << 3;
        QTest::newRow("same screen") << "same screen" << 0 << 3;
    }

    void videoGridFollowsCountAndScreen()
    {
        QFETCH(QString, event);
        QFETCH(int, announcements);
        QFETCH(int, tiles);
        auto vm = m_fixture.makeViewModel();
        // The screen size is given before the join, so that the starting layout is already
        // computed for 390 by 844.
        vm->setScreenSize(QSizeF(390, 844));
        QList<CVMeetingUserRef> users{makeUser("a"), makeUser("b"), makeUser("c")};
        emit vm->corvaneClient()->didLocalUserJoinedMeeting(meetingWith(users), users.first());
        // The layout is copied and the spy created only after the setup, so the signals of the
        // first join are not counted.
        const VideoGridLayout before = vm->roster()->videoGrid();
        QSignalSpy moved(vm->roster(), &PartyRoster::videoGridChanged);

        if (event == QLatin1String("join")) {
            users << makeUser("d");
            emit vm->corvaneClient()->didRemoteUserJoinedMeeting(meetingWith(users), users.last());
        } else if (event == QLatin1String("leave")) {
            // The participant leaves the list before the meeting is built, so the report carries
            // the two who remain and names the one who is gone.
            const CVMeetingUserRef leaver = users.takeLast();
            emit vm->corvaneClient()->didRemoteUserLeftMeeting(meetingWith(users), leaver, CVUserLeftReason::leaveMeeting);
        } else if (event == QLatin1String("mute")) {
            // The flag is set on the shared object and the list is reported again. The roster is
            // republished, but three tiles stay three tiles and the grid is silent.
            users[1]->setAudioMuted(true);
            emit vm->corvaneClient()->didRemoteUserMicStatusUpdated(meetingWith(users), users[1], true);
        } else if (event == QLatin1String("loudest")) {
            users[2]->setLoudest(true);
            emit vm->corvaneClient()->didLoudestSpeakerUpdated(meetingWith(users), users[2]);
        } else {
            // Both screen rows end here. The second sets the size already in use, which must not
            // count as a change.
            vm->setScreenSize(event == QLatin1String("screen") ? QSizeF(500, 844) : QSizeF(390, 844));
        }

        QCOMPARE(moved.count(), announcements);
        const VideoGridLayout after = vm->roster()->videoGrid();
        QCOMPARE(after.tileFrames.size(), tiles);
        // Ties the signal to the content: the layouts differ exactly when a change was announced.
        QCOMPARE(after == before, announcements == 0);
        // The widths follow the screen: with three tiles the first takes 279/360 of it, so 500
        // gives 387.5.
        if (event == QLatin1String("screen"))
            QCOMPARE(after.tileFrames.first().width(), 500.0 * 279 / 360);
    }
};

QTEST_MAIN(TestRoster)
#include "tst_roster.moc"
