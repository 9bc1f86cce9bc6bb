#include "analytics.h"

#include "platform/log.h"
#include "session/party_session.h"
#include "platform/user_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace wp {

const QString kInviteEventKey = QStringLiteral("\u201CinviteEvent\u201D");

QVariantMap buildAnalyticEvent(const QString &name, const QVariantMap &ownProperties, const QString &innerName,
                               const QDateTime &now)
{
    QVariantMap properties = ownProperties;
    properties.insert(QStringLiteral("epochTime"), double(now.toMSecsSinceEpoch()) / 1000.0);
    properties.insert(QStringLiteral("clientId"), QStringLiteral("QXNT_WatchParty"));
    properties.insert(QStringLiteral("eventName"), innerName.isEmpty() ? name : innerName);
    return {{QStringLiteral("eventName"), name}, {QStringLiteral("properties"), properties}};
}

WatchPartyAnalyticEvent::WatchPartyAnalyticEvent(const QVariantMap &data)
{
    const QVariantMap action{
        {QStringLiteral("type"), QStringLiteral("LOCAL_ACTION")},
        {QStringLiteral("meta"), QVariantMap{{QStringLiteral("localActionType"), QStringLiteral("SEND_ANALYTICS")}}},
    };
    eventData = {
        {QStringLiteral("type"), QStringLiteral("analytics")},
        {QStringLiteral("subtype"), QStringLiteral("sendAnalyticsData")},
        {QStringLiteral("clientId"), QStringLiteral("QXNT_Tamberly")},
        {QStringLiteral("meta"), QVariantMap{{QStringLiteral("action"), action}, {QStringLiteral("data"), data}}},
    };
}

namespace {

// Converts only what JSON can hold: dictionaries, lists, texts, Booleans, integers and finite
// numbers, and null. QJsonValue::fromVariant would quietly turn anything else (a URL, a date,
// bytes, NaN) into a text or null, so such a value fails the whole conversion instead.
std::optional<QJsonValue> toJson(const QVariant &value);

std::optional<QJsonObject> toJsonObject(const QVariantMap &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const auto value = toJson(it.value());
        if (!value)
            return std::nullopt;
        object.insert(it.key(), *value);
    }
    return object;
}

std::optional<QJsonValue> toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return QJsonValue(d);
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString &text : value.toStringList())
            array.append(text);
        return QJsonValue(array);
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList()) {
            const auto converted = toJson(item);
            if (!converted)
                return std::nullopt;
            array.append(*converted);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const auto dictionary = textKeyedDictionary(value);
        const auto object = dictionary ? toJsonObject(*dictionary) : std::nullopt;
        if (!object)
            return std::nullopt;
        return QJsonValue(*object);
    }
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return QJsonValue(value.toJsonObject());
    case QMetaType::QJsonArray:
        return QJsonValue(value.toJsonArray());
    default:
        return std::nullopt;
    }
}

} // namespace

QByteArray WatchPartyAnalyticEvent::getDataBytes() const
{
    const auto object = toJsonObject(eventData);
    if (!object) {
        logLine(QStringLiteral("Analytics"), QStringLiteral("Event cannot be written as JSON; no bytes"));
        return {};
    }
    return QJsonDocument(*object).toJson(QJsonDocument::Indented);
}

// The single exit of every event, and the emitting operations -----------------------------------

void PartySession::sendVolumeAnalyticEvent(const QString &name, const QString &innerName, const QString &direction)
{
    sendAnalyticEvent(buildAnalyticEvent(
        name, {{QStringLiteral("partyID"), m_meetingID}, {QStringLiteral("volumeEvent"), direction}}, innerName));
}

void PartySession::sendAnalyticEvent(const QVariantMap &params)
{
    if (!m_mixpanelEventsEnabled)
        return;
    NotificationCenter::defaultCenter().post(rawValue(KTWatchPartyNotificationName::analyticsEvent), nullptr,
                                             params);
}

namespace {
QVariantMap partyId(const QString &meetingID)
{
    return {{QStringLiteral("partyID"), meetingID}};
}
} // namespace

void PartySession::sendPartyPageLoadAnalyticEvent()
{
    if (isUserAlreadyInParty())
        return;
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyPageLoad")));
}

void PartySession::sendStartPartyButtonClickAnalyticEvent()
{
    if (m_joiningCase == PartyJoinCase::startParty)
        sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyStartParty"), partyId(m_meetingID)));
    else if (m_joiningCase == PartyJoinCase::joinParty)
        sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyJoinParty"), partyId(m_meetingID)));
}

void PartySession::sendNameValidationErrorAnalyticEvent(bool isCreatingParty, const QString &error)
{
    sendAnalyticEvent(buildAnalyticEvent(isCreatingParty ? QStringLiteral("watchPartyVideoStartError")
                                                         : QStringLiteral("watchPartyJoinError"),
                                         {{QStringLiteral("propertyName"), error}}));
}

void PartySession::sendTermsConditionAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyTNC")));
}

void PartySession::sendMicCameraPermissionAnalyticEvent(bool isAllowed)
{
    sendAnalyticEvent(buildAnalyticEvent(
        QStringLiteral("watchPartyAudioVideoPermission"),
        {{QStringLiteral("permissionSatus"), isAllowed ? QStringLiteral("whileUsingApp") : QStringLiteral("Deny")}}));
}

void PartySession::sendFailedToCreatePartyAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyCreationError"),
                                         {{QStringLiteral("partyID"), QStringLiteral("NULL")}}));
}

void PartySession::sendPartyStartLoadTimeAnalyticEvent()
{
    const double seconds =
        double(m_partyJoinStartTime.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyVideoPageLoad"),
                                         {{QStringLiteral("videoPageLoadTime"), seconds}}));
}

void PartySession::sendPartyCreatedAndJoinedAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyVideoStartTNC"), partyId(m_meetingID)));
}

void PartySession::sendPartyJoinedAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyJoinTNC"), partyId(m_meetingID)));
}

void PartySession::sendPartyRejoinedAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyRejoin"), partyId(m_meetingID)));
}

void PartySession::sendPartyExpiredAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyErrorLinkExpired"), partyId(m_meetingID)));
}

void PartySession::sendPartyFullErrorAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyFull"), partyId(m_meetingID)));
}

void PartySession::sendMicAnalyticEvent(bool isMicOn)
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyMicClick"),
                                         {{QStringLiteral("micEvent"), analyticsBool(isMicOn)}}));
}

void PartySession::sendVideoAnalyticEvent(bool isVideoOn)
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyVideoClick"),
                                         {{QStringLiteral("videoEvent"), analyticsBool(isVideoOn)}}));
}

void PartySession::sendChatOpenAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyChatClick"),
                                         {{QStringLiteral("chatEvent"), analyticsBool(true)}}));
}

void PartySession::sendChatMessageSendAnalyticEvent(bool isSuccessfull)
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyChatMessageSent"),
                                         {{QStringLiteral("messageEvent"), analyticsBool(isSuccessfull)}}));
}

void PartySession::sendGifMessageAnalyticEvent(bool isSuccess)
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyGifSent"),
                                         {{QStringLiteral("gifEvent"), analyticsBool(isSuccess)}}));
}

void PartySession::sendExitPartyAnalyticEvent()
{
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyExit"),
                                         {{QStringLiteral("exitParty"), analyticsBool(true)}}));
}

} // namespace wp
