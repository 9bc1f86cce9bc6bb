#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace wp {

/// The few OpenSSL primitives end-to-end encryption is built from, over QByteArray. Everything that
/// goes in or comes out may be a secret: none of it is ever logged.
namespace Crypto {

/// `size` bytes from OpenSSL's generator; empty when it fails (the caller treats that as fatal).
QByteArray randomBytes(qsizetype size);
/// Whether `a` and `b` are equal, compared without revealing where they differ.
bool equalInConstantTime(QByteArrayView a, QByteArrayView b);

/// HMAC-SHA256 of `data` under `key` (32 bytes).
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
/// RFC 5869 HKDF-Extract with SHA-256: the 32-byte pseudorandom key. An empty salt is HashLen zeros.
QByteArray hkdfExtract(QByteArrayView salt, QByteArrayView inputKey);
/// RFC 5869 HKDF-Expand with SHA-256: `length` bytes (at most 255 × 32) from `prk`.
QByteArray hkdfExpand(QByteArrayView prk, QByteArrayView info, qsizetype length);

/// The AES-GCM key sizes used: 16 bytes for frames, 32 for the sealed epoch secrets.
enum class GcmKeySize { aes128, aes256 };
/// Length of a GCM nonce.
constexpr qsizetype kGcmNonceSize = 12;
/// Length of a GCM tag, appended to every ciphertext.
constexpr qsizetype kGcmTagSize = 16;
/// AES-GCM encryption: ciphertext followed by the tag. Nothing when the key or nonce has the wrong size.
std::optional<QByteArray> gcmSeal(GcmKeySize size, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                  QByteArrayView plaintext);
/// AES-GCM decryption of what gcmSeal made; nothing when the tag does not match (or sizes are wrong).
std::optional<QByteArray> gcmOpen(GcmKeySize size, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                  QByteArrayView sealed);

/// Length of an X25519 key and of its shared secret (RFC 7748).
constexpr qsizetype kX25519KeySize = 32;
/// The public key of a 32-byte X25519 private key; empty when the size is wrong.
QByteArray x25519PublicKey(QByteArrayView privateKey);
/// X25519 of `privateKey` and `peerPublicKey`; nothing for wrong sizes or a peer key of small order
/// (whose shared secret would be all zeros, known to anyone).
std::optional<QByteArray> x25519(QByteArrayView privateKey, QByteArrayView peerPublicKey);

/// Appends `value` as 8 bytes, big-endian.
void appendUint64(QByteArray &out, quint64 value);
/// Appends `field` preceded by its length in 2 bytes, big-endian, so that fields laid end to end in a
/// label or an AAD can never be read another way. Fields are at most 65,535 bytes.
void appendField(QByteArray &out, QByteArrayView field);

} // namespace Crypto
} // namespace wp
