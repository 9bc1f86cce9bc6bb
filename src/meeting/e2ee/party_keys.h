#pragma once

#include "party_secret.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace wp {

/// What a key protects: pictures and sound, or the text room's messages. Each has keys of its own, so
/// a frame can never be passed off as a message.
enum class KeyChannel { media, text };

/// The SFrame key identifier (KID) of one sender's key in one epoch, as a 64-bit value:
///
///     bits 63…16  epoch        (48 bits)
///     bit  15     channel      (0 media, 1 text)
///     bits 14…0   sender index (15 bits)
///
/// So epoch 0 with senders below 8 fits the SFrame header's config byte, and a receiver holding
/// several epochs at once finds each key by its KID. Sender indices are the caller's to hand out,
/// unique among the senders of an epoch; a sender that starts again within an epoch (a restart, a
/// second device under the same id) must take an index not used before in it: the frame key depends
/// on the KID, so a fresh index means a fresh key and its counter may start at 0 again.
struct PartyKeyId {
    /// The largest epoch a KID holds.
    static constexpr quint64 kMaxEpoch = (quint64(1) << 48) - 1;
    /// The largest sender index.
    static constexpr quint16 kMaxSenderIndex = 0x7fff;

    quint64 epoch = 0;                        ///< the epoch of the key
    KeyChannel channel = KeyChannel::media;   ///< what the key protects
    quint16 senderIndex = 0;                  ///< the sender within the epoch

    /// The KID; only for values within the limits above (see isValid()).
    quint64 value() const;
    /// Whether epoch and sender index are within their limits.
    bool isValid() const { return epoch <= kMaxEpoch && senderIndex <= kMaxSenderIndex; }
    /// The parts of a KID (every 64-bit value has them).
    static PartyKeyId fromValue(quint64 kid);

    /// Field by field.
    bool operator==(const PartyKeyId &) const = default;
};

/// The secret of one epoch of a party, from which every sender's keys come. Epoch 0 comes from the
/// party secret of the invitation; each later one from a random secret its starter distributes (see
/// EpochChange). Both go through HKDF-SHA256 with the epoch number in the info, so one secret used
/// for two epoch numbers gives unrelated keys:
///
///     epoch_secret = HKDF-Expand(HKDF-Extract("", ikm), field("watchparty e2ee epoch") || epoch(8 BE), 32)
///
/// where `ikm` is the party secret or the distributed secret and field(x) is x preceded by its length
/// in 2 bytes, big-endian. Everything here is secret: never log it.
class EpochSecret
{
public:
    /// Length of an epoch secret and of a distributed secret.
    static constexpr qsizetype kSize = 32;
    /// Length of a sender's base key.
    static constexpr qsizetype kBaseKeySize = 32;

    /// Epoch 0, from the invitation's secret: the same for everyone who has the invitation.
    static EpochSecret fromPartySecret(const PartySecret &secret);
    /// Epoch `epoch` (1 or later, within PartyKeyId::kMaxEpoch) from a distributed random secret of kSize
    /// bytes; nothing otherwise.
    static std::optional<EpochSecret> fromDistributedSecret(quint64 epoch, const QByteArray &secret);

    /// The epoch number.
    quint64 epoch() const { return m_epoch; }
    /// The derived epoch secret itself.
    const QByteArray &bytes() const { return m_bytes; }

    /// The SFrame base key of sender `senderId` on `channel`:
    /// HKDF-Expand(epoch_secret, field(label) || epoch(8 BE) || field(UTF-8 sender id), 32), the label
    /// "watchparty e2ee media" or "watchparty e2ee text". Empty for an empty id or one over 1,000 bytes.
    QByteArray baseKey(KeyChannel channel, const QString &senderId) const;
    /// The key members tag their key announcements with in this epoch (label "watchparty e2ee announce").
    QByteArray announcementKey() const;

    /// Compares in constant time.
    friend bool operator==(const EpochSecret &a, const EpochSecret &b);

private:
    EpochSecret(quint64 epoch, QByteArray bytes) : m_epoch(epoch), m_bytes(std::move(bytes)) {}
    static EpochSecret derive(quint64 epoch, const QByteArray &inputKey);
    QByteArray expand(const char *label, QByteArrayView context) const;

    quint64 m_epoch = 0;
    QByteArray m_bytes;
};

} // namespace wp
