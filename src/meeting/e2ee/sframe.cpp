#include "sframe.h"

#include "crypto.h"

#include <limits>

namespace wp {

namespace {

// Bytes needed for a value of 8 or more, the fewest that hold it.
int byteLength(quint64 value)
{
    int length = 1;
    while (length < 8 && (value >> (8 * length)) != 0)
        ++length;
    return length;
}

void appendValue(QByteArray &out, quint64 value, int length)
{
    for (int i = length - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The 4-bit half of the config byte for one value, and whether the value follows.
quint8 configBits(quint64 value)
{
    return value < 8 ? quint8(value) : quint8(0x8 | (byteLength(value) - 1));
}

// Reads one value whose half of the config byte is `bits`; nothing past the end or when not shortest.
std::optional<quint64> readValue(QByteArrayView bytes, qsizetype &at, quint8 bits)
{
    if (!(bits & 0x8))
        return bits & 0x7;
    const int length = (bits & 0x7) + 1;
    if (bytes.size() - at < length)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    at += length;
    if (value < 8 || byteLength(value) != length)
        return std::nullopt;
    return value;
}

QByteArray concat(QByteArrayView a, QByteArrayView b)
{
    QByteArray out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

QByteArray derivationLabel(const char *prefix, quint64 kid)
{
    QByteArray label(prefix);
    Crypto::appendUint64(label, kid);
    label.append(char(SFrameKey::kCipherSuite >> 8));
    label.append(char(SFrameKey::kCipherSuite & 0xff));
    return label;
}

} // namespace

QByteArray SFrameHeader::encode() const
{
    QByteArray out;
    out.append(char((configBits(kid) << 4) | configBits(ctr)));
    if (kid >= 8)
        appendValue(out, kid, byteLength(kid));
    if (ctr >= 8)
        appendValue(out, ctr, byteLength(ctr));
    return out;
}

std::optional<SFrameHeaderRead> SFrameHeader::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const quint8 config = quint8(bytes[0]);
    qsizetype at = 1;
    const auto kid = readValue(bytes, at, config >> 4);
    if (!kid)
        return std::nullopt;
    const auto ctr = readValue(bytes, at, config & 0xf);
    if (!ctr)
        return std::nullopt;
    return SFrameHeaderRead{{*kid, *ctr}, at};
}

SFrameKey SFrameKey::derive(QByteArrayView baseKey, quint64 kid)
{
    const QByteArray secret = Crypto::hkdfExtract({}, baseKey);
    return {Crypto::hkdfExpand(secret, derivationLabel("SFrame 1.0 Secret key ", kid), kKeySize),
            Crypto::hkdfExpand(secret, derivationLabel("SFrame 1.0 Secret salt ", kid), kNonceSize)};
}

QByteArray SFrameKey::nonce(quint64 ctr) const
{
    QByteArray out = salt;
    for (int i = 0; i < 8; ++i)
        out[kNonceSize - 1 - i] = char(quint8(out[kNonceSize - 1 - i]) ^ quint8(ctr >> (8 * i)));
    return out;
}

SFrameSender::SFrameSender(quint64 kid, QByteArrayView baseKey, quint64 firstCounter)
    : m_kid(kid), m_key(SFrameKey::derive(baseKey, kid)), m_next(firstCounter)
{
}

std::optional<QByteArray> SFrameSender::encrypt(QByteArrayView metadata, QByteArrayView plaintext)
{
    if (m_exhausted)
        return std::nullopt;
    const quint64 ctr = m_next;
    QByteArray out = SFrameHeader{m_kid, ctr}.encode();
    const auto sealed =
        Crypto::gcmSeal(Crypto::GcmKeySize::aes128, m_key.key, m_key.nonce(ctr), concat(out, metadata), plaintext);
    if (!sealed)
        return std::nullopt;
    // The counter is spent even if nobody sends the frame: its nonce may already be out.
    m_exhausted = ctr == std::numeric_limits<quint64>::max();
    m_next = ctr + 1;
    return out + *sealed;
}

std::optional<QByteArray> SFrameSender::protect(QByteArrayView frame, qsizetype clearPrefixLength)
{
    if (clearPrefixLength < 0 || clearPrefixLength > frame.size())
        return std::nullopt;
    const QByteArrayView prefix = frame.first(clearPrefixLength);
    const auto encrypted = encrypt(prefix, frame.sliced(clearPrefixLength));
    if (!encrypted)
        return std::nullopt;
    return prefix.toByteArray() + *encrypted;
}

void SFrameReceiver::addKey(quint64 kid, QByteArrayView baseKey)
{
    SFrameKey key = SFrameKey::derive(baseKey, kid);
    const auto found = m_keys.constFind(kid);
    // The same key again keeps its window: starting it afresh would let old frames be played again.
    if (found != m_keys.constEnd() && Crypto::equalInConstantTime(found->key.key, key.key))
        return;
    m_keys.insert(kid, KeyState{std::move(key)});
}

void SFrameReceiver::removeKey(quint64 kid)
{
    m_keys.remove(kid);
}

std::nullopt_t SFrameReceiver::refuse(Failure failure)
{
    m_lastFailure = failure;
    switch (failure) {
    case Failure::unknownKey: ++m_failures.unknownKey; break;
    case Failure::badTag: ++m_failures.badTag; break;
    case Failure::replay: ++m_failures.replay; break;
    case Failure::malformed: ++m_failures.malformed; break;
    }
    return std::nullopt;
}

bool SFrameReceiver::isReplay(const KeyState &state, quint64 ctr)
{
    if (!state.seenAny || ctr > state.highest)
        return false;
    const quint64 behind = state.highest - ctr;
    return behind >= kReplayWindow || (state.window >> behind) & 1;
}

void SFrameReceiver::accept(KeyState &state, quint64 ctr)
{
    if (!state.seenAny) {
        state = {state.key, true, ctr, 1};
        return;
    }
    if (ctr > state.highest) {
        const quint64 ahead = ctr - state.highest;
        state.window = ahead >= kReplayWindow ? 1 : (state.window << ahead) | 1;
        state.highest = ctr;
        return;
    }
    state.window |= quint64(1) << (state.highest - ctr);
}

std::optional<SFrameReceiver::Decrypted> SFrameReceiver::decrypt(QByteArrayView metadata,
                                                                 QByteArrayView sframeCiphertext)
{
    const auto read = SFrameHeader::decode(sframeCiphertext);
    if (!read || sframeCiphertext.size() - read->size < SFrameKey::kTagSize)
        return refuse(Failure::malformed);
    const auto found = m_keys.find(read->header.kid);
    if (found == m_keys.end())
        return refuse(Failure::unknownKey);
    if (isReplay(*found, read->header.ctr))
        return refuse(Failure::replay);
    const QByteArrayView header = sframeCiphertext.first(read->size);
    const auto plaintext = Crypto::gcmOpen(Crypto::GcmKeySize::aes128, found->key.key,
                                           found->key.nonce(read->header.ctr), concat(header, metadata),
                                           sframeCiphertext.sliced(read->size));
    if (!plaintext)
        return refuse(Failure::badTag);
    accept(*found, read->header.ctr);
    return Decrypted{read->header, *plaintext};
}

std::optional<SFrameReceiver::Decrypted> SFrameReceiver::unprotect(QByteArrayView frame, qsizetype clearPrefixLength)
{
    if (clearPrefixLength < 0 || clearPrefixLength > frame.size())
        return refuse(Failure::malformed);
    const QByteArrayView prefix = frame.first(clearPrefixLength);
    auto decrypted = decrypt(prefix, frame.sliced(clearPrefixLength));
    if (decrypted)
        decrypted->payload.prepend(prefix);
    return decrypted;
}

} // namespace wp
