#pragma once

#include "meeting/party_data_message.h"

#include <QList>
#include <QString>

#include <optional>

namespace wp {

/// Thresholds of keeping the players together, written once. Times are milliseconds.
struct PlaybackSyncLimits {
    /// While playing, a player further than this from the party is asked to seek. Below it, a rate
    /// nudge closes the gap within kSeekThresholdMs / kNudgeFactor = 10 s, unseen; above it a jump is
    /// the lesser harm (the party would laugh half a second apart).
    static constexpr qint64 kSeekThresholdMs = 500;
    /// While paused nothing can be nudged and a seek is not seen: a paused player further than this
    /// from the party's paused position is moved there (half of the 100 ms the party aims for).
    static constexpr qint64 kPausedSeekThresholdMs = 50;
    /// A nudge starts above kNudgeStartMs and lasts until the gap is below kNudgeStopMs: the band
    /// between them is wider than the noise of a clock estimate, so the rate does not flap.
    ///@{
    static constexpr qint64 kNudgeStartMs = 60;
    static constexpr qint64 kNudgeStopMs = 20;
    ///@}
    /// A nudged player plays this much faster or slower than the party (5 %: hardly heard, and
    /// players keep the pitch).
    static constexpr double kNudgeFactor = 0.05;
    /// How often a follower compares its player with the party. A nudge moves the gap by at most
    /// kFollowIntervalMs × kNudgeFactor between two looks, less than the stop band is wide, so a nudge
    /// ends inside the band instead of overshooting to the other side.
    static constexpr qint64 kFollowIntervalMs = 250;
    /// After a seek the module asks for, no other seek for this long (players land on key frames and
    /// take a while to report): what remains is nudged, so an imprecise player is not sent seeking again and again.
    static constexpr qint64 kSeekSettleMs = 2000;
    /// A player report this soon after a request, and within kEchoPositionToleranceMs of where the
    /// request put the player, confirms the request instead of being a user's action. The tolerance is
    /// the seek threshold: a user's seek closer than that is one the module would not seek for either.
    ///@{
    static constexpr qint64 kEchoWindowMs = 3000;
    static constexpr qint64 kEchoPositionToleranceMs = kSeekThresholdMs;
    ///@}
    /// Two rates closer than this are the same (hosts report rates as floats).
    static constexpr double kRateTolerance = 0.005;
    /// Round trips kept for the clock estimate, and the slowest one that still counts (its error may
    /// be half the round trip).
    ///@{
    static constexpr int kClockSampleWindow = 8;
    static constexpr qint64 kMaxClockRoundTripMs = 2000;
    ///@}
};
static_assert(PlaybackSyncLimits::kFollowIntervalMs * PlaybackSyncLimits::kNudgeFactor
                  < 2 * PlaybackSyncLimits::kNudgeStopMs,
              "a nudge would overshoot the stop band between two looks");
static_assert(PlaybackSyncLimits::kNudgeStopMs < PlaybackSyncLimits::kNudgeStartMs
              && PlaybackSyncLimits::kNudgeStartMs < PlaybackSyncLimits::kSeekThresholdMs);

/// What a player is doing: the programme, where it is at `atMs`, whether it plays and how fast.
/// `atMs` is read on one clock: the reporter's own, or the party's once converted (see ClockOffsetEstimate).
struct PlayerState {
    /// The programme the player shows.
    QString programmeId;
    /// Where the player is at `atMs`, in milliseconds from the programme's start.
    qint64 positionMs = 0;
    /// Playing or paused.
    bool isPlaying = false;
    /// How fast it plays (1 is normal).
    double rate = 1.0;
    /// The moment of `positionMs`, in milliseconds since 1970 on one clock.
    qint64 atMs = 0;

    /// Field by field.
    bool operator==(const PlayerState &) const = default;
};

/// Where a player in `state` is at `atMs` of the same clock: it moves at its rate while playing and
/// stays while paused; never before the start.
qint64 positionAt(const PlayerState &state, qint64 atMs);

/// Why a host reports its player's state.
enum class PlayerReportCause {
    userAction, ///< play, pause, seek or another programme, by the user (or a request of ours, see isEchoOf)
    stall,      ///< the player stopped or went on by itself (buffering): the others never follow it
};

/// Whose play, pause and seek the party follows.
enum class PlaybackControl {
    ownerLeads,    ///< the party's owner only (the default)
    everyoneLeads, ///< every participant's; the last action wins
};

/// Whether `participantKey`'s own actions count for the party.
bool mayLead(PlaybackControl control, const QString &participantKey, const QString &ownerKey);

/// Whether an action received from `senderKey` (as the meeting identifies the sender) may be followed:
/// the sender may lead, and is the action's participant, or relays it as the owner (a late joiner's
/// state), or relays it in a party where everyone leads (where a relay gives no power the sender
/// lacks). Nothing named inside a message stands in for the sender.
bool acceptsActionFrom(PlaybackControl control, const QString &ownerKey, const QString &senderKey,
                       const QString &actionParticipantKey);

/// One participant's play, pause or seek: the state it left the player in, on the party's clock.
/// `sequence` counts the participant's own actions; a participant keeps its action times increasing.
struct PlaybackAction {
    /// The participant whose action it is, as the meeting identifies it.
    QString participantKey;
    /// The participant's count of its own actions.
    qint64 sequence = 0;
    /// The state the action left the player in (party clock).
    PlayerState state;

    /// Field by field.
    bool operator==(const PlaybackAction &) const = default;
};

/// The action of the local participant for a report of its player (local clock; `offsetMs` = party −
/// local), after `previousOwn`: the next sequence number, and a time later than the previous one's
/// even when the clock estimate moved back. Values a message cannot carry are brought within range.
PlaybackAction nextOwnAction(const QString &participantKey, const PlayerState &report, qint64 offsetMs,
                             const std::optional<PlaybackAction> &previousOwn);

/// Whether `a` came after `b` in the one order every participant agrees on: by action time on the
/// party's clock, then by participant key, then by sequence. Never true both ways; false for the same action.
bool isLaterThan(const PlaybackAction &a, const PlaybackAction &b);

/// Whether the party follows `candidate` instead of `current` (none yet: any action that counts).
/// An action counts when its participant may lead; a repeat of the current action changes nothing.
bool takesOver(PlaybackControl control, const QString &ownerKey, const PlaybackAction &candidate,
               const std::optional<PlaybackAction> &current);

/// The message that carries `action`, and back; the message gives nothing unless it is of kind playback.
/// The message carries the action as it is: nextOwnAction keeps an own action within the message's ranges.
///@{
PartyPlaybackMessage playbackMessage(const PlaybackAction &action);
std::optional<PlaybackAction> playbackAction(const PartyPlaybackMessage &message);
///@}

/// One round trip to the party's clock: offset = party clock − local clock, and the time spent on
/// the network (the round trip without the time the answer took to be written).
struct ClockSample {
    /// Party clock minus local clock.
    qint64 offsetMs = 0;
    /// Time on the network, both ways.
    qint64 roundTripMs = 0;

    /// Field by field.
    bool operator==(const ClockSample &) const = default;
};

/// The sample of one probe from four readings: when the probe left (local clock), arrived and its
/// answer left (party clock), and when the answer arrived (local clock). The offset is right to
/// within half the round trip whatever the asymmetry of the two ways. Nothing for readings that
/// cannot be (an answer before its probe, a negative round trip) or a round trip above
/// kMaxClockRoundTripMs.
std::optional<ClockSample> clockSample(qint64 probeSentAtMs, qint64 probeReceivedAtMs, qint64 answerSentAtMs,
                                       qint64 answerReceivedAtMs);
/// The same from a clock answer received at `answerReceivedAtMs` (local clock).
std::optional<ClockSample> clockSample(const PartyPlaybackMessage &answer, qint64 answerReceivedAtMs);

/// The offset to the party's clock from the last kClockSampleWindow round trips: the one with the
/// shortest round trip, which has the least room for queueing and asymmetry.
class ClockOffsetEstimate
{
public:
    /// Keeps `sample`, dropping the oldest beyond kClockSampleWindow.
    void addSample(const ClockSample &sample);
    /// Nothing until a first sample.
    std::optional<ClockSample> best() const;
    /// The offset of best(); nothing until a first sample.
    std::optional<qint64> offsetMs() const;
    /// The samples kept (at most kClockSampleWindow).
    qsizetype sampleCount() const { return m_samples.size(); }

private:
    QList<ClockSample> m_samples; // oldest first
};

/// A state moved from one clock to the other (`offsetMs` = party − local).
///@{
PlayerState onPartyClock(const PlayerState &local, qint64 offsetMs);
PlayerState onLocalClock(const PlayerState &party, qint64 offsetMs);
///@}

/// What a follower's host is asked to do.
enum class FollowAction {
    none,     ///< nothing: the player is where the party is
    load,     ///< open the programme at the position
    seek,     ///< jump to the position (and play or pause as asked)
    play,     ///< resume; jump to the position only when `jump`
    pause,    ///< pause; jump to the position only when `jump`
    nudge,    ///< keep going at `rate`, a little faster or slower than the party, until told otherwise
    endNudge, ///< back to the party's rate
};

/// A request to the host: where its player should be, at a moment of the local clock.
struct PlayerRequest {
    /// What to do.
    FollowAction action = FollowAction::none;
    /// The programme the player should show.
    QString programmeId;
    qint64 positionMs = 0; ///< where the player should be at `atMs` (later: further by `rate` while playing)
    qint64 atMs = 0;       ///< local clock
    /// Playing or paused.
    bool isPlaying = false;
    double rate = 1.0;     ///< the rate to play at from now on
    bool jump = false;     ///< move to the position; otherwise go on from where the player is
    /// The player as the request leaves it, once the host has done it: the position asked for after
    /// a jump, otherwise the player's own position going on at the play state and rate asked for.
    /// The module's bookkeeping (see knownPlayer, isEchoOf); the host needs only the fields above.
    PlayerState expected;
    /// When the module last asked for a jump, this request or an earlier one (see kSeekSettleMs).
    std::optional<qint64> lastJumpAtMs;

    /// Field by field.
    bool operator==(const PlayerRequest &) const = default;
};

/// The local player as the module knows it: its last report, or, when the last request is newer,
/// the player as that request leaves it (`expected`), so a host is not asked twice for the same thing.
PlayerState knownPlayer(const PlayerState &lastReport, const std::optional<PlayerRequest> &lastRequest);

/// What the follower's host should do at `nowMs` so that `player` (local clock, see knownPlayer)
/// follows `party` (converted to the local clock). `lastRequest` is the last request made (none:
/// nothing asked yet); the answer carries its bookkeeping on. No seek within kSeekSettleMs of a
/// jump, no second seek to the same paused position. While the local player is stalled (its last
/// report was a stall that left it paused) the follower waits for its next report instead of asking.
PlayerRequest followRequest(const PlayerState &party, const PlayerState &player, qint64 nowMs,
                            const std::optional<PlayerRequest> &lastRequest);

/// Whether `report` (local clock) merely confirms `request`: the same programme, play state and
/// rate as `request.expected`, at most kEchoWindowMs after the request, and within
/// kEchoPositionToleranceMs of where the request put the player by then.
bool isEchoOf(const PlayerState &report, const PlayerRequest &request);

/// What becomes of a report of the local player.
enum class LocalReportOutcome {
    sendToParty,   ///< a user's action that counts: the party follows it
    ownStall,      ///< the player stalled or recovered: followed locally, never sent
    echo,          ///< confirms a request of ours: not an action
    notLeading,    ///< a user's action of a participant who may not lead: the player is brought back
};

/// Which action a user's report is, for the analytics: play or pause when it changes the play state
/// of the player as it was (`before`; none: the first report), else a seek (another position or programme).
enum class PlaybackUserAction { play, pause, seek };
/// The analytics' action for `report` after the player was `before` (see PlaybackUserAction).
PlaybackUserAction userActionOf(const std::optional<PlayerState> &before, const PlayerState &report);

/// What becomes of `report`: a stall stays local, a report that confirms `lastRequest` is an echo,
/// any other goes to the party when the local user may lead (`localMayLead`) and is brought back
/// otherwise.
LocalReportOutcome classifyLocalReport(const PlayerState &report, PlayerReportCause cause,
                                       const std::optional<PlayerRequest> &lastRequest, bool localMayLead);

} // namespace wp
