#pragma once

#include "cv_types.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QDateTime;
class QTimer;

#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <utility>
#include <variant>


namespace wp {

/// The media server's name and key for a party's rooms. An invitation (party identifier and
/// six-digit PIN) is exchanged for them at the party service; neither can be guessed or worked out
/// from the invitation, so someone who knows only a party's identifier cannot reach its rooms or
/// learn who is in them.
struct RoomCredentials {
    QString room; ///< the rooms' name on the media server
    QString key;  ///< what the media server asks of whoever joins them
    /// The media server the rooms are on, as participants reach it; empty: the client's own setting.
    QUrl mediaServer{};
    /// Relays for participants whose network lets no UDP through to the media server, each as
    /// "turn:host:port?transport=tcp|udp" with the time-limited user name and password it takes.
    struct Relay {
        /// The relay's address, "turn:host:port?transport=tcp|udp".
        QString url;
        /// The time-limited user name.
        QString username;
        /// The password that goes with it.
        QString credential;
        /// Field by field.
        bool operator==(const Relay &) const = default;
    };
    /// The relays, in the order the service names them; none: the media server is reached directly.
    QList<Relay> relays{};
    /// Field by field.
    bool operator==(const RoomCredentials &) const = default;
};

/// Time-limited credentials for a TURN relay that shares `secret` with the party service (the TURN
/// REST scheme), for one party: the user name is the expiry as Unix seconds, a colon and a keyed hash
/// of `partyId` (so the relay's own log tells parties apart without naming them), the password the
/// base64 of its HMAC-SHA-1 under the secret. The expiry is `lifetime` past the start of the current
/// minute: every copy of the service hands out the same credentials within a minute. The relay checks
/// them when an allocation is made, not while it lasts; a client renews them before they expire
/// (`relayRenewalDelay`) for the allocations it makes later.
RoomCredentials::Relay turnRelay(const QString &url, const QByteArray &secret, const QString &partyId, const QDateTime &now,
                                 std::chrono::seconds lifetime);
/// How long after receiving them a client asks for relay credentials again: two thirds of the way
/// to the earliest expiry its user names carry (at least a few seconds); nothing when none carries one.
std::optional<std::chrono::milliseconds> relayRenewalDelay(const QList<RoomCredentials::Relay> &relays, const QDateTime &now);

/// The party service's answer to an invitation.
using RoomAccess = std::variant<RoomCredentials, CVMeetingJoinError>;

/// Keeps a party's relay credentials fresh while it lasts: asks the party service again with the same
/// invitation when `relayRenewalDelay` says, and hands over what it answers; an ask that fails is
/// tried again after `kRetryDelay`. Relays without an expiry are left as they are.
class RelayRenewal : public QObject
{
    Q_OBJECT

public:
    /// Asks the party service; `done` is called once, on `context`'s thread.
    using Ask = std::function<void(QObject *context, std::function<void(const RoomAccess &)> done)>;
    /// How long after a failed ask the next is made.
    static constexpr std::chrono::seconds kRetryDelay{30};

    /// Renews `relays` for as long as this object lives.
    RelayRenewal(Ask ask, const QList<RoomCredentials::Relay> &relays, QObject *parent = nullptr);

signals:
    /// New credentials for the same relays, for the connections made from now on.
    void renewed(const QList<RoomCredentials::Relay> &relays);

private:
    void schedule(const QList<RoomCredentials::Relay> &relays);
    void renew();

    Ask m_ask;
    QTimer *m_timer;
};

/// The secret that makes a party's creator its owner as the servers see it: the party's text room is
/// made with it as the room's secret, which the room asks of every announcement. It is HMAC-SHA-256
/// of the rooms' name (itself worked out from the party identifier) under `secret`, so any copy of a
/// service holding `secret` knows it again, and a room can be ended by name alone. Only the
/// create-party answer gives it, to the creator; no join answer and no log line ever holds it.
QString partyOwnerSecret(const QByteArray &secret, const QString &room);

/// What a party service works out from its access secret for a party: the invitation's PIN and the
/// rooms' credentials. Each is a keyed hash (HMAC-SHA-256) of the party identifier under a label of
/// its own, so a service keeps nothing per party and any copy with the same secret answers alike.
struct PartyAccessCodes {
    QString pin; ///< six digits
    /// The rooms' name and key (no media server, no relays).
    RoomCredentials credentials;

    /// The PIN and credentials of `partyId` under `accessSecret`: the same for the same two, every time.
    static PartyAccessCodes derive(const QByteArray &accessSecret, const QString &partyId);
    /// Whether `pin` is this party's, compared in constant time.
    bool pinMatches(const QString &pin) const;
};

/// A party identifier the service handed out: `prefix` (the media server's name and a dot, or nothing)
/// followed by 16 random hex digits and 16 more that are a keyed hash of the rest under `secret`. A
/// service recognises its own identifiers from the secret alone, so an invitation to a party that
/// cannot exist costs it no table entry and no question to a media server.
///@{
/// `random` (16 hex digits) is drawn anew when empty.
QString issuePartyId(const QByteArray &secret, const QString &prefix, QString random = {});
bool isIssuedPartyId(const QByteArray &secret, const QString &partyId);
///@}

/// What wrong invitations are counted by: an IPv4 address (IPv4-mapped IPv6 ones too) as it is, an
/// IPv6 address by its /64, the network a home or a single machine is given; anything else as written.
QString attemptSource(const QString &address);

/// Limits wrong invitations, per source (`attemptSource`) and per party, each with a bucket that
/// refills at a steady rate: `kAddressAttempts` wrong invitations at once from a source, then one more
/// every `kAddressRefill`; `kPartyAttempts` wrong PINs at once for a party, then one every
/// `kPartyRefill`. While a bucket is empty every attempt it covers is refused, the right PIN too, so a
/// refusal says nothing of the PIN.
///
/// The source's bucket stops one guesser; the party's, four times as fast, stops many: one source
/// guessing at its full rate never empties a party's bucket, so the party's guests are admitted at
/// once while a guesser is held, and a six-digit PIN takes on average 500,000 × 75 s ≈ 1.2 years to
/// guess from any number of sources. Buckets are kept for at most `kMaxTracked` sources and as many
/// parties; when full, the least recently used one is forgotten, so newcomers are never refused for
/// want of room (a forgotten guesser starts again with a full bucket of its own; the party's bounds it).
class PartyAttemptLimiter
{
public:
    /// The limiter's clock: steady, so that setting the wall clock opens no bucket.
    using Clock = std::chrono::steady_clock;
    /// A party's bucket: wrong PINs at once, and the time that gives back one.
    ///@{
    static constexpr int kPartyAttempts = 30;
    static constexpr std::chrono::seconds kPartyRefill{75};
    ///@}
    /// A source's bucket: wrong invitations at once, and the time that gives back one.
    ///@{
    static constexpr int kAddressAttempts = 10;
    static constexpr std::chrono::seconds kAddressRefill{300};
    ///@}
    /// Sources kept at most, and parties at most.
    static constexpr qsizetype kMaxTracked = 100'000;

    /// Whether an attempt for `partyId` from `address` may be checked now; otherwise `retryAfter`
    /// says when the first of the two refills by one.
    bool allow(const QString &partyId, const QString &address, Clock::time_point now,
               std::chrono::seconds *retryAfter = nullptr);
    /// A wrong PIN for `partyId` from `address`.
    void recordFailure(const QString &partyId, const QString &address, Clock::time_point now);
    /// The source's bucket alone, for an invitation to no party, or for a service whose party buckets
    /// live where the parties do.
    bool allowAddress(const QString &address, Clock::time_point now, std::chrono::seconds *retryAfter = nullptr);
    /// A wrong invitation from `address`, counted in its source's bucket alone.
    void recordAddressFailure(const QString &address, Clock::time_point now);

    /// The party's bucket kept as tickets where the party lives, one per wrong PIN, in numbered time
    /// slots of `kPartyRefill` each: a wrong PIN takes the first free slot from the current one on, and
    /// the bucket is empty while the `kPartyAttempts` slots from the current one on are all taken,
    /// that is, while the last of them is (slots are taken in order). A ticket is spent at its slot's end.
    ///@{
    static qint64 currentSlot(qint64 nowMs);
    static qint64 lastSlot(qint64 nowMs) { return currentSlot(nowMs) + kPartyAttempts - 1; }
    static qint64 slotEndMs(qint64 slot);
    /// How long a party whose slots are all taken waits: until the current slot ends.
    static std::chrono::seconds waitWhenFull(qint64 nowMs);
    ///@}

    /// Replaces kMaxTracked (tests).
    void setMaxTracked(qsizetype count) { m_maxTracked = count; }
    /// The buckets kept now, sources and parties together.
    qsizetype trackedCount() const { return m_parties.size() + m_sources.size(); }

private:
    struct Bucket {
        double failures = 0; ///< failures not yet refilled
        Clock::time_point updated;
    };
    /// Buckets by key, the least recently used first to go.
    class Buckets
    {
    public:
        /// The key's bucket, refilled to `now`; a new one (forgetting the oldest at `limit`) when absent.
        Bucket &at(const QString &key, Clock::time_point now, std::chrono::seconds period, qsizetype limit);
        /// The key's bucket refilled to `now`, or nothing; it counts as used.
        Bucket *find(const QString &key, Clock::time_point now, std::chrono::seconds period);
        qsizetype size() const { return m_index.size(); }

    private:
        using Entry = std::pair<QString, Bucket>;
        std::list<Entry> m_order; ///< most recently used first
        QHash<QString, std::list<Entry>::iterator> m_index;
    };
    static void refill(Bucket &bucket, Clock::time_point now, std::chrono::seconds period);
    static bool fits(Buckets &buckets, const QString &key, int capacity, std::chrono::seconds period, Clock::time_point now,
                     std::chrono::seconds *longest);

    Buckets m_parties;
    Buckets m_sources;
    qsizetype m_maxTracked = kMaxTracked;
};

/// What the place that counts a party's wrong invitations (its media server) says of one attempt:
/// it may be answered (a wrong one was counted), it is held back for `retryAfter`, or the count
/// could not be read or written.
struct AttemptVerdict {
    /// Answered, held back, or not counted.
    enum class Kind { allowed, heldBack, unavailable };
    /// What becomes of the attempt.
    Kind kind = Kind::unavailable;
    /// How long a held-back attempt waits; zero otherwise.
    std::chrono::seconds retryAfter{0};
};


/// Asks the party service at `serviceHost` (a host with an optional port, reached over HTTPS with
/// the module's trust) for the credentials of the party in `data`: POST "/api/thirdparty/joinRoom"
/// with {"corvaneId", "roomPIN"}. 200 {"room", "roomKey"} gives them, with the media server the rooms
/// are on ("mediaServer", a ws:// or wss:// address) and relays ("relays": [{"url", "username",
/// "credential"}]) when the service names them; 404 is `invalidMeetingDetails`;
/// 429 is `other` with a text that asks to wait; no answer, or any other, `failedToJoinCall`.
/// `done` is called once, on `context`'s thread, and not at all once `context` is gone.
void requestRoomAccess(const QString &serviceHost, const CVJoinMeetingData &data, QObject *context,
                       std::function<void(const RoomAccess &)> done);

/// What the party service's join path is called.
QString roomAccessPath();

} // namespace wp
