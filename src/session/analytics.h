#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "meeting/cv_client.h"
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

class PartySession;
class PartyChat;
class MediaControls;
class PartyPlayback;
class PartyHostBridge;

/// The party's analytics: follows the events of the flow, the chat, the media controls, the playback
/// and the meeting client that the table of events names, builds each event from its row and hands
/// it to the host while analytics is on. Nothing else sends an event.
class PartyAnalytics : public QObject
{
    Q_OBJECT

public:
    /// Follows the events of `session`, `chat`, `media` and `playback`; delivers through `host`.
    PartyAnalytics(PartySession *session, PartyChat *chat, MediaControls *media, PartyPlayback *playback,
                   PartyHostBridge *host, QObject *parent = nullptr);

    /// Analytics events go to the host (configuration).
    bool mixpanelEventsEnabled() const { return m_mixpanelEventsEnabled; }
    /// Turns the delivery on or off and emits mixpanelEventsEnabledChanged() (a plain property).
    void setMixpanelEventsEnabled(bool value);

    /// Hands one event dictionary to the host, while analytics is on.
    void sendAnalyticEvent(const QVariantMap &params);
    /// Reports `event` with `fields` (see analyticEventTable()); the one sender of every event.
    void report(PartyAnalyticEvent event, const QVariantMap &fields = {});
    /// Reports `event` with the party identifier as its one field.
    void reportInParty(PartyAnalyticEvent event);
    /// The panel was shown: reported outside a party only.
    Q_INVOKABLE void sendPartyPageLoadAnalyticEvent();
    /// The terms link was pressed.
    Q_INVOKABLE void sendTermsConditionAnalyticEvent();

    /// Follows the microphone and camera changes `client` confirms.
    void listenTo(CVClient *client);

signals:
    /// Emitted after every assignment of mixpanelEventsEnabled, equal values included.
    void mixpanelEventsEnabledChanged();

private:
    QPointer<PartySession> m_session;
    PartyHostBridge *m_host;
    bool m_mixpanelEventsEnabled = false;
};

} // namespace wp
