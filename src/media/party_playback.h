#pragma once

#include "media/playback_sync.h"
#include "meeting/cv_client.h"
#include "meeting/party_signal_limits.h"
#include "platform/log.h"
#include "platform/observable_object.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <limits>
#include <optional>

namespace wp {

/// Whether the local user created the party: it started (or rejoins) its own party. Any other
/// participant is the owner only as the meeting attests it (see CVClient::didReceivePlaybackMessage());
/// no name stands in for it.
struct PartyOwner {
    /// The local user started this party (or rejoins its own).
    bool isLocalUser = false;
};

/// Keeps the host's player with the party's: the host's reports become the party's actions when they
/// count (see classifyLocalReport), the party's actions become requests to the host (followRequest,
/// every kFollowIntervalMs while in a party), and round trips to the owner give the party's clock (with
/// the owner present, nothing is asked before the first of them).
/// A follower knows the owner from the first action the meeting attests as the owner's, and asks its
/// clock of that participant alone. A participant arriving later is sent the party's current action by
/// its owner (to the whole party, attested) and by its author.
class PartyPlayback : public ObservableObject
{
    Q_OBJECT
    /// Every participant's play, pause and seek count (otherwise only the owner's).
    Q_PROPERTY(bool everyoneLeads READ everyoneLeads NOTIFY everyoneLeadsChanged)
    /// In a party whose players have a state to follow.
    Q_PROPERTY(bool isFollowingParty READ isFollowingParty NOTIFY isFollowingPartyChanged)

public:
    /// Milliseconds of the local clock.
    using Clock = std::function<qint64()>;

    /// No meeting client until listenTo() gives one; nobody's party until setOwner() says whose.
    explicit PartyPlayback(QObject *parent = nullptr);

    // Observable.
    /// In a party whose players have a state to follow (the isFollowingParty property).
    bool isFollowingParty() const { return m_isFollowingParty; }
    /// Stores it: objectWillChange() before the store, isFollowingPartyChanged() after it.
    void setIsFollowingParty(bool value) { assignObservable(m_isFollowingParty, value, &PartyPlayback::isFollowingPartyChanged); }
    // Plain.
    /// Every participant's play, pause and seek count (configuration "everyoneLeadsPlayback"; otherwise
    /// only the owner's).
    bool everyoneLeads() const { return m_everyoneLeads; }
    /// Stores it and emits everyoneLeadsChanged() (a plain property: no objectWillChange()).
    void setEveryoneLeads(bool value) { assignPlain(m_everyoneLeads, value, &PartyPlayback::everyoneLeadsChanged); }

    /// Sends through `client` from now on and follows its meeting (join, arrivals, departures, leave)
    /// and its playback messages.
    void listenTo(CVClient *client);
    /// Who created the party the user enters (the session says so whenever the way in changes).
    void setOwner(PartyOwner owner) { m_owner = owner; }

    /// The host's player now: `programmeId` at `positionMs`, playing or paused, at `rate`, changed for
    /// `cause`. Reports outside a party are kept for the party to come.
    void reportPlayerState(const QString &programmeId, qint64 positionMs, bool isPlaying, double rate,
                           PlayerReportCause cause);
    /// The same from QML: a user's action, or a stall (`stalled`).
    Q_INVOKABLE void reportPlayer(const QString &programmeId, double positionMs, bool isPlaying, double rate,
                                  bool stalled);

    /// The action the party follows (party clock), if any.
    const std::optional<PlaybackAction> &partyAction() const { return m_current; }
    /// The offset to the party's clock (party − local) in use: 0 for the owner and before a round trip.
    qint64 clockOffsetMs() const;
    /// The owner's participant id in the current meeting, or empty.
    const QString &ownerKey() const { return m_ownerKey; }
    /// Replaces the local clock (tests and benchmarks; the default is the wall clock).
    void setClock(Clock clock) { m_now = std::move(clock); }

signals:
    /// Emitted after the property of the same name is assigned, also to an equal value.
    ///@{
    void everyoneLeadsChanged();
    void isFollowingPartyChanged();
    ///@}
    /// The host's player should do `request` (see FollowAction); the session hands it to the host.
    void playerRequested(const wp::PlayerRequest &request);
    /// The local user's play, pause or seek went to the party.
    void userActionSent(wp::PlaybackUserAction action);

private:
    PlaybackControl control() const
    {
        return m_everyoneLeads ? PlaybackControl::everyoneLeads : PlaybackControl::ownerLeads;
    }
    void localJoined(const CVMeeting &meeting, const CVMeetingUserRef &user);
    void localLeft();
    void remoteJoined(const CVMeeting &meeting, const CVMeetingUserRef &user);
    void received(const CVMeeting &meeting, const CVMeetingUserRef &sender, const PartyPlaybackMessage &message,
                  bool attested);
    void resolveOwner(const CVMeeting &meeting);
    void adopt(const PlaybackAction &action);
    void follow();
    void probeClock();
    void send(const PartyPlaybackMessage &message, const QString &toUserId = {});

    QPointer<CVClient> m_client;
    PartyOwner m_owner;
    Clock m_now;
    bool m_everyoneLeads = false;
    bool m_isFollowingParty = false;

    bool m_inParty = false;
    QString m_localKey;
    QString m_ownerKey;
    QString m_attestedOwnerKey; // the participant the meeting last attested as the owner
    std::optional<PlaybackAction> m_current;  // party clock
    std::optional<PlaybackAction> m_lastOwn;  // party clock
    std::optional<PlayerState> m_lastReport;  // local clock
    std::optional<PlayerRequest> m_lastRequest;
    bool m_stalled = false; // the last report was a stall that stopped the player
    ClockOffsetEstimate m_clock;
    QTimer m_followTimer;
    QTimer m_probeTimer;
    qint64 m_lastProbeAtMs = std::numeric_limits<qint64>::min() / 2; // this member's latest probe
    SignalBudget m_probeAnswers;   // the owner's answers to members' clock probes
    SignalBudget m_directedSends;  // the last actor's state told to newcomers
    QTimer m_arrivalAnnouncement;  // the owner's state for everyone who arrived in a moment
    RepeatedLine m_directedRefused{QStringLiteral("PlaybackSync"),
                                   QStringLiteral("Newcomers arriving faster than they are told the party's state; some not told")};
};

} // namespace wp
