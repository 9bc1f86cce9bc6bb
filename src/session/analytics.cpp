#include "analytics.h"

#include "chat/party_chat.h"
#include "media/media_controls.h"
#include "media/party_playback.h"
#include "platform/log.h"
#include "platform/user_info.h"
#include "session/host_bridge.h"
#include "session/party_session.h"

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

const QList<AnalyticEventDefinition> &analyticEventTable()
{
    using E = PartyAnalyticEvent;
    const QString partyID = QStringLiteral("partyID");
    const QString yes = analyticsBool(true);
    static const QList<AnalyticEventDefinition> table{
        {E::pageLoad, "watchPartyPageLoad", {}, {}, {}, "the panel is shown outside a party"},
        {E::startParty, "watchPartyStartParty", {}, {partyID}, {}, "start button, starting a party"},
        {E::joinParty, "watchPartyJoinParty", {}, {partyID}, {}, "start button, joining through an invitation"},
        {E::startNameError, "watchPartyVideoStartError", {}, {"propertyName"}, {}, "name refused, starting"},
        {E::joinNameError, "watchPartyJoinError", {}, {"propertyName"}, {}, "name refused, joining"},
        {E::termsCondition, "watchPartyTNC", {}, {}, {}, "terms link pressed"},
        {E::cameraMicPermission, "watchPartyAudioVideoPermission", {}, {"permissionSatus"}, {},
         "the camera question answered"},
        {E::createPartyFailed, "watchPartyCreationError", {}, {}, {{partyID, "NULL"}}, "the party service refused"},
        {E::videoPageLoad, "watchPartyVideoPageLoad", {}, {"videoPageLoadTime"}, {}, "joined: seconds since the join"},
        {E::createdAndJoined, "watchPartyVideoStartTNC", {}, {partyID}, {}, "joined a party just started"},
        {E::joined, "watchPartyJoinTNC", {}, {partyID}, {}, "joined through an invitation"},
        {E::rejoined, "watchPartyRejoin", {}, {partyID}, {}, "joined again after leaving"},
        {E::linkExpired, "watchPartyErrorLinkExpired", {}, {partyID}, {}, "join refused: party expired"},
        {E::partyFull, "watchPartyFull", {}, {partyID}, {}, "join refused: party full"},
        {E::micClick, "watchPartyMicClick", {}, {"micEvent"}, {}, "the meeting confirmed a microphone change"},
        {E::videoClick, "watchPartyVideoClick", {}, {"videoEvent"}, {}, "the meeting confirmed a camera change"},
        {E::chatOpen, "watchPartyChatClick", {}, {}, {{"chatEvent", yes}}, "the chat opened"},
        {E::chatMessageSent, "watchPartyChatMessageSent", {}, {"messageEvent"}, {}, "a text message sent or failed"},
        {E::gifSent, "watchPartyGifSent", {}, {"gifEvent"}, {}, "a GIF message sent or failed"},
        {E::exitParty, "watchPartyExit", {}, {}, {{"exitParty", yes}}, "out of the party"},
        {E::leaveParty, "watchPartyLeave/watchPartyCancel", {}, {partyID}, {}, "the user left (not forced)"},
        {E::userNameChange, "watchPartyUserNameChange", {}, {}, {}, "the name editor opened"},
        {E::partyMenu, "watchPartyMenu", {}, {partyID}, {}, "the party menu opened"},
        {E::menuInviteShared, "watchPartyMenuAddPartcipants", {}, {partyID}, {}, "invitation shared from the menu"},
        {E::chatInviteShared, "watchPartyChatInviteShared", {}, {}, {{kInviteEventKey, yes}},
         "invitation shared from the chat"},
        {E::videoInviteShared, "watchPartyVideoInviteShared", {}, {}, {{kInviteEventKey, yes}},
         "invitation shared from the video"},
        {E::partyVolume, "watchPartyPartyVolume", "watchPartyRePartyVolume", {partyID, "volumeEvent"}, {},
         "the party volume moved"},
        {E::mediaVolume, "watchPartyMediaVolume", "watchPartyReMediaVolume", {partyID, "volumeEvent"}, {},
         "the media-player volume moved"},
        {E::playerPlay, "watchPartyPlayerPlay", {}, {partyID}, {}, "the local user played, and the party follows"},
        {E::playerPause, "watchPartyPlayerPause", {}, {partyID}, {}, "the local user paused, and the party follows"},
        {E::playerSeek, "watchPartyPlayerSeek", {}, {partyID}, {}, "the local user sought, and the party follows"},
    };
    return table;
}

std::optional<QVariantMap> buildAnalyticEvent(PartyAnalyticEvent event, const QVariantMap &fields,
                                              const QDateTime &now)
{
    const AnalyticEventDefinition &row = analyticEventTable().at(qsizetype(event));
    QStringList given = fields.keys();
    QStringList expected = row.fields;
    given.sort();
    expected.sort();
    if (given != expected) {
        logLine(QStringLiteral("Analytics"),
                QStringLiteral("Event %1 given the properties (%2) instead of (%3); not sent")
                    .arg(row.name, given.join(QStringLiteral(", ")), expected.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    QVariantMap properties = row.constants;
    properties.insert(fields);
    return buildAnalyticEvent(row.name, properties, row.innerName, now);
}

std::optional<PartyAnalyticEvent> startButtonEvent(PartyJoinCase joiningCase)
{
    switch (joiningCase) {
    case PartyJoinCase::startParty:
        return PartyAnalyticEvent::startParty;
    case PartyJoinCase::joinParty:
        return PartyAnalyticEvent::joinParty;
    case PartyJoinCase::rejoinSelfParty:
    case PartyJoinCase::rejoinOthersParty:
        break;
    }
    return std::nullopt;
}

PartyAnalyticEvent joinedEvent(PartyJoinCase joiningCase)
{
    switch (joiningCase) {
    case PartyJoinCase::startParty:
        return PartyAnalyticEvent::createdAndJoined;
    case PartyJoinCase::joinParty:
        return PartyAnalyticEvent::joined;
    case PartyJoinCase::rejoinSelfParty:
    case PartyJoinCase::rejoinOthersParty:
        break;
    }
    return PartyAnalyticEvent::rejoined;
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

// The single exit of every event -----------------------------------------------------------------

PartyAnalytics::PartyAnalytics(PartySession *session, PartyChat *chat, MediaControls *media, PartyPlayback *playback,
                               PartyHostBridge *host, QObject *parent)
    : QObject(parent), m_session(session), m_host(host)
{
    connect(session, &PartySession::analyticEvent, this,
            [this](PartyAnalyticEvent event, const QVariantMap &fields) { report(event, fields); });
    connect(chat, &PartyChat::messageSendFinished, this, [this](bool isGif, bool isSuccess) {
        if (isGif)
            report(PartyAnalyticEvent::gifSent, {{QStringLiteral("gifEvent"), analyticsBool(isSuccess)}});
        else
            report(PartyAnalyticEvent::chatMessageSent, {{QStringLiteral("messageEvent"), analyticsBool(isSuccess)}});
    });
    connect(media, &MediaControls::partyVolumeMoved, this, [this](const QString &direction) {
        report(PartyAnalyticEvent::partyVolume,
               {{QStringLiteral("partyID"), m_session->meetingID()}, {QStringLiteral("volumeEvent"), direction}});
    });
    connect(media, &MediaControls::mediaPlayerVolumeMoved, this, [this](const QString &direction) {
        report(PartyAnalyticEvent::mediaVolume,
               {{QStringLiteral("partyID"), m_session->meetingID()}, {QStringLiteral("volumeEvent"), direction}});
    });
    connect(playback, &PartyPlayback::userActionSent, this, [this](PlaybackUserAction action) {
        const PartyAnalyticEvent event = action == PlaybackUserAction::play    ? PartyAnalyticEvent::playerPlay
                                         : action == PlaybackUserAction::pause ? PartyAnalyticEvent::playerPause
                                                                               : PartyAnalyticEvent::playerSeek;
        reportInParty(event);
    });
}

void PartyAnalytics::setMixpanelEventsEnabled(bool value)
{
    m_mixpanelEventsEnabled = value;
    emit mixpanelEventsEnabledChanged();
}

void PartyAnalytics::listenTo(CVClient *client)
{
    connect(client, &CVClient::didLocalUserMicStatusUpdated, this, [this](const CVMeeting &, bool muted) {
        report(PartyAnalyticEvent::micClick, {{QStringLiteral("micEvent"), analyticsBool(!muted)}});
    });
    connect(client, &CVClient::didLocalUserVideoStatusUpdated, this, [this](const CVMeeting &, bool muted) {
        report(PartyAnalyticEvent::videoClick, {{QStringLiteral("videoEvent"), analyticsBool(!muted)}});
    });
}

void PartyAnalytics::sendAnalyticEvent(const QVariantMap &params)
{
    if (m_mixpanelEventsEnabled)
        m_host->deliverAnalyticEvent(params);
}

void PartyAnalytics::report(PartyAnalyticEvent event, const QVariantMap &fields)
{
    if (const auto params = buildAnalyticEvent(event, fields))
        sendAnalyticEvent(*params);
}

void PartyAnalytics::reportInParty(PartyAnalyticEvent event)
{
    report(event, {{QStringLiteral("partyID"), m_session ? m_session->meetingID() : QString()}});
}

void PartyAnalytics::sendPartyPageLoadAnalyticEvent()
{
    if (m_session && !m_session->isUserAlreadyInParty())
        report(PartyAnalyticEvent::pageLoad);
}

void PartyAnalytics::sendTermsConditionAnalyticEvent()
{
    report(PartyAnalyticEvent::termsCondition);
}

} // namespace wp
