/*
 * Checks the playback sync rules as plain calculations: each clock reading is passed in as a
 * number, so nothing waits and no player or connection is involved. Probes give the offset between
 * the party's clock and the local one, and that offset translates a leader's state into local
 * time. The follower then compares that state with the player and returns a request, whose
 * expected state later tells the host's own echo from a user's action. A user's action goes back
 * out with a sequence number and a party time. Several tests simulate this loop over 30 seconds
 * with a host that obeys.
 */
#include "media/playback_sync.h"

#include <QtTest>

#include <algorithm>

using namespace wp;
using Limits = PlaybackSyncLimits;

namespace {

const QString kMatch = QStringLiteral("match-17");
// The names matter where actions tie: "ana" sorts before "ben", "cleo" and "dan", so the owner
// loses a tie that is settled by key.
const QString kOwner = QStringLiteral("ana");

// The time comes before the sequence here but after it in the struct. The state is playing at
// normal rate, and its time is what orders actions.
PlaybackAction action(const QString &key, qint64 atMs, qint64 sequence = 0, qint64 positionMs = 60'000)
{
    return {key, sequence, {kMatch, positionMs, true, 1.0, atMs}};
}

// A state says where the player was at `atMs`; later positions are worked out from it, so the two
// numbers belong together.
PlayerState playing(qint64 positionMs, qint64 atMs, double rate = 1.0)
{
    return {kMatch, positionMs, true, rate, atMs};
}

PlayerState paused(qint64 positionMs, qint64 atMs)
{
    return {kMatch, positionMs, false, 1.0, atMs};
}

// A probe with the given delays each way and the time the answer took to be written, to a party
// clock `offset` ahead of the local one.
ClockSample sampleOf(qint64 offset, qint64 out, qint64 back, qint64 hold = 1, qint64 t0 = 1'000'000)
{
    // The arrival is read off the party clock, the other end off the local one. With offset 5000
    // and 20 ms each way, a probe sent at 1'000'000 arrives at 1'005'020, is answered at 1'005'021
    // and the answer is back at 1'000'041.
    const qint64 t1 = t0 + out + offset;
    const auto sample = clockSample(t0, t1, t1 + hold, t0 + out + hold + back);
    // The delays used in these tests must form a valid sample, since the result is dereferenced
    // right after.
    Q_ASSERT(sample);
    return *sample;
}

// What a host that does exactly as asked leaves its player in.
PlayerState obey(const PlayerState &player, const PlayerRequest &request)
{
    // With nothing asked the old state stands, and its position keeps running from its own time.
    // Otherwise the expected state replaces it whole, including a nudged rate.
    if (request.action == FollowAction::none)
        return player;
    return request.expected;
}

} // namespace

using Delays = QList<QPair<int, int>>; // each probe's way there and back, oldest first

class TestPlaybackSync : public QObject
{
    Q_OBJECT

private slots:
    // `current` is the action followed so far and `candidate` the one that arrives. The rows first
    // settle who may lead, then which of two permitted actions is later: by time, then by key,
    // then by sequence.
    void whoseActionThePartyFollows_data()
    {
        QTest::addColumn<PlaybackControl>("control");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<PlaybackAction>("candidate");
        QTest::addColumn<std::optional<PlaybackAction>>("current");
        QTest::addColumn<bool>("takes");
        const auto none = std::optional<PlaybackAction>();
        // Sequence 3 against ben's 0 at the same moment lets the tie rows show that the key is
        // compared before the sequence.
        const auto owners = std::optional<PlaybackAction>(action(kOwner, 1000, 3));
        const auto bens = std::optional<PlaybackAction>(action("ben", 1000, 0));
        const auto owner = PlaybackControl::ownerLeads;
        const auto everyone = PlaybackControl::everyoneLeads;
        QTest::newRow("owner's first action") << owner << kOwner << action(kOwner, 5) << none << true;
        QTest::newRow("owner's later action") << owner << kOwner << action(kOwner, 2000, 4) << owners << true;
        QTest::newRow("owner's older action arriving late") << owner << kOwner << action(kOwner, 900, 2) << owners << false;
        QTest::newRow("a friend's later action, owner leads") << owner << kOwner << action("ben", 9000) << owners << false;
        QTest::newRow("a friend's first action, owner leads") << owner << kOwner << action("ben", 9000) << none << false;
        QTest::newRow("owner not known yet") << owner << QString() << action("ben", 9000) << none << false;
        // An action without a key is refused even though everyone may lead and there is nothing to
        // replace.
        QTest::newRow("no participant key") << everyone << kOwner << action(QString(), 9000) << none << false;
        QTest::newRow("a friend's later action, everyone leads") << everyone << kOwner << action("ben", 1001) << owners << true;
        QTest::newRow("a friend's earlier action arriving late") << everyone << kOwner << action("ben", 999) << owners << false;
        QTest::newRow("same moment: the larger key wins") << everyone << kOwner << action("ben", 1000) << owners << true;
        // Sequence 9 does not help: at equal times "ana" is smaller than "ben", and the sequences
        // are not reached.
        QTest::newRow("same moment: the smaller key loses") << everyone << kOwner << action(kOwner, 1000, 9) << bens << false;
        QTest::newRow("same moment and key: the later sequence") << everyone << kOwner << action("ben", 1000, 1) << bens << true;
        // An action equal to the current one is not later, so receiving a copy changes nothing.
        QTest::newRow("the current action again (a late joiner's copy)") << everyone << kOwner << *bens << bens << false;
    }

    void whoseActionThePartyFollows()
    {
        QFETCH(PlaybackControl, control);
        QFETCH(QString, owner);
        QFETCH(PlaybackAction, candidate);
        QFETCH(std::optional<PlaybackAction>, current);
        QFETCH(bool, takes);
        QCOMPARE(takesOver(control, owner, candidate, current), takes);
    }

    // With the owner leading, the sender has to be the owner, whatever the action claims. With
    // everyone leading, the sender may pass on somebody else's action, but neither name may be
    // empty.
    void whoseMessagesAreFollowed_data()
    {
        // The sender as the meeting identifies it, against the participant the action names.
        QTest::addColumn<PlaybackControl>("control");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<bool>("accepted");
        const auto owner = PlaybackControl::ownerLeads;
        const auto everyone = PlaybackControl::everyoneLeads;
        QTest::newRow("the owner's own action") << owner << kOwner << kOwner << true;
        QTest::newRow("a friend's own action, owner leads") << owner << "ben" << "ben" << false;
        QTest::newRow("a friend naming the owner, owner leads") << owner << "ben" << kOwner << false;
        QTest::newRow("the owner relaying a friend's action (late joiner)") << everyone << kOwner << "ben" << true;
        QTest::newRow("a friend relaying, everyone leads") << everyone << "cleo" << "ben" << true;
        QTest::newRow("a friend's own action, everyone leads") << everyone << "ben" << "ben" << true;
        QTest::newRow("no sender") << everyone << QString() << "ben" << false;
        QTest::newRow("no actor") << owner << kOwner << QString() << false;
    }

    void whoseMessagesAreFollowed()
    {
        QFETCH(PlaybackControl, control);
        QFETCH(QString, sender);
        QFETCH(QString, actor);
        QFETCH(bool, accepted);
        QCOMPARE(acceptsActionFrom(control, kOwner, sender, actor), accepted);
    }

    // The positions 1 to 5 serve as tags that show which action won; they play no part in the
    // ordering. Cleo's has the highest sequence but the earliest time, so it loses to the other
    // four.
    void everySideEndsOnTheSameAction()
    {
        // Whatever order the actions arrive in, each participant ends up following the same one.
        QList<PlaybackAction> actions{action(kOwner, 1000, 0, 1), action("ben", 1000, 0, 2),
                                      action("ben", 1000, 1, 3), action("cleo", 999, 5, 4), action("dan", 1000, 0, 5)};
        // next_permutation visits all orders only when it starts from the lowest one, so the list
        // is sorted first with the same comparison the loop uses. The swapped arguments turn
        // "later than" into "earlier than".
        std::sort(actions.begin(), actions.end(), [](const auto &a, const auto &b) { return isLaterThan(b, a); });
        const qint64 expected = 5; // dan: the same latest moment, the largest key
        int orders = 0;
        do {
            // Each order begins with nothing followed, so no result carries over from the previous
            // one.
            std::optional<PlaybackAction> current;
            for (const PlaybackAction &arriving : std::as_const(actions))
                if (takesOver(PlaybackControl::everyoneLeads, kOwner, arriving, current))
                    current = arriving;
            QVERIFY(current);
            QCOMPARE(current->state.positionMs, expected);
            ++orders;
        } while (std::next_permutation(actions.begin(), actions.end(),
                                       [](const auto &a, const auto &b) { return isLaterThan(b, a); }));
        // Five actions, no two of them equal in the ordering, have 5! = 120 orders. A smaller
        // count would mean that two of them tie.
        QCOMPARE(orders, 120);
    }

    // The offset is party time minus local time, so converting to the local clock subtracts it.
    void aLeadersStateMeansTheSameMomentHere_data()
    {
        QTest::addColumn<PlayerState>("party");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("localNow");
        QTest::addColumn<qint64>("position");
        // The party's clock is 5 s ahead: its 105'000 is our 100'000.
        QTest::newRow("playing, 300 ms later here") << playing(60'000, 105'000) << qint64(5000) << qint64(100'300) << qint64(60'300);
        // The 300 ms that have passed count double at rate 2.0, which gives 600 ms of programme.
        QTest::newRow("playing twice as fast") << playing(60'000, 105'000, 2.0) << qint64(5000) << qint64(100'300) << qint64(60'600);
        QTest::newRow("paused: stays") << paused(60'000, 105'000) << qint64(5000) << qint64(190'000) << qint64(60'000);
        // Subtracting -99'000 turns party time 1'000 into local 100'000, and 250 ms have passed
        // since.
        QTest::newRow("party clock behind ours") << playing(60'000, 1'000) << qint64(-99'000) << qint64(100'250) << qint64(60'250);
        // Local 99'000 lies 1000 ms before the state's own time of 100'000, so the sum would be
        // 100 - 1000 = -900; the position stops at 0.
        QTest::newRow("never before the start") << playing(100, 105'000) << qint64(5000) << qint64(99'000) << qint64(0);
    }

    void aLeadersStateMeansTheSameMomentHere()
    {
        QFETCH(PlayerState, party);
        QFETCH(qint64, offset);
        QFETCH(qint64, localNow);
        QFETCH(qint64, position);
        QCOMPARE(positionAt(onLocalClock(party, offset), localNow), position);
        // Converting there and back has to return the very same state: only the time may shift,
        // not the position, the rate or the programme.
        QCOMPARE(onPartyClock(onLocalClock(party, offset), offset), party);
    }

    // A probe's estimate is the true offset plus half of the way there minus the way back, so
    // unequal ways shift it. The probe with the shortest round trip is used because its possible
    // error is smallest.
    void clockOffsetFromRoundTrips_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<Delays>("delays");
        QTest::addColumn<qint64>("estimate");
        QTest::newRow("symmetric") << qint64(5000) << Delays{{20, 20}} << qint64(5000);
        // One probe alone: wrong by half the difference of the two ways.
        QTest::newRow("asymmetric alone") << qint64(5000) << Delays{{10, 90}} << qint64(4960);
        // The fourth probe wins with 9 + 11 = 20 ms, and its error is (9 - 11) / 2 = -1.
        QTest::newRow("noisy: the quickest round trip") << qint64(-73'000)
            << Delays{{10, 12}, {80, 15}, {15, 200}, {9, 11}, {300, 20}, {40, 40}} << qint64(-73'001);
        QTest::newRow("a slow asymmetric burst does not pull it") << qint64(250)
            << Delays{{30, 30}, {900, 10}, {800, 20}, {700, 5}} << qint64(250);
        // The perfect {1, 1} probe is the oldest of nine and has dropped out. Of the rest, {50,
        // 10} takes 60 ms and {40, 30} takes 70, so the result is off by (50 - 10) / 2 = 20.
        QTest::newRow("only the last eight count") << qint64(1000)
            << Delays{{1, 1}, {50, 10}, {50, 10}, {50, 10}, {50, 10}, {50, 10}, {50, 10}, {50, 10}, {40, 30}}
            << qint64(1020);
        // Both trips take 40 ms, with errors of -10 and +10; the expected +10 shows that the later
        // one is used.
        QTest::newRow("equal round trips: the latest") << qint64(0) << Delays{{10, 30}, {30, 10}} << qint64(10);
    }

    void clockOffsetFromRoundTrips()
    {
        QFETCH(qint64, offset);
        QFETCH(Delays, delays);
        QFETCH(qint64, estimate);
        ClockOffsetEstimate clock;
        // Before the first sample there is no offset at all, which callers have to tell apart from
        // an offset of 0.
        QVERIFY(!clock.offsetMs());
        for (const auto &[out, back] : delays)
            clock.addSample(sampleOf(offset, out, back));
        QCOMPARE(clock.offsetMs(), estimate);
        // However the ways differ, the estimate is within half the chosen round trip.
        QVERIFY(std::abs(*clock.offsetMs() - offset) * 2 <= clock.best()->roundTripMs);
        // Older samples are dropped once the window is full, so nine probes leave a count of
        // eight.
        QCOMPARE(clock.sampleCount(), std::min<qsizetype>(delays.size(), Limits::kClockSampleWindow));
    }

    // The outer two readings come from the local clock and the middle two from the party's. Just
    // differences within one clock mean anything, which is why 9000 between 1000 and 1040 is
    // ordinary.
    void impossibleRoundTripsAreNoSamples_data()
    {
        QTest::addColumn<QList<qint64>>("readings"); // probe sent, arrived, answer sent, answer arrived
        QTest::addColumn<bool>("sample");
        QTest::newRow("an ordinary one") << QList<qint64>{1000, 9000, 9002, 1040} << true;
        QTest::newRow("answer back before the probe left") << QList<qint64>{1000, 9000, 9002, 999} << false;
        QTest::newRow("answered before it arrived") << QList<qint64>{1000, 9000, 8999, 1040} << false;
        // The answer was held for 100 ms while the whole trip took 40, which cannot both be true.
        QTest::newRow("the answer held longer than the whole trip") << QList<qint64>{1000, 9000, 9100, 1040} << false;
        // The trip is one millisecond over the limit, with no holding time to take off.
        QTest::newRow("too slow to tell") << QList<qint64>{1000, 9000, 9000, 1001 + Limits::kMaxClockRoundTripMs} << false;
        // The trip is a plain 50 ms, but the two clocks lie almost the whole permitted range
        // apart, so this row tries the arithmetic at its extremes.
        QTest::newRow("at the largest clock readings") << QList<qint64>{PartyPlaybackMessage::kMaxWholeNumber - 50, 0, 0,
                                                                          PartyPlaybackMessage::kMaxWholeNumber} << true;
    }

    void impossibleRoundTripsAreNoSamples()
    {
        QFETCH(QList<qint64>, readings);
        QFETCH(bool, sample);
        QCOMPARE(clockSample(readings[0], readings[1], readings[2], readings[3]).has_value(), sample);
        // The same readings go through the overload that takes a message: three travel in the
        // answer, and the fourth is the local time at which it arrives.
        PartyPlaybackMessage answer;
        answer.kind = PartyPlaybackMessage::Kind::clockAnswer;
        answer.probeSentAtMs = readings[0];
        answer.probeReceivedAtMs = readings[1];
        answer.answerSentAtMs = readings[2];
        QCOMPARE(clockSample(answer, readings[3]).has_value(), sample);
        // The kind is checked before the readings count: even a row with a valid trip yields no
        // sample once the message is a probe.
        answer.kind = PartyPlaybackMessage::Kind::clockProbe;
        QVERIFY(!clockSample(answer, readings[3]));
    }

    // A gap has three zones while both play: up to 60 ms is left alone, up to 500 is closed by
    // running 5% faster or slower, and beyond that the player seeks. In rows expecting no action
    // the last two columns are fillers, since the test returns before comparing them.
    void followingAsksForSeekNudgeOrNothing_data()
    {
        // The party plays at 60'000 now (unless paused); the player is `gap` behind (ahead when negative).
        QTest::addColumn<bool>("partyPlays");
        QTest::addColumn<double>("partyRate");
        QTest::addColumn<bool>("playerPlays");
        QTest::addColumn<double>("playerRate");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<qint64>("lastJumpAgo"); // -1: no earlier request
        QTest::addColumn<FollowAction>("action");
        QTest::addColumn<bool>("jump");
        QTest::addColumn<double>("rate");
        using A = FollowAction;
        const qint64 never = -1;
        QTest::newRow("together") << true << 1.0 << true << 1.0 << qint64(0) << never << A::none << false << 1.0;
        QTest::newRow("within the start of a nudge") << true << 1.0 << true << 1.0 << qint64(60) << never << A::none << false << 1.0;
        QTest::newRow("behind: faster") << true << 1.0 << true << 1.0 << qint64(61) << never << A::nudge << false << 1.05;
        QTest::newRow("ahead: slower") << true << 1.0 << true << 1.0 << qint64(-100) << never << A::nudge << false << 0.95;
        // The player's rate of 1.05 shows that a nudge is under way. It goes on at 30 ms though it
        // would not start there, and ends at 15; the distance between the two limits keeps it from
        // switching on and off.
        QTest::newRow("nudging, in the band: go on") << true << 1.0 << true << 1.05 << qint64(30) << never << A::none << false << 1.0;
        QTest::newRow("nudging, caught up") << true << 1.0 << true << 1.05 << qint64(15) << never << A::endNudge << false << 1.0;
        QTest::newRow("nudging, overshot") << true << 1.0 << true << 1.05 << qint64(-30) << never << A::nudge << false << 0.95;
        QTest::newRow("at the seek threshold: nudged") << true << 1.0 << true << 1.0 << qint64(500) << never << A::nudge << false << 1.05;
        QTest::newRow("beyond it: seek") << true << 1.0 << true << 1.0 << qint64(501) << never << A::seek << true << 1.0;
        QTest::newRow("far ahead: seek back") << true << 1.0 << true << 1.0 << qint64(-120'000) << never << A::seek << true << 1.0;
        // A gap of 3000 would normally mean a seek, but 1000 ms after the last jump the player may
        // still be settling. At 2500 ms, two rows down, the wait is over.
        QTest::newRow("just after a seek: nudged, not sent seeking")
            << true << 1.0 << true << 1.0 << qint64(3000) << qint64(1000) << A::nudge << false << 1.05;
        QTest::newRow("long after a seek: seek") << true << 1.0 << true << 1.0 << qint64(3000) << qint64(2500) << A::seek << true << 1.0;
        QTest::newRow("party twice as fast, behind") << true << 2.0 << true << 2.0 << qint64(100) << never << A::nudge << false << 2.1;
        // The party already runs at the top rate, so there is no faster rate to catch up with and
        // nothing is asked.
        QTest::newRow("party at the fastest rate, behind") << true << 4.0 << true << 4.0 << qint64(100) << never << A::none << false << 4.0;
        QTest::newRow("party paused, player just past it") << false << 1.0 << true << 1.0 << qint64(-40) << never << A::pause << false << 1.0;
        // When the state of play has to change as well, one request does both: it pauses and, if
        // the gap is too large, also jumps.
        QTest::newRow("party paused, player well past it") << false << 1.0 << true << 1.0 << qint64(-300) << never << A::pause << true << 1.0;
        QTest::newRow("both paused, close") << false << 1.0 << false << 1.0 << qint64(50) << never << A::none << false << 1.0;
        // With both paused no rate can close the gap, so the limit is tighter than in play: 50 ms
        // is left, 51 is sought.
        QTest::newRow("both paused, apart") << false << 1.0 << false << 1.0 << qint64(51) << never << A::seek << true << 1.0;
        QTest::newRow("party resumed, player where it paused") << true << 1.0 << false << 1.0 << qint64(40) << never << A::play << false << 1.0;
        QTest::newRow("party resumed a while ago") << true << 1.0 << false << 1.0 << qint64(400) << never << A::play << true << 1.0;
    }

    void followingAsksForSeekNudgeOrNothing()
    {
        QFETCH(bool, partyPlays);
        QFETCH(double, partyRate);
        QFETCH(bool, playerPlays);
        QFETCH(double, playerRate);
        QFETCH(qint64, gap);
        QFETCH(qint64, lastJumpAgo);
        QFETCH(FollowAction, action);
        QFETCH(bool, jump);
        QFETCH(double, rate);
        const qint64 now = 10'000;
        const PlayerState party{kMatch, 60'000, partyPlays, partyRate, now};
        // Both states carry the same time, so the gap holds exactly at `now` whatever the rates
        // are.
        const PlayerState player{kMatch, 60'000 - gap, playerPlays, playerRate, now};
        std::optional<PlayerRequest> last;
        if (lastJumpAgo >= 0) {
            // The earlier request is a jump, and its age is what the rows vary. Its position of 1
            // is far from the party's 60'000, so it does not pass for a request to the same place.
            last = PlayerRequest{FollowAction::seek, kMatch, 1, now - lastJumpAgo, true, 1.0, true, {}, now - lastJumpAgo};
        }
        const PlayerRequest request = followRequest(party, player, now, last);
        QCOMPARE(request.action, action);
        if (action == FollowAction::none)
            return;
        QCOMPARE(request.jump, jump);
        // QCOMPARE allows doubles a tiny relative difference, so a computed 2.0 * 1.05 still
        // matches 2.1.
        QCOMPARE(request.rate, rate);
        QCOMPARE(request.programmeId, kMatch);
        // The request names where the party is, not where the player is, and does so for a nudge
        // as well.
        QCOMPARE(request.positionMs, 60'000);
        QCOMPARE(request.atMs, now);
        QCOMPARE(request.isPlaying, partyPlays);
    }

    // The positions are equal on purpose: a different programme leads to a load before any gap or
    // pause is considered. The party is paused, so the programme is loaded without playing.
    void followingAnotherProgrammeLoadsIt()
    {
        const PlayerState party = paused(754'000, 0);
        PlayerState player = playing(754'000, 0);
        player.programmeId = QStringLiteral("the previous one");
        const PlayerRequest request = followRequest(party, player, 2000, std::nullopt);
        QCOMPARE(request.action, FollowAction::load);
        QVERIFY(request.jump);
        QCOMPARE(request.programmeId, kMatch);
        QCOMPARE(request.positionMs, 754'000);
        QVERIFY(!request.isPlaying);
    }

    void aPausedPlayerIsNotSentToTheSamePlaceTwice()
    {
        // A player that can land only on key frames stays 200 ms off: one seek, then it is left there.
        const PlayerState party = paused(60'000, 0);
        const PlayerState landed = paused(59'800, 1000);
        const PlayerRequest first = followRequest(party, paused(10'000, 0), 500, std::nullopt);
        QCOMPARE(first.action, FollowAction::seek);
        // 200 ms is beyond the 50 allowed in pause, and 4.5 s have passed since the first seek, so
        // settling time is not what holds it back. The earlier request for the same place is.
        QCOMPARE(followRequest(party, landed, 5000, first).action, FollowAction::none);
        // The party moves on to another paused position: that is asked for.
        QCOMPARE(followRequest(paused(90'000, 6000), landed, 7000, first).action, FollowAction::seek);
    }

    // The last row starts 67 ms ahead, just past the start of a nudge. The first two sit exactly
    // on the seek threshold, which still counts as a nudge.
    void aNudgeClosesTheGapWithoutSwinging_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::newRow("behind, just below a seek") << qint64(Limits::kSeekThresholdMs);
        QTest::newRow("ahead, just below a seek") << qint64(-Limits::kSeekThresholdMs);
        QTest::newRow("just enough to start") << qint64(Limits::kNudgeStartMs + 1);
        QTest::newRow("ahead a little") << qint64(-Limits::kNudgeStartMs - 7);
    }

    void aNudgeClosesTheGapWithoutSwinging()
    {
        // The follower looks every kFollowIntervalMs; the host does what it is asked.
        QFETCH(qint64, gap);
        // A 5% nudge closes 50 ms of gap per second, so the largest gap of 500 ms needs about 10
        // seconds; the 30 simulated ones leave time to show that no new nudge follows.
        const PlayerState party = playing(60'000, 0);
        PlayerState player = playing(60'000 - gap, 0);
        std::optional<PlayerRequest> last;
        QList<FollowAction> asked;
        for (qint64 now = 0; now <= 30'000; now += Limits::kFollowIntervalMs) {
            const PlayerRequest request = followRequest(party, knownPlayer(player, last), now, last);
            if (request.action != FollowAction::none) {
                asked.append(request.action);
                // The last request changes only when something was asked, so a look that asks for
                // nothing leaves the running nudge on record.
                last = request;
                player = obey(player, request);
            }
            // Positive means the player is still behind. The sign of the starting gap decides
            // which side counts as overshooting.
            const qint64 left = positionAt(party, now) - positionAt(player, now);
            // Never past the party by more than the stop band on the other side.
            QVERIFY2(gap > 0 ? left > -Limits::kNudgeStopMs : left < Limits::kNudgeStopMs, qPrintable(QString::number(left)));
        }
        // One nudge and one end is the whole list, so the follower neither restarted, reversed nor
        // sought on the way.
        QCOMPARE(asked, (QList<FollowAction>{FollowAction::nudge, FollowAction::endNudge}));
        QVERIFY(std::abs(positionAt(party, 30'000) - positionAt(player, 30'000)) < Limits::kNudgeStopMs);
    }

    void aSeekThatLandsShortIsNotRepeatedAtOnce()
    {
        // The host's first seek lands 700 ms short (still buffering when it reports); the follower
        // nudges while the seek settles instead of seeking again at the next look, then seeks once more.
        const PlayerState party = playing(60'000, 0);
        // 40 seconds behind is far beyond the threshold, so the first look at 0 already seeks.
        PlayerState player = playing(20'000, 0);
        std::optional<PlayerRequest> last;
        QList<qint64> seeks;
        for (qint64 now = 0; now <= 30'000; now += Limits::kFollowIntervalMs) {
            const PlayerRequest request = followRequest(party, knownPlayer(player, last), now, last);
            if (request.action == FollowAction::none)
                continue;
            last = request;
            player = obey(player, request);
            // Obeying puts the player on target, so the shortfall is taken off afterwards, for the
            // first jump alone. The 700 ms left exceed the seek threshold, and a nudge closes at
            // most 125 of them in 2.5 s, so a second seek is still due once the first has settled.
            if (request.jump) {
                if (seeks.isEmpty())
                    player.positionMs -= 700;
                seeks.append(now);
                last->expected = player; // as the host's report tells
            }
        }
        // The looks fall on multiples of the follow interval, so the second time matches only
        // while the settle time is such a multiple.
        QCOMPARE(seeks, (QList<qint64>{0, Limits::kSeekSettleMs}));
        QVERIFY(std::abs(positionAt(party, 30'000) - positionAt(player, 30'000)) < Limits::kNudgeStopMs);
    }

    // A report is compared with what the request would have led to by the time of the report: 400
    // ms after asking for 60'000, that is 60'400.
    void whatBecomesOfALocalReport_data()
    {
        // The module asked at 10'000 to play from 60'000 at the party's rate (or nudged, below).
        QTest::addColumn<PlayerState>("report");
        QTest::addColumn<PlayerReportCause>("cause");
        QTest::addColumn<FollowAction>("asked"); // none: nothing asked
        QTest::addColumn<bool>("mayLead");
        QTest::addColumn<LocalReportOutcome>("outcome");
        using O = LocalReportOutcome;
        const auto user = PlayerReportCause::userAction;
        const auto stall = PlayerReportCause::stall;
        QTest::newRow("the seek done") << playing(60'400, 10'400) << user << FollowAction::seek << true << O::echo;
        // The player is 300 ms short of the expected 60'400, which is still close enough to be the
        // request's own result.
        QTest::newRow("landed on a key frame early") << playing(60'100, 10'400) << user << FollowAction::seek << true << O::echo;
        // The echo is recognised before the right to lead is asked about, so a follower's obedient
        // player is not taken for a user's attempt to lead.
        QTest::newRow("the follower's seek done") << playing(60'400, 10'400) << user << FollowAction::seek << false << O::echo;
        QTest::newRow("a user's seek elsewhere") << playing(180'000, 10'400) << user << FollowAction::seek << true << O::sendToParty;
        QTest::newRow("a user's pause right after") << paused(60'400, 10'400) << user << FollowAction::seek << true << O::sendToParty;
        QTest::newRow("a user's faster rate") << playing(60'400, 10'400, 1.5) << user << FollowAction::seek << true << O::sendToParty;
        // The position fits exactly, 4 s on, but a report this late is no longer credited to the
        // request.
        QTest::newRow("too long after") << playing(64'000, 14'000) << user << FollowAction::seek << true << O::sendToParty;
        // The position fits here too, one second back from 60'000, but a report from before the
        // request cannot be its result.
        QTest::newRow("reported before the request") << playing(59'000, 9'000) << user << FollowAction::seek << true << O::sendToParty;
        QTest::newRow("another programme") << PlayerState{QStringLiteral("other"), 60'400, true, 1.0, 10'400} << user
                                           << FollowAction::seek << true << O::sendToParty;
        QTest::newRow("nothing asked") << playing(60'400, 10'400) << user << FollowAction::none << true << O::sendToParty;
        // At rate 1.05, 400 ms of time make 420 ms of programme. The nudged rate is the expected
        // one, so it does not count as a user's change.
        QTest::newRow("the nudge done") << playing(60'420, 10'400, 1.05) << user << FollowAction::nudge << true << O::echo;
        QTest::newRow("a follower's own seek") << playing(180'000, 10'400) << user << FollowAction::seek << false << O::notLeading;
        QTest::newRow("a stall, leading") << paused(60'100, 10'100) << stall << FollowAction::none << true << O::ownStall;
        // The same report with a user's cause would be a pause to send on; the cause is what keeps
        // a stall from stopping the party.
        QTest::newRow("a stall that looks like a pause") << paused(60'100, 10'100) << stall << FollowAction::seek << true << O::ownStall;
    }

    void whatBecomesOfALocalReport()
    {
        QFETCH(PlayerState, report);
        QFETCH(PlayerReportCause, cause);
        QFETCH(FollowAction, asked);
        QFETCH(bool, mayLead);
        QFETCH(LocalReportOutcome, outcome);
        std::optional<PlayerRequest> last;
        if (asked != FollowAction::none) {
            // A nudge changes the rate in place, so it is built with the jump flag off and 1.05 in
            // its expected state; otherwise its echo would not match.
            const bool nudge = asked == FollowAction::nudge;
            const double rate = nudge ? 1.05 : 1.0;
            last = PlayerRequest{asked, kMatch, 60'000, 10'000, true, rate, !nudge, playing(60'000, 10'000, rate), std::nullopt};
        }
        QCOMPARE(classifyLocalReport(report, cause, last, mayLead), outcome);
    }

    // The rows lead to different requests in turn: seek, pause, play, load and nudge.
    void theModulesOwnRequestsAreNeverSentOn_data()
    {
        QTest::addColumn<PlayerState>("party"); // local clock
        QTest::addColumn<PlayerState>("player");
        QTest::newRow("leader skipped back") << playing(30'000, 5000) << playing(95'000, 5000);
        QTest::newRow("leader paused") << paused(61'000, 5000) << playing(60'700, 5000);
        QTest::newRow("leader resumed") << playing(61'000, 5000) << paused(61'000, 5000);
        QTest::newRow("leader changed programme") << playing(0, 5000)
                                                  << PlayerState{QStringLiteral("trailer"), 12'000, true, 1.0, 5000};
        QTest::newRow("a little behind") << playing(61'000, 5000) << playing(60'800, 5000);
    }

    void theModulesOwnRequestsAreNeverSentOn()
    {
        // The host does what it is asked and reports it (as hosts report every change) 150 ms later:
        // not an action, and nothing more to ask.
        QFETCH(PlayerState, party);
        QFETCH(PlayerState, player);
        const qint64 now = 5100;
        const PlayerRequest request = followRequest(party, player, now, std::nullopt);
        QVERIFY(request.action != FollowAction::none);
        PlayerState report = request.expected;
        // The position has to be worked out before the time is moved. The other way round no time
        // would seem to have passed, and the report would lack the 150 ms played.
        report.positionMs = positionAt(report, now + 150);
        report.atMs = now + 150;
        // The answer may not depend on who leads: if a leader's obedient player were taken for a
        // user, the request would travel back to the party.
        for (bool leads : {true, false})
            QCOMPARE(classifyLocalReport(report, PlayerReportCause::userAction, request, leads), LocalReportOutcome::echo);
        // The report is fed back in 100 ms after it was made. For the nudge row the gap is still
        // about 190 ms, but the nudge is already running, so there is nothing to add.
        QCOMPARE(followRequest(party, knownPlayer(report, request), now + 250, request).action, FollowAction::none);
    }

    void ownActionsGoOutInOrderAndWithinRange()
    {
        // The third argument is the clock offset: local 1000 plus 5000 gives party time 6000.
        const PlaybackAction first = nextOwnAction("ben", playing(60'000, 1000), 5000, std::nullopt);
        QCOMPARE(first.sequence, 0);
        QCOMPARE(first.state, playing(60'000, 6000));
        // The clock estimate moved back by 100 ms: the next action still comes after the first.
        const PlaybackAction second = nextOwnAction("ben", playing(70'000, 1050), 4900, first);
        QCOMPARE(second.sequence, 1);
        QCOMPARE(second.state.atMs, 6001);
        QCOMPARE(second.state.positionMs, 70'051);
        QVERIFY(takesOver(PlaybackControl::everyoneLeads, kOwner, second, first));
        // A host's rate beyond what a message carries is brought within range.
        const PlaybackAction fast = nextOwnAction("ben", playing(70'000, 9000, 16.0), 0, second);
        QCOMPARE(fast.state.rate, PartyPlaybackMessage::kMaxRate);
        // JSON has no way to write NaN, so the rate falls back to 1.0. The time would equal the
        // previous action's 9000 and becomes 9001.
        const PlaybackAction odd = nextOwnAction("ben", playing(-5, 9000, qQNaN()), 0, fast);
        QCOMPARE(odd.state.rate, 1.0);
        QCOMPARE(odd.state.atMs, fast.state.atMs + 1);
        QCOMPARE(odd.state.positionMs, 1); // from the start, one millisecond on
        // Each goes out as a message the others accept as the same action.
        for (const PlaybackAction &sent : {first, second, fast, odd}) {
            const auto read = PartyPlaybackMessage::fromJson(playbackMessage(sent).toJson());
            QVERIFY(read);
            // The action read back has to equal the one sent in full; a rate or position altered
            // on the way would leave sender and receivers following different actions.
            QCOMPARE(playbackAction(*read), sent);
        }
        PartyPlaybackMessage probe;
        probe.kind = PartyPlaybackMessage::Kind::clockProbe;
        // A clock probe carries no action, so converting one gives an empty result instead of a
        // default action.
        QVERIFY(!playbackAction(probe));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackSync)
#include "tst_playback_sync.moc"
