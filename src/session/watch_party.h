#pragma once

#include "meeting/cv_types.h"
#include "session/party_enums.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <optional>
#include <variant>

namespace wp {

/// The create-party answer: the new room's identifier and PIN, and the owner secret that makes the
/// creator the party's owner as the meeting attests it (given to the meeting client, never logged).
struct WatchParty {
    QString corvaneId;
    QString roomPIN;
    QString ownerSecret; ///< empty when the service gives none (its parties then have no attested owner)

    static constexpr qsizetype kMaxOwnerSecretLength = 256;

    /// "corvaneId" and "roomPIN" must be present and texts; "ownerSecret", when present, a text of at
    /// most kMaxOwnerSecretLength characters; other keys are ignored. Nothing for any other body.
    static std::optional<WatchParty> fromJson(const QByteArray &body);
    bool operator==(const WatchParty &) const = default;
};

inline const QString kCreatePartyPath = QStringLiteral("/api/thirdparty/validateExtTokenAndProvisionRoom");
inline const QString kPartyLimitReachedMessage = QStringLiteral("USER_LIMIT_REACHED_FOR_WATCHPARTY");
/// The create request gives up after this long.
inline constexpr int kCreatePartyTimeoutMs = 60000;

/// "name" and "lname" of the request body.
struct PartyNameParts {
    QString name;
    QString lname;
};

/// Splits at every single space: first part and last part (one word gives it twice; "" gives two empties).
PartyNameParts splitPartyName(const QString &trimmedName);

/// Canonical UUID text: 36 characters, upper-case hexadecimal, hyphenated.
QString canonicalUuidText(const QUuid &uuid);

/// The service address for a host text ("host" or "host:port"). Nothing when the text is not
/// exactly a host with an optional port (so it can never change the scheme, path or query).
std::optional<QUrl> createPartyUrl(const QString &hostText);

/// A text-keyed dictionary as compact JSON; nothing for an empty dictionary or one JSON cannot hold.
std::optional<QByteArray> createDataFromDictionary(const QVariantMap &dictionary);

/// The create request: POST is chosen when sending; here address, cache policy, time-out and the
/// three headers in their fixed order ("deviceId", "authorization", "Content-Type").
QNetworkRequest createPartyRequest(const QUrl &url, const QString &token, const QString &deviceId);

/// Why a create request failed.
enum class CreatePartyFailure {
    badAddress,         ///< no valid address could be built
    transport,          ///< no answer: connection, TLS, time-out
    partyLimitReached,  ///< the service says all parties are taken
    badServerResponse,  ///< any other status outside 200–299, or no HTTP answer
    decoding,           ///< 2xx whose body is not a WatchParty
    unwritableBody,     ///< the request's body could not be written, so nothing was sent
};

/// What the home screen shows for a failed create request: only the service's party limit has its own value.
PartyJoinError partyJoinErrorFor(CreatePartyFailure failure);
/// A short English description for the log.
QString describe(CreatePartyFailure failure);

using CreatePartyResult = std::variant<WatchParty, CreatePartyFailure>;

/// Judges a finished reply. `httpStatus` is absent when no HTTP answer arrived.
CreatePartyResult checkCreatePartyResponse(QNetworkReply::NetworkError error, std::optional<int> httpStatus,
                                           const QByteArray &body);

/// What a meeting's join failure shows on the home screen.
PartyJoinError partyJoinErrorFor(const CVMeetingJoinError &error);

/// The join case after the local user left on their own (not forced by the host).
PartyJoinCase joiningCaseAfterLeaving(PartyJoinCase whileInParty);

} // namespace wp
