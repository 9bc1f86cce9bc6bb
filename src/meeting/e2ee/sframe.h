#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <optional>

namespace wp {

struct SFrameHeaderRead;

/// The SFrame header of RFC 9605 (§4.3): a config byte `X|K(3)|Y|C(3)`, then the KID and the CTR.
/// A value below 8 sits in K or C with X or Y clear; a larger one follows as a big-endian integer in
/// the fewest bytes that hold it, K or C giving that length minus one. 1 to 17 bytes.
struct SFrameHeader {
    /// The longest header: config byte and two 8-byte values.
    static constexpr qsizetype kMaxSize = 17;

    quint64 kid = 0; ///< which key the frame is under
    quint64 ctr = 0; ///< the sender's frame counter, from which the nonce comes

    /// The header's bytes, in its one (shortest) spelling.
    QByteArray encode() const;

    /// The header at the start of `bytes`; nothing when they end within it or a value is not in its
    /// shortest form (which RFC 9605 requires of senders, so one frame has one spelling).
    static std::optional<SFrameHeaderRead> decode(QByteArrayView bytes);

    /// Field by field.
    bool operator==(const SFrameHeader &) const = default;
};

/// A header read from the start of some bytes, and how many bytes it took.
struct SFrameHeaderRead {
    SFrameHeader header; ///< the values read
    qsizetype size = 0;  ///< bytes taken, the config byte included
};

/// The frame key and salt of one KID under the cipher suite AES_128_GCM_SHA256_128 (0x0004: key 16,
/// nonce 12, tag 16), derived from a base key as RFC 9605 §4.4.2 says:
///
///     sframe_secret = HKDF-Extract("", base_key)
///     sframe_key    = HKDF-Expand(sframe_secret, "SFrame 1.0 Secret key "  || KID(8 BE) || 0x0004, 16)
///     sframe_salt   = HKDF-Expand(sframe_secret, "SFrame 1.0 Secret salt " || KID(8 BE) || 0x0004, 12)
struct SFrameKey {
    /// The cipher suite's number.
    static constexpr quint16 kCipherSuite = 0x0004;
    /// The key length (Nk).
    static constexpr qsizetype kKeySize = 16;
    /// The nonce length (Nn).
    static constexpr qsizetype kNonceSize = 12;
    /// The tag length (Nt).
    static constexpr qsizetype kTagSize = 16;

    QByteArray key;  ///< sframe_key
    QByteArray salt; ///< sframe_salt

    /// The key and salt of `kid` under `baseKey` (which must not be empty).
    static SFrameKey derive(QByteArrayView baseKey, quint64 kid);
    /// The nonce of frame `ctr`: the salt XOR the counter, left-padded to 12 bytes.
    QByteArray nonce(quint64 ctr) const;
};

/// Encrypts one sender's frames under one key: each frame gets the next counter, from `firstCounter`
/// up; once the counter 2^64−1 is used the sender refuses, since a counter used twice would reuse a
/// nonce. A value: copying it copies the counter, so keep one per sender.
class SFrameSender
{
public:
    /// A sender for `kid` whose key comes from `baseKey`; its first frame has counter `firstCounter`.
    SFrameSender(quint64 kid, QByteArrayView baseKey, quint64 firstCounter = 0);

    /// RFC 9605 encryption: header, then the AEAD of `plaintext` with the header and `metadata` as
    /// AAD (the metadata itself is not in the output). Nothing once the counters are used up.
    std::optional<QByteArray> encrypt(QByteArrayView metadata, QByteArrayView plaintext);
    /// A frame to send whose first `clearPrefixLength` bytes stay readable (a VP8 payload descriptor
    /// the packetiser and forwarder read): that prefix, then encrypt() of the rest with the prefix as
    /// metadata, so it is authenticated though not hidden. Nothing for a prefix longer than the frame.
    std::optional<QByteArray> protect(QByteArrayView frame, qsizetype clearPrefixLength);

    /// The KID of every frame.
    quint64 kid() const { return m_kid; }
    /// Whether no counter is left.
    bool isExhausted() const { return m_exhausted; }
    /// The counter of the next frame (meaningless once exhausted).
    quint64 nextCounter() const { return m_next; }

private:
    quint64 m_kid = 0;
    SFrameKey m_key;
    quint64 m_next = 0;
    bool m_exhausted = false;
};

/// Decrypts frames from any number of senders, by KID, the keys of several epochs at once while an
/// epoch changes. Each KID has a replay window: a frame whose counter was already accepted, or is more
/// than kReplayWindow below the highest accepted, is refused. The window moves only for frames whose
/// tag matched, so forged frames cannot push it on. Every refusal is counted by its reason.
class SFrameReceiver
{
public:
    /// How far below the highest counter accepted a late frame may still come.
    static constexpr quint64 kReplayWindow = 64;

    /// Why a frame was refused.
    enum class Failure {
        unknownKey, ///< no key for its KID
        badTag,     ///< the tag did not match: another key, or changed on the way
        replay,     ///< its counter was accepted already or is too old
        malformed,  ///< no readable header, shorter than the clear prefix or than a tag
    };
    /// Refusals so far, one count per reason.
    struct FailureCounts {
        qint64 unknownKey = 0; ///< Failure::unknownKey
        qint64 badTag = 0;     ///< Failure::badTag
        qint64 replay = 0;     ///< Failure::replay
        qint64 malformed = 0;  ///< Failure::malformed
        /// All of them.
        qint64 total() const { return unknownKey + badTag + replay + malformed; }
        /// Field by field.
        bool operator==(const FailureCounts &) const = default;
    };
    /// A frame that was accepted.
    struct Decrypted {
        SFrameHeader header; ///< its KID (who sent it) and counter
        QByteArray payload;  ///< the plaintext; after unprotect(), with the clear prefix in front
    };

    /// Accepts frames under `kid` with the key from `baseKey`. Adding the key `kid` has already changes
    /// nothing (its replay window stays); another key for `kid` replaces it with a fresh window.
    void addKey(quint64 kid, QByteArrayView baseKey);
    /// Stops accepting frames under `kid`.
    void removeKey(quint64 kid);
    /// Whether frames under `kid` are accepted.
    bool hasKey(quint64 kid) const { return m_keys.contains(kid); }

    /// RFC 9605 decryption of `sframeCiphertext` (header then AEAD output) with `metadata` as the
    /// sender gave it; nothing (and one more count) when refused.
    std::optional<Decrypted> decrypt(QByteArrayView metadata, QByteArrayView sframeCiphertext);
    /// The inverse of SFrameSender::protect() with the same `clearPrefixLength`.
    std::optional<Decrypted> unprotect(QByteArrayView frame, qsizetype clearPrefixLength);

    /// Refusals so far.
    const FailureCounts &failures() const { return m_failures; }
    /// The reason of the last refusal, if any frame was refused.
    std::optional<Failure> lastFailure() const { return m_lastFailure; }

private:
    struct KeyState {
        SFrameKey key;
        bool seenAny = false;
        quint64 highest = 0;
        quint64 window = 0; // bit i: counter highest − i accepted
    };
    std::nullopt_t refuse(Failure failure);
    static bool isReplay(const KeyState &state, quint64 ctr);
    static void accept(KeyState &state, quint64 ctr);

    QHash<quint64, KeyState> m_keys;
    FailureCounts m_failures;
    std::optional<Failure> m_lastFailure;
};

} // namespace wp
