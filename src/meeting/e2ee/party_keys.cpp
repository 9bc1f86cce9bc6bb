#include "party_keys.h"

#include "crypto.h"

namespace wp {

namespace {

constexpr quint64 kChannelBit = 0x8000;
constexpr qsizetype kMaxSenderIdBytes = 1000;

} // namespace

quint64 PartyKeyId::value() const
{
    Q_ASSERT(isValid());
    return (epoch << 16) | (channel == KeyChannel::text ? kChannelBit : 0) | (senderIndex & kMaxSenderIndex);
}

PartyKeyId PartyKeyId::fromValue(quint64 kid)
{
    return {kid >> 16, (kid & kChannelBit) ? KeyChannel::text : KeyChannel::media,
            quint16(kid & kMaxSenderIndex)};
}

EpochSecret EpochSecret::fromPartySecret(const PartySecret &secret)
{
    return derive(0, secret.bytes());
}

std::optional<EpochSecret> EpochSecret::fromDistributedSecret(quint64 epoch, const QByteArray &secret)
{
    if (epoch == 0 || epoch > PartyKeyId::kMaxEpoch || secret.size() != kSize)
        return std::nullopt;
    return derive(epoch, secret);
}

EpochSecret EpochSecret::derive(quint64 epoch, const QByteArray &inputKey)
{
    QByteArray info;
    Crypto::appendField(info, "watchparty e2ee epoch");
    Crypto::appendUint64(info, epoch);
    return EpochSecret(epoch, Crypto::hkdfExpand(Crypto::hkdfExtract({}, inputKey), info, kSize));
}

QByteArray EpochSecret::expand(const char *label, QByteArrayView context) const
{
    QByteArray info;
    Crypto::appendField(info, label);
    Crypto::appendUint64(info, m_epoch);
    info.append(context);
    return Crypto::hkdfExpand(m_bytes, info, kBaseKeySize);
}

QByteArray EpochSecret::baseKey(KeyChannel channel, const QString &senderId) const
{
    const QByteArray id = senderId.toUtf8();
    if (id.isEmpty() || id.size() > kMaxSenderIdBytes)
        return {};
    QByteArray context;
    Crypto::appendField(context, id);
    return expand(channel == KeyChannel::media ? "watchparty e2ee media" : "watchparty e2ee text", context);
}

QByteArray EpochSecret::announcementKey() const
{
    return expand("watchparty e2ee announce", {});
}

bool operator==(const EpochSecret &a, const EpochSecret &b)
{
    return a.m_epoch == b.m_epoch && Crypto::equalInConstantTime(a.m_bytes, b.m_bytes);
}

} // namespace wp
