#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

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
