#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace wp {

/// The 256-bit secret of an end-to-end encrypted party, made by the creator's module. It travels
/// only inside the identifier the host shares, after a '#' (see splitPartyIdentifier()), so the party
/// service and the media server never see it. Whoever holds it reads everything of the party's first
/// epoch (see EpochSecret).
class PartySecret
{
public:
    /// Length of the secret in bytes.
    static constexpr qsizetype kSize = 32;
    /// Length of its text: unpadded base64url of 32 bytes.
    static constexpr qsizetype kTextLength = 43;

    /// A new secret from OpenSSL's generator.
    static PartySecret generate();
    /// The secret `bytes` hold; nothing unless they are exactly kSize.
    static std::optional<PartySecret> fromBytes(const QByteArray &bytes);
    /// The secret `text` spells; nothing unless it is the one spelling toText() writes.
    static std::optional<PartySecret> fromText(QStringView text);

    /// The secret itself.
    const QByteArray &bytes() const { return m_bytes; }
    /// The secret in unpadded base64url, as it rides in the identifier.
    QString toText() const;

    /// Compares in constant time.
    friend bool operator==(const PartySecret &a, const PartySecret &b);

private:
    explicit PartySecret(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    QByteArray m_bytes;
};

/// The two halves of a shared party identifier `<service identifier>#<secret>`.
struct PartyIdentifierParts {
    /// What the party service is told (the identifier it made); never holds the secret.
    QString serviceIdentifier;
    /// The party's secret; none for an unencrypted party (an identifier without '#').
    std::optional<PartySecret> secret;

    /// Field by field.
    bool operator==(const PartyIdentifierParts &) const = default;
};

/// Why an identifier could not be split.
enum class PartyIdentifierError {
    emptyServiceIdentifier, ///< nothing before the '#' (or nothing at all)
    malformedSecret,        ///< after the '#' something other than a secret's text
};

/// The parts of an identifier, or why it has none.
using PartyIdentifierSplit = std::variant<PartyIdentifierParts, PartyIdentifierError>;

/// Splits a shared identifier at its '#'. Without one the party is unencrypted; with one, what follows
/// must be exactly a secret's text (PartySecret::fromText()), else malformedSecret.
PartyIdentifierSplit splitPartyIdentifier(QStringView identifier);
/// The identifier to share: `serviceIdentifier`, then '#' and the secret when there is one. Empty when
/// `serviceIdentifier` is empty or holds a '#' itself, since splitting could not give it back.
QString joinPartyIdentifier(const QString &serviceIdentifier, const std::optional<PartySecret> &secret);

} // namespace wp
