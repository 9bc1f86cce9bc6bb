#include "watch_party.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wp {

std::optional<WatchParty> WatchParty::fromJson(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("corvaneId"));
    const QJsonValue pin = object.value(QStringLiteral("roomPIN"));
    const QJsonValue ownerSecret = object.value(QStringLiteral("ownerSecret"));
    if (!id.isString() || !pin.isString())
        return std::nullopt;
    if (!ownerSecret.isUndefined()
        && (!ownerSecret.isString() || ownerSecret.toString().size() > WatchParty::kMaxOwnerSecretLength))
        return std::nullopt;
    return WatchParty{id.toString(), pin.toString(), ownerSecret.toString()};
}

PartyNameParts splitPartyName(const QString &trimmedName)
{
    const QStringList parts = trimmedName.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    return {parts.first(), parts.last()};
}

QString canonicalUuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUrl> createPartyUrl(const QString &hostText)
{
    if (hostText.isEmpty())
        return std::nullopt;
    const QUrl probe(QStringLiteral("https://") + hostText, QUrl::StrictMode);
    if (!probe.isValid() || probe.host().isEmpty() || !probe.userInfo().isEmpty() || !probe.path().isEmpty() ||
        probe.hasQuery() || probe.hasFragment())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(probe.host());
    url.setPort(probe.port());
    url.setPath(kCreatePartyPath);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QByteArray> createDataFromDictionary(const QVariantMap &dictionary)
{
    if (dictionary.isEmpty())
        return std::nullopt;
    const QJsonObject object = QJsonObject::fromVariantMap(dictionary);
    if (object.size() != dictionary.size())
        return std::nullopt;
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QNetworkRequest createPartyRequest(const QUrl &url, const QString &token, const QString &deviceId)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kCreatePartyTimeoutMs);
    request.setRawHeader("deviceId", deviceId.toUtf8());
    request.setRawHeader("authorization", token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

PartyJoinError partyJoinErrorFor(CreatePartyFailure failure)
{
    return failure == CreatePartyFailure::partyLimitReached ? PartyJoinError::partyLimitReached
                                                            : PartyJoinError::unknownError;
}

QString describe(CreatePartyFailure failure)
{
    switch (failure) {
    case CreatePartyFailure::badAddress:
        return QStringLiteral("no valid service address");
    case CreatePartyFailure::transport:
        return QStringLiteral("no answer from the service");
    case CreatePartyFailure::partyLimitReached:
        return QStringLiteral("party limit reached");
    case CreatePartyFailure::badServerResponse:
        return QStringLiteral("bad server response");
    case CreatePartyFailure::decoding:
        return QStringLiteral("answer could not be decoded");
    case CreatePartyFailure::unwritableBody:
        return QStringLiteral("request body could not be written; nothing was sent");
    }
    return {};
}

CreatePartyResult checkCreatePartyResponse(QNetworkReply::NetworkError error, std::optional<int> httpStatus,
                                           const QByteArray &body)
{
    // Connection, TLS, time-out and proxy failures (also one that cut a started answer short).
    const bool transportError = error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (transportError || (!httpStatus && error != QNetworkReply::NoError))
        return CreatePartyFailure::transport;
    if (httpStatus && *httpStatus >= 200 && *httpStatus <= 299) {
        if (auto party = WatchParty::fromJson(body))
            return *party;
        return CreatePartyFailure::decoding;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (message.isString() && message.toString() == kPartyLimitReachedMessage)
        return CreatePartyFailure::partyLimitReached;
    return CreatePartyFailure::badServerResponse;
}

PartyJoinError partyJoinErrorFor(const CVMeetingJoinError &error)
{
    switch (error.kind()) {
    case CVMeetingJoinError::Kind::invalidMeetingDetails:
    case CVMeetingJoinError::Kind::meetingExpired:
        return PartyJoinError::partyExpired;
    case CVMeetingJoinError::Kind::maxParticipantsLimit:
        return PartyJoinError::participantLimit;
    case CVMeetingJoinError::Kind::partyLimitReached:
        return PartyJoinError::partyLimitReached;
    case CVMeetingJoinError::Kind::failedToJoinCall:
    case CVMeetingJoinError::Kind::other:
    case CVMeetingJoinError::Kind::invalidConfiguration:
    case CVMeetingJoinError::Kind::failedToRegisterUser:
        return PartyJoinError::unknownError;
    }
    // A case of a later client version.
    return PartyJoinError::unknownError;
}

PartyJoinCase joiningCaseAfterLeaving(PartyJoinCase whileInParty)
{
    switch (whileInParty) {
    case PartyJoinCase::startParty:
    case PartyJoinCase::rejoinSelfParty:
        return PartyJoinCase::rejoinSelfParty;
    case PartyJoinCase::joinParty:
    case PartyJoinCase::rejoinOthersParty:
        return PartyJoinCase::rejoinOthersParty;
    }
    return whileInParty;
}

} // namespace wp
