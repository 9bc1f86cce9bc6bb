#pragma once

#include "party_keys.h"
#include "party_secret.h"
#include "sframe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <mutex>
#include <optional>

namespace wp {

/// What a media frame carries: each kind has a key of its own, so a frame of one cannot pass as the other.
enum class MediaKind { video, audio };

/// How many bytes at the start of an encoded VP8 frame stay readable: the media server and the
/// packetisers read the 3-byte frame tag, and of a key frame (tag bit 0 clear) also the start code and
/// the picture size behind it, 10 bytes in all. An empty frame counts as an inter frame.
qsizetype vp8ClearLength(QByteArrayView frame);

/// Zero bytes sent between a VP8 frame's readable bytes and its SFrame part. The packetiser parses the
/// first bytes of the compressed header for the number of token partitions and fails on what
/// ciphertext says; zeros read as one partition. They are not authenticated and the receiver skips them.
inline constexpr qsizetype kVp8PartitionHintSize = 4;

/// The SFrame sender index of `participantId`'s frames of `kind` in epoch 0: 14 bits of SHA-256 of the
/// id, then one bit for the kind. Participant ids are fresh at every join, so an index never starts
/// again under the same key; two ids sharing an index still have different keys (the base key comes
/// from the id), and each subscription opens one sender's frames only.
quint16 mediaSenderIndex(const QString &participantId, MediaKind kind);

/// Opens the frames of one sender's stream of one kind (one per received stream: its replay window
/// sees that stream's counters only). Not thread-safe: the stream's thread alone uses it.
class MediaFrameOpener
{
public:
    MediaFrameOpener(const PartySecret &secret, const QString &senderId, MediaKind kind);

    /// The frame as the sender encoded it; nothing (and one more failure) when it cannot be opened.
    std::optional<QByteArray> open(QByteArrayView frame);
    /// Frames refused so far, by reason.
    const SFrameReceiver::FailureCounts &failures() const { return m_receiver.failures(); }
    /// The reason of the last refusal.
    std::optional<SFrameReceiver::Failure> lastFailure() const { return m_receiver.lastFailure(); }

private:
    MediaKind m_kind;
    SFrameReceiver m_receiver;
};

/// An encrypted party's media keys for one join: seals the local participant's frames (from any
/// streaming thread; the counters go on across the join's publishing connections, so no nonce is
/// used twice) and makes openers for the others'. Everything in it is secret: never log it.
class PartyMediaKeys
{
public:
    PartyMediaKeys(const PartySecret &secret, const QString &localParticipantId);

    /// `frame` of `kind` as it is sent: VP8 keeps vp8ClearLength() bytes readable, followed by the
    /// partition hint; Opus keeps none. Nothing for a VP8 frame shorter than its readable bytes (no
    /// encoder makes one, and the receiver could not tell where they end) or once the counters are used
    /// up: then the frame is not sent.
    std::optional<QByteArray> seal(MediaKind kind, QByteArrayView frame);
    /// An opener of `senderId`'s frames of `kind`.
    MediaFrameOpener opener(const QString &senderId, MediaKind kind) const { return {m_secret, senderId, kind}; }

private:
    PartySecret m_secret;
    std::mutex m_mutex;
    SFrameSender m_video;
    SFrameSender m_audio;
};

} // namespace wp
