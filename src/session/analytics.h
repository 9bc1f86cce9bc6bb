#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "session/party_enums.h"

#include <optional>

namespace wp {

/// Builds an event dictionary: "eventName" and "properties" with the three common properties
/// ("epochTime", "clientId", the inner "eventName") plus `ownProperties`.
/// `innerName` differs from `name` only for the two volume events.
QVariantMap buildAnalyticEvent(const QString &name, const QVariantMap &ownProperties = {},
                               const QString &innerName = {},
                               const QDateTime &now = QDateTime::currentDateTimeUtc());

/// "TRUE" or "FALSE", the way analytics carries Booleans.
inline QString analyticsBool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

/// The key of the two invitation events: the word inviteEvent inside typographic double quotes.
extern const QString kInviteEventKey;

/// Every event the module reports. analyticEventTable() says what each is called, what raises it and what it
/// carries.
enum class PartyAnalyticEvent {
    pageLoad, startParty, joinParty, startNameError, joinNameError, termsCondition, cameraMicPermission,
    createPartyFailed, videoPageLoad, createdAndJoined, joined, rejoined, linkExpired, partyFull, micClick,
    videoClick, chatOpen, chatMessageSent, gifSent, exitParty, leaveParty, userNameChange, partyMenu,
    menuInviteShared, chatInviteShared, videoInviteShared, partyVolume, mediaVolume, playerPlay, playerPause,
    playerSeek,
};

/// One row of the table of events.
struct AnalyticEventDefinition {
    PartyAnalyticEvent event; ///< the event the row describes
    QString name;          ///< "eventName" of the dictionary
    QString innerName;     ///< the inner "eventName" where it differs (the volume events); else empty
    QStringList fields;    ///< the properties a report gives, besides the common ones
    QVariantMap constants; ///< properties every report of the event carries with the same value
    QString trigger;       ///< what raises it
};

/// The table of every event, one row each, in the order of PartyAnalyticEvent.
const QList<AnalyticEventDefinition> &analyticEventTable();

/// The dictionary of `event` with `fields` (exactly the row's fields) and the row's constants; nothing, and a
/// log line, when `fields` names another set of properties than the row.
std::optional<QVariantMap> buildAnalyticEvent(PartyAnalyticEvent event, const QVariantMap &fields = {},
                                              const QDateTime &now = QDateTime::currentDateTimeUtc());

/// The start button's event for how the user enters: starting or joining; a rejoin reports none.
std::optional<PartyAnalyticEvent> startButtonEvent(PartyJoinCase joiningCase);
/// The event of a successful join for how the user entered.
PartyAnalyticEvent joinedEvent(PartyJoinCase joiningCase);

/// The envelope the host receives for one event.
class WatchPartyAnalyticEvent
{
public:
    /// The envelope around one event dictionary (as buildAnalyticEvent() makes it), under "meta"/"data".
    explicit WatchPartyAnalyticEvent(const QVariantMap &data = {});

    /// What the host forwards to its analytics: type, subtype, client id and the event under "meta".
    QVariantMap eventData;

    /// `eventData` as indented JSON; empty when it cannot be written.
    QByteArray getDataBytes() const;
};

} // namespace wp
