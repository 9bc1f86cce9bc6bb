#include "playback_sync.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace wp {

namespace {

using Limits = PlaybackSyncLimits;
using Message = PartyPlaybackMessage;

bool sameRate(double a, double b)
{
    return std::abs(a - b) <= Limits::kRateTolerance;
}

} // namespace

qint64 positionAt(const PlayerState &state, qint64 atMs)
{
    if (!state.isPlaying)
        return state.positionMs;
    // In doubles: times from peers are bounded by the message, and a week is the furthest we go.
    const double moved = double(state.positionMs) + double(atMs - state.atMs) * state.rate;
    return qint64(std::llround(std::clamp(moved, 0.0, double(Message::kMaxPositionMs))));
}

bool mayLead(PlaybackControl control, const QString &participantKey, const QString &ownerKey)
{
    if (participantKey.isEmpty())
        return false;
    switch (control) {
    case PlaybackControl::ownerLeads: return participantKey == ownerKey;
    case PlaybackControl::everyoneLeads: return true;
    }
    return false;
}

bool acceptsActionFrom(PlaybackControl control, const QString &ownerKey, const QString &senderKey,
                       const QString &actionParticipantKey)
{
    if (!mayLead(control, senderKey, ownerKey) || actionParticipantKey.isEmpty())
        return false;
    return senderKey == actionParticipantKey || senderKey == ownerKey || control == PlaybackControl::everyoneLeads;
}

PlaybackAction nextOwnAction(const QString &participantKey, const PlayerState &report, qint64 offsetMs,
                             const std::optional<PlaybackAction> &previousOwn)
{
    PlaybackAction action;
    action.participantKey = participantKey;
    action.sequence = previousOwn ? std::min(previousOwn->sequence + 1, Message::kMaxWholeNumber) : 0;
    action.state = onPartyClock(report, offsetMs);
    action.state.positionMs = std::clamp<qint64>(action.state.positionMs, 0, Message::kMaxPositionMs);
    action.state.rate = std::isfinite(action.state.rate)
                            ? std::clamp(action.state.rate, Message::kMinRate, Message::kMaxRate)
                            : 1.0;
    qint64 at = std::clamp<qint64>(action.state.atMs, 0, Message::kMaxWholeNumber);
    if (previousOwn && at <= previousOwn->state.atMs)
        at = std::min(previousOwn->state.atMs + 1, Message::kMaxWholeNumber);
    action.state.positionMs = positionAt(action.state, at);
    action.state.atMs = at;
    return action;
}

bool isLaterThan(const PlaybackAction &a, const PlaybackAction &b)
{
    return std::tie(a.state.atMs, a.participantKey, a.sequence) > std::tie(b.state.atMs, b.participantKey, b.sequence);
}

bool takesOver(PlaybackControl control, const QString &ownerKey, const PlaybackAction &candidate,
               const std::optional<PlaybackAction> &current)
{
    if (!mayLead(control, candidate.participantKey, ownerKey))
        return false;
    return !current || isLaterThan(candidate, *current);
}

PartyPlaybackMessage playbackMessage(const PlaybackAction &action)
{
    Message message;
    message.kind = Message::Kind::playback;
    message.programmeId = action.state.programmeId;
    message.positionMs = action.state.positionMs;
    message.isPlaying = action.state.isPlaying;
    message.rate = action.state.rate;
    message.atMs = action.state.atMs;
    message.participantKey = action.participantKey;
    message.sequence = action.sequence;
    return message;
}

std::optional<PlaybackAction> playbackAction(const PartyPlaybackMessage &message)
{
    if (message.kind != Message::Kind::playback)
        return std::nullopt;
    return PlaybackAction{message.participantKey, message.sequence,
                          {message.programmeId, message.positionMs, message.isPlaying, message.rate, message.atMs}};
}

std::optional<ClockSample> clockSample(qint64 probeSentAtMs, qint64 probeReceivedAtMs, qint64 answerSentAtMs,
                                       qint64 answerReceivedAtMs)
{
    if (answerReceivedAtMs < probeSentAtMs || answerSentAtMs < probeReceivedAtMs)
        return std::nullopt;
    const qint64 roundTrip = (answerReceivedAtMs - probeSentAtMs) - (answerSentAtMs - probeReceivedAtMs);
    if (roundTrip < 0 || roundTrip > Limits::kMaxClockRoundTripMs)
        return std::nullopt;
    // The probe's way gives offset + outbound delay, the answer's way offset − return delay: their
    // mean is the offset, wrong by half the difference of the two delays, at most half the round trip.
    const qint64 offset = ((probeReceivedAtMs - probeSentAtMs) + (answerSentAtMs - answerReceivedAtMs)) / 2;
    return ClockSample{offset, roundTrip};
}

std::optional<ClockSample> clockSample(const PartyPlaybackMessage &answer, qint64 answerReceivedAtMs)
{
    if (answer.kind != Message::Kind::clockAnswer)
        return std::nullopt;
    return clockSample(answer.probeSentAtMs, answer.probeReceivedAtMs, answer.answerSentAtMs, answerReceivedAtMs);
}

void ClockOffsetEstimate::addSample(const ClockSample &sample)
{
    m_samples.append(sample);
    while (m_samples.size() > Limits::kClockSampleWindow)
        m_samples.removeFirst();
}

std::optional<ClockSample> ClockOffsetEstimate::best() const
{
    if (m_samples.isEmpty())
        return std::nullopt;
    ClockSample best = m_samples.first();
    for (const ClockSample &sample : m_samples)
        if (sample.roundTripMs <= best.roundTripMs) // the later of equals: clocks drift
            best = sample;
    return best;
}

std::optional<qint64> ClockOffsetEstimate::offsetMs() const
{
    const auto sample = best();
    return sample ? std::optional<qint64>(sample->offsetMs) : std::nullopt;
}

PlayerState onPartyClock(const PlayerState &local, qint64 offsetMs)
{
    PlayerState party = local;
    party.atMs = local.atMs + offsetMs;
    return party;
}

PlayerState onLocalClock(const PlayerState &party, qint64 offsetMs)
{
    PlayerState local = party;
    local.atMs = party.atMs - offsetMs;
    return local;
}

PlayerState knownPlayer(const PlayerState &lastReport, const std::optional<PlayerRequest> &lastRequest)
{
    if (!lastRequest || lastRequest->action == FollowAction::none || lastRequest->atMs <= lastReport.atMs)
        return lastReport;
    return lastRequest->expected;
}

namespace {

// The action and what the host is told; followRequest adds what the module expects of it.
PlayerRequest decide(const PlayerState &party, const PlayerState &player, qint64 nowMs,
                     const std::optional<PlayerRequest> &lastRequest)
{
    PlayerRequest request;
    request.programmeId = party.programmeId;
    request.positionMs = positionAt(party, nowMs);
    request.atMs = nowMs;
    request.isPlaying = party.isPlaying;
    request.rate = party.rate;
    if (player.programmeId != party.programmeId) {
        request.action = FollowAction::load;
        request.jump = true;
        return request;
    }
    const qint64 gap = request.positionMs - positionAt(player, nowMs); // above 0: the player is behind
    const qint64 distance = std::abs(gap);
    const bool settling = lastRequest && lastRequest->lastJumpAtMs
                          && nowMs - *lastRequest->lastJumpAtMs < Limits::kSeekSettleMs;

    if (!party.isPlaying) {
        const bool off = distance > Limits::kPausedSeekThresholdMs;
        if (player.isPlaying) {
            request.action = FollowAction::pause;
            request.jump = off;
            return request;
        }
        // A player that cannot land closer than it did is not sent to the same place again.
        const bool askedAlready = lastRequest && lastRequest->jump && !lastRequest->isPlaying
                                  && lastRequest->programmeId == party.programmeId
                                  && std::abs(lastRequest->positionMs - request.positionMs) <= Limits::kPausedSeekThresholdMs;
        if (off && !askedAlready) {
            request.action = FollowAction::seek;
            request.jump = true;
        }
        return request;
    }

    if (!player.isPlaying) {
        // Starting from a pause, the player can start at the exact place: a jump is not seen.
        request.action = FollowAction::play;
        request.jump = distance > Limits::kPausedSeekThresholdMs && !settling;
        return request;
    }
    if (distance > Limits::kSeekThresholdMs && !settling) {
        request.action = FollowAction::seek;
        request.jump = true;
        return request;
    }
    const bool nudging = !sameRate(player.rate, party.rate);
    if (distance > Limits::kNudgeStartMs || (nudging && distance > Limits::kNudgeStopMs)) {
        const double factor = gap > 0 ? 1.0 + Limits::kNudgeFactor : 1.0 - Limits::kNudgeFactor;
        const double wanted = std::clamp(party.rate * factor, Message::kMinRate, Message::kMaxRate);
        if (!sameRate(player.rate, wanted)) {
            request.action = FollowAction::nudge;
            request.rate = wanted;
        }
        return request;
    }
    if (nudging)
        request.action = FollowAction::endNudge;
    return request;
}

} // namespace

PlayerRequest followRequest(const PlayerState &party, const PlayerState &player, qint64 nowMs,
                            const std::optional<PlayerRequest> &lastRequest)
{
    PlayerRequest request = decide(party, player, nowMs, lastRequest);
    request.lastJumpAtMs = request.jump ? std::optional<qint64>(nowMs)
                                        : lastRequest ? lastRequest->lastJumpAtMs : std::nullopt;
    if (request.action == FollowAction::none)
        return request;
    if (request.jump) {
        request.expected = {request.programmeId, request.positionMs, request.isPlaying, request.rate, nowMs};
    } else {
        request.expected = {player.programmeId, positionAt(player, nowMs), request.isPlaying, request.rate, nowMs};
    }
    return request;
}

bool isEchoOf(const PlayerState &report, const PlayerRequest &request)
{
    if (request.action == FollowAction::none)
        return false;
    const qint64 since = report.atMs - request.atMs;
    const PlayerState &expected = request.expected;
    return report.programmeId == expected.programmeId && report.isPlaying == expected.isPlaying
           && sameRate(report.rate, expected.rate) && since >= 0 && since <= Limits::kEchoWindowMs
           && std::abs(report.positionMs - positionAt(expected, report.atMs)) <= Limits::kEchoPositionToleranceMs;
}

PlaybackUserAction userActionOf(const std::optional<PlayerState> &before, const PlayerState &report)
{
    if (!before || before->isPlaying != report.isPlaying)
        return report.isPlaying ? PlaybackUserAction::play : PlaybackUserAction::pause;
    return PlaybackUserAction::seek;
}

LocalReportOutcome classifyLocalReport(const PlayerState &report, PlayerReportCause cause,
                                       const std::optional<PlayerRequest> &lastRequest, bool localMayLead)
{
    if (cause == PlayerReportCause::stall)
        return LocalReportOutcome::ownStall;
    if (lastRequest && isEchoOf(report, *lastRequest))
        return LocalReportOutcome::echo;
    return localMayLead ? LocalReportOutcome::sendToParty : LocalReportOutcome::notLeading;
}

} // namespace wp
