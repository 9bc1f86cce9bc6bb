#include "crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace wp::Crypto {

namespace {

constexpr qsizetype kSha256Size = 32;

struct KdfDeleter {
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX *ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// OpenSSL wants a pointer even for empty input; an empty view may have none.
const unsigned char *bytesOf(QByteArrayView view)
{
    static const unsigned char empty = 0;
    return view.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(view.data());
}

unsigned char *bytesOf(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

bool fitsInt(QByteArrayView view)
{
    return view.size() <= INT_MAX;
}

QByteArray hkdf(int mode, QByteArrayView salt, QByteArrayView key, QByteArrayView info, qsizetype length)
{
    const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    const std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx)
        return {};
    char digest[] = "SHA256";
    OSSL_PARAM params[6];
    OSSL_PARAM *p = params;
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *p++ = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(bytesOf(key)),
                                             size_t(key.size()));
    // An absent salt is HashLen zeros, the same HMAC key as an empty one.
    if (!salt.isEmpty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char *>(bytesOf(salt)),
                                                 size_t(salt.size()));
    if (!info.isEmpty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char *>(bytesOf(info)),
                                                 size_t(info.size()));
    *p = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), bytesOf(out), size_t(out.size()), params) != 1)
        return {};
    return out;
}

const EVP_CIPHER *gcmCipher(GcmKeySize size)
{
    return size == GcmKeySize::aes128 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
}

qsizetype gcmKeyLength(GcmKeySize size)
{
    return size == GcmKeySize::aes128 ? 16 : 32;
}

bool gcmSizesFit(GcmKeySize size, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView text)
{
    return key.size() == gcmKeyLength(size) && nonce.size() == kGcmNonceSize && fitsInt(aad) && fitsInt(text);
}

std::unique_ptr<EVP_PKEY, PkeyDeleter> x25519Private(QByteArrayView privateKey)
{
    if (privateKey.size() != kX25519KeySize)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyDeleter>(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey), size_t(privateKey.size())));
}

} // namespace

QByteArray randomBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    if (size > INT_MAX || RAND_bytes(bytesOf(out), int(size)) != 1)
        return {};
    return out;
}

bool equalInConstantTime(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && CRYPTO_memcmp(bytesOf(a), bytesOf(b), size_t(a.size())) == 0;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(kSha256Size, Qt::Uninitialized);
    size_t written = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, bytesOf(key), size_t(key.size()), bytesOf(data),
                   size_t(data.size()), bytesOf(out), size_t(out.size()), &written) ||
        written != size_t(kSha256Size))
        return {};
    return out;
}

QByteArray hkdfExtract(QByteArrayView salt, QByteArrayView inputKey)
{
    return hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, salt, inputKey, {}, kSha256Size);
}

QByteArray hkdfExpand(QByteArrayView prk, QByteArrayView info, qsizetype length)
{
    if (length <= 0 || length > 255 * kSha256Size)
        return {};
    return hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, {}, prk, info, length);
}

std::optional<QByteArray> gcmSeal(GcmKeySize size, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                  QByteArrayView plaintext)
{
    if (!gcmSizesFit(size, key, nonce, aad, plaintext))
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    QByteArray out(plaintext.size() + kGcmTagSize, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), gcmCipher(size), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &written, bytesOf(aad), int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytesOf(out), &written, bytesOf(plaintext), int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + written, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagSize), bytesOf(out) + plaintext.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> gcmOpen(GcmKeySize size, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                  QByteArrayView sealed)
{
    if (sealed.size() < kGcmTagSize || !gcmSizesFit(size, key, nonce, aad, sealed))
        return std::nullopt;
    const QByteArrayView ciphertext = sealed.first(sealed.size() - kGcmTagSize);
    QByteArray tag = sealed.last(kGcmTagSize).toByteArray();
    const std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    QByteArray out(ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), gcmCipher(size), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &written, bytesOf(aad), int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytesOf(out), &written, bytesOf(ciphertext), int(ciphertext.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagSize), bytesOf(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytesOf(out) + written, &last) != 1)
        return std::nullopt;
    return out;
}

QByteArray x25519PublicKey(QByteArrayView privateKey)
{
    const auto key = x25519Private(privateKey);
    QByteArray out(kX25519KeySize, Qt::Uninitialized);
    size_t length = size_t(out.size());
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), bytesOf(out), &length) != 1 || length != size_t(kX25519KeySize))
        return {};
    return out;
}

std::optional<QByteArray> x25519(QByteArrayView privateKey, QByteArrayView peerPublicKey)
{
    const auto key = x25519Private(privateKey);
    if (!key || peerPublicKey.size() != kX25519KeySize)
        return std::nullopt;
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, bytesOf(peerPublicKey), size_t(peerPublicKey.size())));
    const std::unique_ptr<EVP_PKEY_CTX, PkeyDeleter> ctx(peer ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr);
    QByteArray out(kX25519KeySize, Qt::Uninitialized);
    size_t length = size_t(out.size());
    // OpenSSL refuses an all-zero result itself; the check below keeps that true whatever its version.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), bytesOf(out), &length) != 1 || length != size_t(kX25519KeySize) ||
        equalInConstantTime(out, QByteArray(kX25519KeySize, '\0')))
        return std::nullopt;
    return out;
}

void appendUint64(QByteArray &out, quint64 value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

void appendField(QByteArray &out, QByteArrayView field)
{
    Q_ASSERT(field.size() <= 0xffff);
    out.append(char((field.size() >> 8) & 0xff));
    out.append(char(field.size() & 0xff));
    out.append(field);
}

} // namespace wp::Crypto
