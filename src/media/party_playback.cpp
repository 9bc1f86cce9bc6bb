#include "party_playback.h"

#include "platform/log.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace wp {

namespace {

const QString kLogArea = QStringLiteral("PartyPlayback");

/// Round trips to the owner: often until the estimate has its window, then now and then for drift.
constexpr int kFirstProbesIntervalMs = 1000;
constexpr int kLaterProbesIntervalMs = 5000;
// Probes sent at most this often, whatever makes them.
constexpr qint64 kProbeSpacingMs = 250;
// The owner answers a member's clock probes at most this often: a member probes once a second at most,
// and one that floods the owner gets no flood of answers (nor the others a flood of traffic); members
// under ever new names share a budget for the party.
constexpr std::chrono::milliseconds kProbeAnswerSpacing{250};
constexpr int kProbeAnswersPerSecond = 20;
// Arrivals the owner answers with the party's state: one announcement for all that arrive within this.
constexpr int kArrivalAnnouncementDelayMs = 200;
// What the participant who acted last tells a newcomer directly, at most this often.
constexpr std::chrono::milliseconds kDirectedSpacing{1000};
constexpr int kDirectedPerFiveSeconds = 10;

} // namespace

PartyPlayback::PartyPlayback(QObject *parent)
    : ObservableObject(parent), m_now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_probeAnswers(kProbeAnswerSpacing, kProbeAnswersPerSecond, std::chrono::seconds(1)),
      m_directedSends(kDirectedSpacing, kDirectedPerFiveSeconds, std::chrono::seconds(5))
{
    m_arrivalAnnouncement.setSingleShot(true);
    m_arrivalAnnouncement.setInterval(kArrivalAnnouncementDelayMs);
    connect(&m_arrivalAnnouncement, &QTimer::timeout, this, [this] {
        if (m_inParty && m_current && !m_localKey.isEmpty() && m_localKey == m_ownerKey)
            send(playbackMessage(*m_current));
    });
    m_followTimer.setInterval(int(PlaybackSyncLimits::kFollowIntervalMs));
    connect(&m_followTimer, &QTimer::timeout, this, &PartyPlayback::follow);
    connect(&m_probeTimer, &QTimer::timeout, this, &PartyPlayback::probeClock);
}

void PartyPlayback::listenTo(CVClient *client)
{
    m_client = client;
    connect(client, &CVClient::didLocalUserJoinedMeeting, this, &PartyPlayback::localJoined);
    connect(client, &CVClient::didLocalUserLeftMeeting, this, [this] { localLeft(); });
    connect(client, &CVClient::didRemoteUserJoinedMeeting, this, &PartyPlayback::remoteJoined);
    connect(client, &CVClient::didRemoteUserLeftMeeting, this,
            [this](const CVMeeting &meeting) { resolveOwner(meeting); });
    connect(client, &CVClient::didReceivePlaybackMessage, this, &PartyPlayback::received);
}

qint64 PartyPlayback::clockOffsetMs() const
{
    if (m_ownerKey.isEmpty() || m_ownerKey == m_localKey)
        return 0;
    return m_clock.offsetMs().value_or(0);
}

void PartyPlayback::localJoined(const CVMeeting &meeting, const CVMeetingUserRef &user)
{
    m_inParty = true;
    const CVMeetingUserRef local = user ? user : meeting.localParticipant;
    m_localKey = local ? local->id() : QString();
    m_current.reset();
    m_lastOwn.reset();
    m_lastRequest.reset();
    m_clock = {};
    m_attestedOwnerKey.clear();
    resolveOwner(meeting);
    // The owner's player is where the party starts.
    if (m_lastReport && !m_localKey.isEmpty() && m_ownerKey == m_localKey) {
        PlayerState now = *m_lastReport;
        now.positionMs = positionAt(now, m_now());
        now.atMs = m_now();
        adopt(nextOwnAction(m_localKey, now, 0, std::nullopt));
        m_lastOwn = m_current;
        send(playbackMessage(*m_current));
    }
    m_followTimer.start();
    probeClock();
}

void PartyPlayback::localLeft()
{
    m_inParty = false;
    m_followTimer.stop();
    m_probeTimer.stop();
    m_probeAnswers.clear();
    m_directedSends.clear();
    m_lastProbeAtMs = std::numeric_limits<qint64>::min() / 2;
    m_arrivalAnnouncement.stop();
    m_current.reset();
    m_lastRequest.reset();
    m_ownerKey.clear();
    m_attestedOwnerKey.clear();
    setIsFollowingParty(false);
}

void PartyPlayback::remoteJoined(const CVMeeting &meeting, const CVMeetingUserRef &user)
{
    const QString previousOwner = m_ownerKey;
    resolveOwner(meeting);
    if (!user)
        return;
    // The owner's goes to the whole party, attested, so the newcomer learns who the owner is (the
    // others have it already: the same action again changes nothing); one for every arrival of a moment.
    if (m_current && !m_localKey.isEmpty() && m_localKey == m_ownerKey) {
        if (!m_arrivalAnnouncement.isActive())
            m_arrivalAnnouncement.start();
    } else if (m_current && m_current->participantKey == m_localKey) {
        if (m_directedSends.take(user->id(), m_now()))
            send(playbackMessage(*m_current), user->id());
        else
            m_directedRefused.log();
    }
    if (m_ownerKey != previousOwner)
        probeClock();
}

void PartyPlayback::resolveOwner(const CVMeeting &meeting)
{
    QString key;
    if (m_owner.isLocalUser)
        key = m_localKey;
    else if (!m_attestedOwnerKey.isEmpty())
        for (const CVMeetingUserRef &user : meeting.allParticipants)
            if (user && user->id() == m_attestedOwnerKey && user->id() != m_localKey)
                key = m_attestedOwnerKey;
    if (key == m_ownerKey)
        return;
    m_ownerKey = key;
    m_clock = {};
    logLine(kLogArea, key.isEmpty() ? QStringLiteral("The party's owner is not present")
                                    : QStringLiteral("The party's owner is %1").arg(key == m_localKey
                                                                                       ? QStringLiteral("the local user")
                                                                                       : QStringLiteral("present")));
}

void PartyPlayback::received(const CVMeeting &meeting, const CVMeetingUserRef &sender,
                            const PartyPlaybackMessage &message, bool attested)
{
    if (!m_inParty || !sender)
        return;
    const QString ownerBefore = m_ownerKey;
    if (attested && message.kind == PartyPlaybackMessage::Kind::playback && sender->id() != m_localKey)
        m_attestedOwnerKey = sender->id();
    resolveOwner(meeting);
    if (m_ownerKey != ownerBefore)
        probeClock();
    const QString from = sender->id();
    const qint64 now = m_now();
    // What others send that is ignored is counted, not each written (RepeatedLine): any member can send it
    // as often as it likes.
    switch (message.kind) {
    case PartyPlaybackMessage::Kind::clockProbe: {
        if (m_ownerKey != m_localKey) {
            static RepeatedLine line(kLogArea,
                                      QStringLiteral("A clock probe for the owner reached another participant; ignored"));
            line.log();
            return;
        }
        if (!m_probeAnswers.take(from, now)) {
            static RepeatedLine line(kLogArea, QStringLiteral("Clock probes faster than they are answered; ignored"));
            line.log();
            return;
        }
        PartyPlaybackMessage answer;
        answer.kind = PartyPlaybackMessage::Kind::clockAnswer;
        answer.participantKey = from;
        answer.probeSentAtMs = message.probeSentAtMs;
        answer.probeReceivedAtMs = now;
        answer.answerSentAtMs = m_now();
        send(answer, from);
        return;
    }
    case PartyPlaybackMessage::Kind::clockAnswer: {
        if (from != m_ownerKey || message.participantKey != m_localKey) {
            static RepeatedLine line(kLogArea,
                                      QStringLiteral("A clock answer not from the owner or not for us; ignored"));
            line.log();
            return;
        }
        if (const auto sample = clockSample(message, now)) {
            m_clock.addSample(*sample);
            if (m_clock.sampleCount() == 1)
                follow(); // the party's state can be read on this clock now
        } else {
            static RepeatedLine line(kLogArea, QStringLiteral("A clock answer with impossible readings; ignored"));
            line.log();
        }
        return;
    }
    case PartyPlaybackMessage::Kind::playback: {
        const auto action = playbackAction(message);
        if (!action || !acceptsActionFrom(control(), m_ownerKey, from, action->participantKey)) {
            static RepeatedLine line(kLogArea,
                                      QStringLiteral("A playback action from a participant who does not lead; ignored"));
            line.log();
            return;
        }
        if (!takesOver(control(), m_ownerKey, *action, m_current))
            return; // older than what the party follows, or the same again
        adopt(*action);
        follow();
        return;
    }
    }
}

void PartyPlayback::adopt(const PlaybackAction &action)
{
    m_current = action;
    if (!m_isFollowingParty)
        setIsFollowingParty(true);
}

void PartyPlayback::reportPlayer(const QString &programmeId, double positionMs, bool isPlaying, double rate,
                                bool stalled)
{
    if (!std::isfinite(positionMs)) {
        logLine(kLogArea, QStringLiteral("A player report without a usable position; ignored"));
        return;
    }
    reportPlayerState(programmeId, qint64(std::llround(positionMs)), isPlaying, rate,
                      stalled ? PlayerReportCause::stall : PlayerReportCause::userAction);
}

void PartyPlayback::reportPlayerState(const QString &programmeId, qint64 positionMs, bool isPlaying, double rate,
                                     PlayerReportCause cause)
{
    if (programmeId.isEmpty() || programmeId.size() > PartyPlaybackMessage::kMaxProgrammeIdLength || positionMs < 0
        || !std::isfinite(rate) || rate <= 0) {
        logLine(kLogArea, QStringLiteral("A player report without a programme, position or rate; ignored"));
        return;
    }
    const qint64 now = m_now();
    const PlayerState report{programmeId, positionMs, isPlaying, rate, now};
    const std::optional<PlayerState> before =
        m_lastReport ? std::optional<PlayerState>(knownPlayer(*m_lastReport, m_lastRequest)) : std::nullopt;
    m_lastReport = report;
    // A stalled player is waited for (its next report says it goes on), never asked to play meanwhile.
    m_stalled = cause == PlayerReportCause::stall && !isPlaying;
    if (!m_inParty)
        return;
    switch (classifyLocalReport(report, cause, m_lastRequest, mayLead(control(), m_localKey, m_ownerKey))) {
    case LocalReportOutcome::sendToParty: {
        const PlaybackAction action = nextOwnAction(m_localKey, report, clockOffsetMs(), m_lastOwn);
        m_lastOwn = action;
        if (takesOver(control(), m_ownerKey, action, m_current))
            adopt(action);
        send(playbackMessage(action));
        emit userActionSent(userActionOf(before, report));
        return;
    }
    case LocalReportOutcome::notLeading:
        logLine(kLogArea, QStringLiteral("Only the owner leads the party's player; bringing the player back"));
        m_lastRequest.reset();
        follow();
        return;
    case LocalReportOutcome::ownStall:
    case LocalReportOutcome::echo:
        return;
    }
}

void PartyPlayback::follow()
{
    if (!m_inParty || !m_current || m_stalled)
        return;
    // With the owner present, nothing is asked before the first round trip to its clock: a position
    // read on another machine's clock could be seconds off.
    if (!m_ownerKey.isEmpty() && m_ownerKey != m_localKey && m_clock.sampleCount() == 0)
        return;
    const qint64 now = m_now();
    const PlayerState party = onLocalClock(m_current->state, clockOffsetMs());
    const PlayerState player = knownPlayer(m_lastReport.value_or(PlayerState{}), m_lastRequest);
    const PlayerRequest request = followRequest(party, player, now, m_lastRequest);
    if (request.action == FollowAction::none)
        return;
    m_lastRequest = request;
    emit playerRequested(request);
}

void PartyPlayback::probeClock()
{
    if (!m_inParty || m_ownerKey.isEmpty() || m_ownerKey == m_localKey) {
        m_probeTimer.stop();
        return;
    }
    // An owner that comes and goes does not make every member probe at each arrival.
    const qint64 now = m_now();
    if (now - m_lastProbeAtMs >= kProbeSpacingMs) {
        m_lastProbeAtMs = now;
        PartyPlaybackMessage probe;
        probe.kind = PartyPlaybackMessage::Kind::clockProbe;
        probe.probeSentAtMs = now;
        send(probe, m_ownerKey);
    }
    const int interval = m_clock.sampleCount() < PlaybackSyncLimits::kClockSampleWindow ? kFirstProbesIntervalMs
                                                                                       : kLaterProbesIntervalMs;
    if (!m_probeTimer.isActive() || m_probeTimer.interval() != interval)
        m_probeTimer.start(interval);
}

void PartyPlayback::send(const PartyPlaybackMessage &message, const QString &toUserId)
{
    if (CVClient *client = m_client)
        client->sendPlaybackMessage(message, toUserId);
}

} // namespace wp
