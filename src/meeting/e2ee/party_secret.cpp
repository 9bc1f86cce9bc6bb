#include "party_secret.h"

#include "crypto.h"

namespace wp {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

PartySecret PartySecret::generate()
{
    QByteArray bytes = Crypto::randomBytes(kSize);
    // A party encrypted under a predictable secret would be worse than none.
    if (bytes.size() != kSize)
        qFatal("no random bytes for a party secret");
    return PartySecret(std::move(bytes));
}

std::optional<PartySecret> PartySecret::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() != kSize)
        return std::nullopt;
    return PartySecret(bytes);
}

std::optional<PartySecret> PartySecret::fromText(QStringView text)
{
    if (text.size() != kTextLength)
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::Base64UrlEncoding |
                                                                   QByteArray::AbortOnBase64DecodingErrors);
    // One spelling only: unused trailing bits set, or a character outside Latin-1, give another text.
    if (!decoded || (*decoded).toBase64(kBase64Url) != latin || QString::fromLatin1(latin) != text)
        return std::nullopt;
    return fromBytes(*decoded);
}

QString PartySecret::toText() const
{
    return QString::fromLatin1(m_bytes.toBase64(kBase64Url));
}

bool operator==(const PartySecret &a, const PartySecret &b)
{
    return Crypto::equalInConstantTime(a.m_bytes, b.m_bytes);
}

PartyIdentifierSplit splitPartyIdentifier(QStringView identifier)
{
    const qsizetype hash = identifier.indexOf(QLatin1Char('#'));
    const QStringView service = hash < 0 ? identifier : identifier.first(hash);
    if (service.isEmpty())
        return PartyIdentifierError::emptyServiceIdentifier;
    if (hash < 0)
        return PartyIdentifierParts{service.toString(), std::nullopt};
    auto secret = PartySecret::fromText(identifier.sliced(hash + 1));
    if (!secret)
        return PartyIdentifierError::malformedSecret;
    return PartyIdentifierParts{service.toString(), std::move(secret)};
}

QString joinPartyIdentifier(const QString &serviceIdentifier, const std::optional<PartySecret> &secret)
{
    if (serviceIdentifier.isEmpty() || serviceIdentifier.contains(QLatin1Char('#')))
        return {};
    return secret ? serviceIdentifier + QLatin1Char('#') + secret->toText() : serviceIdentifier;
}

} // namespace wp
