#pragma once

#include "cv_types.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

class QDateTime;

#include <chrono>
#include <functional>
#include <variant>

class QObject;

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
/// REST scheme): the user name is the expiry as Unix seconds, the password the base64 of its
/// HMAC-SHA-1 under the secret. The expiry is `lifetime` past the start of the current hour, so every
/// copy of the service hands out the same credentials within an hour, each valid at least `lifetime`
/// minus an hour.
RoomCredentials::Relay turnRelay(const QString &url, const QByteArray &secret, const QDateTime &now,
                                 std::chrono::seconds lifetime);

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

/// Limits wrong invitations, per party and per address, with a bucket of attempts each that refills
/// at a steady rate: `kPartyAttempts` wrong PINs at once for a party, then one more every
/// `kPartyRefill`; `kAddressAttempts` for an address, then one every `kAddressRefill`. While a bucket
/// is empty every attempt is refused, the right PIN too, so a refusal says nothing of the PIN.
///
/// At the party's rate a six-digit PIN takes on average 500,000 × 120 s ≈ 1.9 years to guess. The
/// buckets kept are bounded (`kMaxTracked` in all, half for parties, half for addresses): a refilled
/// bucket says nothing and is dropped first, and when every tracked bucket still holds failures,
/// attempts from new parties or addresses are refused until one refills (`allow()` says which).
class PartyAttemptLimiter
{
public:
    /// The limiter's clock: steady, so that setting the wall clock opens no bucket.
    using Clock = std::chrono::steady_clock;
    /// A party's bucket: wrong PINs at once, and the time that gives back one.
    ///@{
    static constexpr int kPartyAttempts = 5;
    static constexpr std::chrono::seconds kPartyRefill{120};
    ///@}
    /// An address's bucket: wrong invitations at once, and the time that gives back one.
    ///@{
    static constexpr int kAddressAttempts = 20;
    static constexpr std::chrono::seconds kAddressRefill{30};
    ///@}
    /// Buckets kept at most, parties and addresses together.
    static constexpr qsizetype kMaxTracked = 100'000;

    /// Whether an attempt for `partyId` from `address` may be checked now; otherwise `retryAfter`
    /// says when the first of the two refills by one.
    bool allow(const QString &partyId, const QString &address, Clock::time_point now,
               std::chrono::seconds *retryAfter = nullptr);
    /// A wrong PIN (or an unknown party) for `partyId` from `address`.
    void recordFailure(const QString &partyId, const QString &address, Clock::time_point now);
    /// The address's bucket alone, for a service whose party buckets live where the parties do.
    bool allowAddress(const QString &address, Clock::time_point now, std::chrono::seconds *retryAfter = nullptr);
    /// A wrong invitation from `address`, counted in its bucket alone.
    void recordAddressFailure(const QString &address, Clock::time_point now);

    /// The party's bucket kept as tickets where the party lives: one per wrong invitation counted, held
    /// until its release time (Unix milliseconds). Each new ticket is released `kPartyRefill` after the
    /// latest one still held (or after now), so the bucket is full, and every attempt refused, while the
    /// latest release is more than `kPartyAttempts - 1` refills away; the same rate as above.
    /// `partyWait` says how long until an attempt may be checked (zero: now), `nextPartyRelease` the
    /// release of the ticket a wrong invitation now takes.
    ///@{
    static std::chrono::seconds partyWait(const QList<qint64> &releasesMs, qint64 nowMs);
    static qint64 nextPartyRelease(const QList<qint64> &releasesMs, qint64 nowMs);
    ///@}

    /// Replaces kMaxTracked (tests).
    void setMaxTracked(qsizetype count) { m_maxTracked = count; }
    /// The buckets kept now, parties and addresses together.
    qsizetype trackedCount() const { return m_parties.size() + m_addresses.size(); }

private:
    struct Bucket {
        double failures = 0; ///< failures not yet refilled
        Clock::time_point updated;
    };
    static void refill(Bucket &bucket, Clock::time_point now, std::chrono::seconds period);
    static bool makeRoom(QHash<QString, Bucket> &buckets, qsizetype limit, Clock::time_point now,
                         std::chrono::seconds period);
    bool fits(QHash<QString, Bucket> &buckets, const QString &key, int capacity, std::chrono::seconds period,
              Clock::time_point now, std::chrono::seconds *longest) const;
    static void add(QHash<QString, Bucket> &buckets, const QString &key, std::chrono::seconds period, Clock::time_point now);

    QHash<QString, Bucket> m_parties;
    QHash<QString, Bucket> m_addresses;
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

/// The party service's answer to an invitation.
using RoomAccess = std::variant<RoomCredentials, CVMeetingJoinError>;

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
