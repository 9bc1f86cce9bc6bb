#pragma once

#include "party_keys.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// A new epoch without the server reading it. When a member leaves, one remaining member (the caller
// decides who, the same rule on every member, e.g. the lowest remaining id) makes a random secret for
// the next epoch and seals a copy for each remaining member; all of it travels through the text room,
// which the server reads and may change, so:
//
//  - every member announces an X25519 public key (KeyAnnouncement), tagged with HMAC-SHA256 under a key
//    of the current epoch, so the server cannot slip in a key of its own;
//  - each copy is sealed with AES-256-GCM under a key from X25519(starter's ephemeral key, member's key)
//    and X25519(starter's announced key, member's key) through HKDF, the epoch numbers, the starter's
//    and the member's ids, the keys and the whole list of the new epoch's members in the AAD; so only
//    that member opens it, only a copy from the announced starter opens, and a copy moved to another
//    epoch, member or list is refused.
//
// What a member who left can still do: read everything sent while it was in (it keeps those epochs'
// secrets); it holds the party secret from the invitation, so it reads anything encrypted under epoch
// 0 and the text-room history of that epoch; and it still holds the secret of the epoch it left in, so
// it can tag announcements of that epoch. The directory therefore keeps the first key announced for a
// member and refuses any other (members announce at the start of each epoch, while all are in); a
// member that sees its own id with a key not its own knows someone forges. What it cannot do: read any
// later epoch, as long as the remaining members refuse to include it (it is in no copy's list and can
// open no copy), or start an epoch of its own for them (its copies do not open under the key announced
// for the starter the members expect).

namespace wp {

/// A member's X25519 key pair for a party (RFC 7748). The private half never leaves it.
class MemberKeyPair
{
public:
    /// A new pair from OpenSSL's generator.
    static MemberKeyPair generate();
    /// The pair of a 32-byte private key; nothing for another size.
    static std::optional<MemberKeyPair> fromPrivateKey(const QByteArray &privateKey);

    /// The public key, 32 bytes, as announced.
    const QByteArray &publicKey() const { return m_public; }
    /// The X25519 shared secret with `peerPublicKey`; nothing for a bad or small-order peer key.
    std::optional<QByteArray> agree(const QByteArray &peerPublicKey) const;

private:
    MemberKeyPair(QByteArray privateKey, QByteArray publicKey)
        : m_private(std::move(privateKey)), m_public(std::move(publicKey)) {}
    QByteArray m_private;
    QByteArray m_public;
};

/// Limits every epoch-change message is read within.
struct EpochMessageLimits {
    /// A member id, in UTF-16 units (as a chat message's sender).
    static constexpr qsizetype kMaxMemberIdLength = 64;
    /// Copies in one change: the members a party may have, with room to spare.
    static constexpr qsizetype kMaxCopies = 256;
};

/// A member's public key for an epoch, as it travels in the text room:
/// `{"kind":"e2eeKey","epoch":N,"member":"…","publicKey":"<base64url>","tag":"<base64url>"}`, the tag
/// HMAC-SHA256(announcement key of epoch N, field("watchparty e2ee key") || N(8 BE) || field(member) ||
/// field(publicKey)).
struct KeyAnnouncement {
    quint64 epoch = 0;    ///< the epoch whose members may make it
    QString memberId;     ///< whose key it is
    QByteArray publicKey; ///< the X25519 public key, 32 bytes
    QByteArray tag;       ///< HMAC-SHA256, 32 bytes

    /// The announcement of `publicKey` for `memberId` in the epoch of `current`.
    static KeyAnnouncement make(const EpochSecret &current, const QString &memberId, const QByteArray &publicKey);
    /// Whether it is of the epoch of `current` and its tag matches (compared in constant time).
    bool verify(const EpochSecret &current) const;

    /// One compact JSON object.
    QByteArray toJson() const;
    /// The announcement `bytes` hold; nothing unless it has exactly these fields, of their types,
    /// lengths and ranges, in canonical unpadded base64url.
    static std::optional<KeyAnnouncement> fromJson(const QByteArray &bytes);

    /// Field by field.
    bool operator==(const KeyAnnouncement &) const = default;
};

/// The members' announced keys of one epoch. The first verified key of a member stays; another one for
/// the same member is refused as a conflict (see the note at the top of this file).
class KeyDirectory
{
public:
    /// What add() did with an announcement.
    enum class Outcome {
        added,    ///< a member's first key
        repeated, ///< the key it already has
        refused,  ///< another epoch, or its tag does not match
        conflict, ///< a verified key other than the member's first: someone forges
    };

    /// An empty directory for the epoch of `current`.
    explicit KeyDirectory(EpochSecret current) : m_current(std::move(current)) {}

    /// Adds a member's key if `announcement` verifies.
    Outcome add(const KeyAnnouncement &announcement);
    /// The key announced for `memberId`.
    std::optional<QByteArray> publicKey(const QString &memberId) const;
    /// The members with a key, sorted.
    QStringList members() const { return m_keys.keys(); }
    /// The epoch the directory is of.
    const EpochSecret &current() const { return m_current; }

private:
    EpochSecret m_current;
    QMap<QString, QByteArray> m_keys;
};

/// One member's copy of the next epoch's secret.
struct SealedEpochSecret {
    QString memberId; ///< the member who can open it
    QByteArray nonce; ///< 12 bytes
    QByteArray sealed; ///< AES-256-GCM of the 32-byte secret, tag included (48 bytes)

    /// Field by field.
    bool operator==(const SealedEpochSecret &) const = default;
};

/// The change to the next epoch, as it travels in the text room:
/// `{"kind":"e2eeEpoch","fromEpoch":N,"toEpoch":N+1,"starter":"…","ephemeralKey":"<base64url>",
/// "copies":[{"member":"…","nonce":"<base64url>","sealed":"<base64url>"},…]}`.
struct EpochChange {
    quint64 fromEpoch = 0;   ///< the epoch it leaves
    quint64 toEpoch = 0;     ///< the epoch it starts, fromEpoch + 1
    QString starterId;       ///< who made it
    QByteArray ephemeralKey; ///< the X25519 public key made for this change alone
    QList<SealedEpochSecret> copies; ///< one per other member of the new epoch

    /// Everyone in the new epoch: the starter and each copy's member, sorted.
    QStringList members() const;

    /// One compact JSON object.
    QByteArray toJson() const;
    /// The change `bytes` hold; nothing unless every field is there, of its type, length and range,
    /// toEpoch is fromEpoch + 1, and no member has two copies or is the starter.
    static std::optional<EpochChange> fromJson(const QByteArray &bytes);

    /// Field by field.
    bool operator==(const EpochChange &) const = default;
};

/// A change its starter made, with the epoch it moves the starter to.
struct StartedEpochChange {
    EpochChange change; ///< to send
    EpochSecret next;   ///< the new epoch's secret, for the starter's own keys
};

/// Why a change could not be made or opened.
enum class EpochChangeError {
    missingKey,      ///< a member (or the starter) has no key in the directory, or the starter's is another
    wrongEpoch,      ///< the change does not leave the directory's epoch
    notARecipient,   ///< no copy for this member
    badCopy,         ///< the copy did not open: sealed for another, changed on the way, or not from the starter
    badMemberList,   ///< no members, more than EpochMessageLimits allows, one twice, the starter among them,
                     ///< an id a message cannot carry, or no epoch number left
    noRandom,        ///< the generator failed
};

/// The starter's side: a random secret for the epoch after the directory's and a copy of it for each of
/// `memberIds` (the starter's own id left out), each member's key taken from `directory`.
std::variant<StartedEpochChange, EpochChangeError> startEpochChange(const KeyDirectory &directory,
                                                                    const QString &starterId,
                                                                    const MemberKeyPair &starterKeys,
                                                                    const QStringList &memberIds);
/// A member's side: the next epoch's secret from its copy in `change`, the starter's key taken from
/// `directory`. The caller checks first that `change.starterId` is the member expected to start it.
std::variant<EpochSecret, EpochChangeError> openEpochChange(const EpochChange &change, const KeyDirectory &directory,
                                                            const QString &memberId, const MemberKeyPair &memberKeys);

} // namespace wp
