#include "media_frames.h"

#include "party_keys.h"

#include <QCryptographicHash>

namespace wp {

namespace {

constexpr qsizetype kVp8FrameTagSize = 3;
constexpr qsizetype kVp8KeyFrameHeaderSize = 10;

quint64 mediaKid(const QString &senderId, MediaKind kind)
{
    return PartyKeyId{0, KeyChannel::media, mediaSenderIndex(senderId, kind)}.value();
}

QByteArray mediaBaseKey(const PartySecret &secret, const QString &senderId)
{
    return EpochSecret::fromPartySecret(secret).baseKey(KeyChannel::media, senderId);
}

} // namespace

qsizetype vp8ClearLength(QByteArrayView frame)
{
    const bool keyFrame = !frame.isEmpty() && (quint8(frame[0]) & 0x01) == 0;
    return keyFrame ? kVp8KeyFrameHeaderSize : kVp8FrameTagSize;
}

quint16 mediaSenderIndex(const QString &participantId, MediaKind kind)
{
    const QByteArray digest = QCryptographicHash::hash(participantId.toUtf8(), QCryptographicHash::Sha256);
    const quint16 high = quint16((quint8(digest[0]) << 8 | quint8(digest[1])) & 0x3fff);
    return quint16(high << 1 | (kind == MediaKind::audio ? 1 : 0));
}

MediaFrameOpener::MediaFrameOpener(const PartySecret &secret, const QString &senderId, MediaKind kind) : m_kind(kind)
{
    const QByteArray baseKey = mediaBaseKey(secret, senderId);
    if (!baseKey.isEmpty())
        m_receiver.addKey(mediaKid(senderId, kind), baseKey);
}

std::optional<QByteArray> MediaFrameOpener::open(QByteArrayView frame)
{
    if (m_kind == MediaKind::audio) {
        std::optional<SFrameReceiver::Decrypted> opened = m_receiver.unprotect(frame, 0);
        return opened ? std::optional(std::move(opened->payload)) : std::nullopt;
    }
    const qsizetype clear = vp8ClearLength(frame);
    if (frame.size() < clear + kVp8PartitionHintSize) { // counted as malformed: no room for a header
        (void)m_receiver.unprotect(frame.first(std::min(clear, frame.size())), frame.size() + 1);
        return std::nullopt;
    }
    QByteArray joined;
    joined.reserve(frame.size() - kVp8PartitionHintSize);
    joined.append(frame.first(clear)).append(frame.sliced(clear + kVp8PartitionHintSize));
    std::optional<SFrameReceiver::Decrypted> opened = m_receiver.unprotect(joined, clear);
    return opened ? std::optional(std::move(opened->payload)) : std::nullopt;
}

PartyMediaKeys::PartyMediaKeys(const PartySecret &secret, const QString &localParticipantId)
    : m_secret(secret),
      m_video(mediaKid(localParticipantId, MediaKind::video), mediaBaseKey(secret, localParticipantId)),
      m_audio(mediaKid(localParticipantId, MediaKind::audio), mediaBaseKey(secret, localParticipantId))
{
}

std::optional<QByteArray> PartyMediaKeys::seal(MediaKind kind, QByteArrayView frame)
{
    std::lock_guard lock(m_mutex);
    if (kind == MediaKind::audio)
        return m_audio.protect(frame, 0);
    const qsizetype clear = vp8ClearLength(frame);
    if (frame.size() < clear)
        return std::nullopt;
    std::optional<QByteArray> sealed = m_video.protect(frame, clear);
    if (sealed)
        sealed->insert(clear, QByteArray(kVp8PartitionHintSize, '\0'));
    return sealed;
}

} // namespace wp
