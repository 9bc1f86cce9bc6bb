#include "epoch_change.h"

#include "crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace wp {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr qsizetype kTagSize = 32;
constexpr qsizetype kSealedSize = EpochSecret::kSize + Crypto::kGcmTagSize;

QString text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(kBase64Url));
}

// Exactly `size` bytes in the one spelling text() writes.
std::optional<QByteArray> bytesField(const QJsonValue &value, qsizetype size)
{
    if (!value.isString())
        return std::nullopt;
    const QByteArray latin = value.toString().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::Base64UrlEncoding |
                                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() != size || text(*decoded) != value.toString())
        return std::nullopt;
    return *decoded;
}

std::optional<QString> memberField(const QJsonValue &value)
{
    const QString id = value.toString();
    if (!value.isString() || id.isEmpty() || id.size() > EpochMessageLimits::kMaxMemberIdLength)
        return std::nullopt;
    return id;
}

std::optional<quint64> epochField(const QJsonValue &value)
{
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > double(PartyKeyId::kMaxEpoch) || std::floor(number) != number)
        return std::nullopt;
    return quint64(number);
}

bool hasExactly(const QJsonObject &object, QStringList keys)
{
    keys.sort();
    return object.keys() == keys;
}

// The object `bytes` hold, when it has exactly `keys`.
std::optional<QJsonObject> objectWithKeys(const QByteArray &bytes, const QStringList &keys)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !hasExactly(document.object(), keys))
        return std::nullopt;
    return document.object();
}

// Each id once, none the starter's, each one a message can carry.
bool isMemberList(const QString &starterId, const QStringList &memberIds)
{
    if (memberIds.isEmpty() || memberIds.size() > EpochMessageLimits::kMaxCopies)
        return false;
    QSet<QString> seen{starterId};
    for (const QString &id : memberIds) {
        if (!memberField(id) || seen.contains(id))
            return false;
        seen.insert(id);
    }
    return memberField(starterId).has_value();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray announcementInput(const KeyAnnouncement &announcement)
{
    QByteArray input;
    Crypto::appendField(input, "watchparty e2ee key");
    Crypto::appendUint64(input, announcement.epoch);
    Crypto::appendField(input, announcement.memberId.toUtf8());
    Crypto::appendField(input, announcement.publicKey);
    return input;
}

// What one copy is bound to: both the AAD and the info of its key.
QByteArray copyContext(const EpochChange &change, const QString &memberId, const QByteArray &starterKey,
                       const QByteArray &memberKey)
{
    QByteArray context;
    Crypto::appendField(context, "watchparty e2ee epoch copy");
    Crypto::appendUint64(context, change.fromEpoch);
    Crypto::appendUint64(context, change.toEpoch);
    Crypto::appendField(context, change.starterId.toUtf8());
    Crypto::appendField(context, memberId.toUtf8());
    Crypto::appendField(context, change.ephemeralKey);
    Crypto::appendField(context, starterKey);
    Crypto::appendField(context, memberKey);
    const QStringList members = change.members();
    Crypto::appendUint64(context, quint64(members.size()));
    for (const QString &member : members)
        Crypto::appendField(context, member.toUtf8());
    return context;
}

QByteArray copyKey(const QByteArray &ephemeralShared, const QByteArray &staticShared, const QByteArray &context)
{
    return Crypto::hkdfExpand(Crypto::hkdfExtract({}, ephemeralShared + staticShared), context, 32);
}

} // namespace

MemberKeyPair MemberKeyPair::generate()
{
    QByteArray privateKey = Crypto::randomBytes(Crypto::kX25519KeySize);
    if (privateKey.size() != Crypto::kX25519KeySize)
        qFatal("no random bytes for a member key");
    QByteArray publicKey = Crypto::x25519PublicKey(privateKey);
    return MemberKeyPair(std::move(privateKey), std::move(publicKey));
}

std::optional<MemberKeyPair> MemberKeyPair::fromPrivateKey(const QByteArray &privateKey)
{
    QByteArray publicKey = Crypto::x25519PublicKey(privateKey);
    if (publicKey.isEmpty())
        return std::nullopt;
    return MemberKeyPair(privateKey, std::move(publicKey));
}

std::optional<QByteArray> MemberKeyPair::agree(const QByteArray &peerPublicKey) const
{
    return Crypto::x25519(m_private, peerPublicKey);
}

KeyAnnouncement KeyAnnouncement::make(const EpochSecret &current, const QString &memberId, const QByteArray &publicKey)
{
    KeyAnnouncement announcement{current.epoch(), memberId, publicKey, {}};
    announcement.tag = Crypto::hmacSha256(current.announcementKey(), announcementInput(announcement));
    return announcement;
}

bool KeyAnnouncement::verify(const EpochSecret &current) const
{
    return epoch == current.epoch() && publicKey.size() == Crypto::kX25519KeySize &&
           Crypto::equalInConstantTime(tag, Crypto::hmacSha256(current.announcementKey(), announcementInput(*this)));
}

QByteArray KeyAnnouncement::toJson() const
{
    return compact({{QStringLiteral("kind"), QStringLiteral("e2eeKey")},
                    {QStringLiteral("epoch"), double(epoch)},
                    {QStringLiteral("member"), memberId},
                    {QStringLiteral("publicKey"), text(publicKey)},
                    {QStringLiteral("tag"), text(tag)}});
}

std::optional<KeyAnnouncement> KeyAnnouncement::fromJson(const QByteArray &bytes)
{
    const auto object = objectWithKeys(bytes, {QStringLiteral("kind"), QStringLiteral("epoch"), QStringLiteral("member"),
                                               QStringLiteral("publicKey"), QStringLiteral("tag")});
    if (!object || object->value(QStringLiteral("kind")) != QStringLiteral("e2eeKey"))
        return std::nullopt;
    const auto epoch = epochField(object->value(QStringLiteral("epoch")));
    const auto member = memberField(object->value(QStringLiteral("member")));
    const auto publicKey = bytesField(object->value(QStringLiteral("publicKey")), Crypto::kX25519KeySize);
    const auto tag = bytesField(object->value(QStringLiteral("tag")), kTagSize);
    if (!epoch || !member || !publicKey || !tag)
        return std::nullopt;
    return KeyAnnouncement{*epoch, *member, *publicKey, *tag};
}

KeyDirectory::Outcome KeyDirectory::add(const KeyAnnouncement &announcement)
{
    if (!announcement.verify(m_current))
        return Outcome::refused;
    const auto found = m_keys.constFind(announcement.memberId);
    if (found == m_keys.constEnd()) {
        m_keys.insert(announcement.memberId, announcement.publicKey);
        return Outcome::added;
    }
    return *found == announcement.publicKey ? Outcome::repeated : Outcome::conflict;
}

std::optional<QByteArray> KeyDirectory::publicKey(const QString &memberId) const
{
    const auto found = m_keys.constFind(memberId);
    if (found == m_keys.constEnd())
        return std::nullopt;
    return *found;
}

QStringList EpochChange::members() const
{
    QStringList members{starterId};
    for (const SealedEpochSecret &copy : copies)
        members.append(copy.memberId);
    members.sort();
    return members;
}

QByteArray EpochChange::toJson() const
{
    QJsonArray sealed;
    for (const SealedEpochSecret &copy : copies)
        sealed.append(QJsonObject{{QStringLiteral("member"), copy.memberId},
                                  {QStringLiteral("nonce"), text(copy.nonce)},
                                  {QStringLiteral("sealed"), text(copy.sealed)}});
    return compact({{QStringLiteral("kind"), QStringLiteral("e2eeEpoch")},
                    {QStringLiteral("fromEpoch"), double(fromEpoch)},
                    {QStringLiteral("toEpoch"), double(toEpoch)},
                    {QStringLiteral("starter"), starterId},
                    {QStringLiteral("ephemeralKey"), text(ephemeralKey)},
                    {QStringLiteral("copies"), sealed}});
}

namespace {

std::optional<SealedEpochSecret> copyFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() ||
        !hasExactly(object, {QStringLiteral("member"), QStringLiteral("nonce"), QStringLiteral("sealed")}))
        return std::nullopt;
    const auto member = memberField(object.value(QStringLiteral("member")));
    const auto nonce = bytesField(object.value(QStringLiteral("nonce")), Crypto::kGcmNonceSize);
    const auto sealed = bytesField(object.value(QStringLiteral("sealed")), kSealedSize);
    if (!member || !nonce || !sealed)
        return std::nullopt;
    return SealedEpochSecret{*member, *nonce, *sealed};
}

} // namespace

std::optional<EpochChange> EpochChange::fromJson(const QByteArray &bytes)
{
    const auto object = objectWithKeys(bytes, {QStringLiteral("kind"), QStringLiteral("fromEpoch"),
                                               QStringLiteral("toEpoch"), QStringLiteral("starter"),
                                               QStringLiteral("ephemeralKey"), QStringLiteral("copies")});
    if (!object || object->value(QStringLiteral("kind")) != QStringLiteral("e2eeEpoch"))
        return std::nullopt;
    const auto from = epochField(object->value(QStringLiteral("fromEpoch")));
    const auto to = epochField(object->value(QStringLiteral("toEpoch")));
    const auto starter = memberField(object->value(QStringLiteral("starter")));
    const auto ephemeral = bytesField(object->value(QStringLiteral("ephemeralKey")), Crypto::kX25519KeySize);
    const QJsonValue copies = object->value(QStringLiteral("copies"));
    if (!from || !to || *to != *from + 1 || !starter || !ephemeral || !copies.isArray() ||
        copies.toArray().isEmpty() || copies.toArray().size() > EpochMessageLimits::kMaxCopies)
        return std::nullopt;
    EpochChange change{*from, *to, *starter, *ephemeral, {}};
    QSet<QString> seen{*starter};
    for (const QJsonValue &value : copies.toArray()) {
        auto copy = copyFromJson(value);
        if (!copy || seen.contains(copy->memberId))
            return std::nullopt;
        seen.insert(copy->memberId);
        change.copies.append(std::move(*copy));
    }
    return change;
}

std::variant<StartedEpochChange, EpochChangeError> startEpochChange(const KeyDirectory &directory,
                                                                    const QString &starterId,
                                                                    const MemberKeyPair &starterKeys,
                                                                    const QStringList &memberIds)
{
    const quint64 from = directory.current().epoch();
    if (!isMemberList(starterId, memberIds) || from >= PartyKeyId::kMaxEpoch)
        return EpochChangeError::badMemberList;
    if (directory.publicKey(starterId) != starterKeys.publicKey())
        return EpochChangeError::missingKey;
    const QByteArray secret = Crypto::randomBytes(EpochSecret::kSize);
    const MemberKeyPair ephemeral = MemberKeyPair::generate();
    if (secret.size() != EpochSecret::kSize)
        return EpochChangeError::noRandom;
    EpochChange change{from, from + 1, starterId, ephemeral.publicKey(), {}};
    for (const QString &member : memberIds)
        change.copies.append({member, {}, {}});
    for (SealedEpochSecret &copy : change.copies) {
        const auto memberKey = directory.publicKey(copy.memberId);
        const auto ephemeralShared = memberKey ? ephemeral.agree(*memberKey) : std::nullopt;
        const auto staticShared = memberKey ? starterKeys.agree(*memberKey) : std::nullopt;
        if (!ephemeralShared || !staticShared)
            return EpochChangeError::missingKey;
        const QByteArray context = copyContext(change, copy.memberId, starterKeys.publicKey(), *memberKey);
        copy.nonce = Crypto::randomBytes(Crypto::kGcmNonceSize);
        const auto sealed = Crypto::gcmSeal(Crypto::GcmKeySize::aes256, copyKey(*ephemeralShared, *staticShared, context),
                                            copy.nonce, context, secret);
        if (!sealed)
            return EpochChangeError::noRandom;
        copy.sealed = *sealed;
    }
    return StartedEpochChange{change, *EpochSecret::fromDistributedSecret(from + 1, secret)};
}

std::variant<EpochSecret, EpochChangeError> openEpochChange(const EpochChange &change, const KeyDirectory &directory,
                                                            const QString &memberId, const MemberKeyPair &memberKeys)
{
    if (change.fromEpoch != directory.current().epoch() || change.toEpoch != change.fromEpoch + 1)
        return EpochChangeError::wrongEpoch;
    const auto copy = std::find_if(change.copies.cbegin(), change.copies.cend(),
                                   [&](const SealedEpochSecret &c) { return c.memberId == memberId; });
    if (copy == change.copies.cend())
        return EpochChangeError::notARecipient;
    const auto starterKey = directory.publicKey(change.starterId);
    if (!starterKey)
        return EpochChangeError::missingKey;
    const auto ephemeralShared = memberKeys.agree(change.ephemeralKey);
    const auto staticShared = memberKeys.agree(*starterKey);
    if (!ephemeralShared || !staticShared)
        return EpochChangeError::badCopy;
    const QByteArray context = copyContext(change, memberId, *starterKey, memberKeys.publicKey());
    const auto secret = Crypto::gcmOpen(Crypto::GcmKeySize::aes256, copyKey(*ephemeralShared, *staticShared, context),
                                        copy->nonce, context, copy->sealed);
    const auto next = secret ? EpochSecret::fromDistributedSecret(change.toEpoch, *secret) : std::nullopt;
    if (!next)
        return EpochChangeError::badCopy;
    return *next;
}

} // namespace wp
