#pragma once

#include "janus_connection.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <QDateTime>

#include <chrono>
#include <optional>
#include <functional>

namespace wp {

/// Creates and destroys party rooms on the media server: for each party, a video room (the
/// participant limit, the PIN, audio levels with short windows so the loudest speaker follows speech
/// within a second) and a text room with the same identifier and PIN that keeps the last
/// `kHistoryLength` messages for whoever joins late.
///
/// The server creates rooms only for requests that carry its admin key; the video room gets this
/// service's room secret, which destroying it needs, and the text room the party's owner secret
/// (`ownerSecret()`, worked out from the room secret and the room's name), which destroying it and
/// every announcement in it need. None is ever logged. One session serves every request,
/// opened on first use and again after it was lost; requests made meanwhile wait for it.
class JanusRooms : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(bool ok, const QString &error)>;
    static constexpr int kHistoryLength = 50;
    /// A session not opened (connected, both plugins attached) within this time is given up.
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};
    /// How long an expired party's marker stays: an invitation older than that is answered as unknown.
    static constexpr std::chrono::milliseconds kExpiredMarkerRetention = std::chrono::hours(24 * 7);

    JanusRooms(QUrl serverUrl, QString adminKey, QString roomSecret, QObject *parent = nullptr);

    /// Makes a party's rooms. With a valid `expiresAt` the video room carries it in its description,
    /// where `sweepExpired()` (of any service, after any restart) finds it.
    void create(const QString &roomId, const QString &pin, int capacity, Done done, const QDateTime &expiresAt = {});
    /// What the server holds, as it reports it: its party rooms and the participants in them.
    struct Load {
        int rooms = 0;
        int participants = 0;
    };
    /// Asks the server for its load (the video room's list, which shows private rooms to the admin
    /// key); `done` gets nothing when the server does not answer or answers wrongly.
    void load(std::function<void(std::optional<Load>)> done);
    /// Ends every party on the server whose expiry (in its description) is at or before `now`, and
    /// removes the tokens that no longer hold.
    void sweepExpired(const QDateTime &now);
    void destroy(const QString &roomId, Done done);
    /// Ends a party at its expiry: destroys its rooms and leaves a marker (an empty text room named
    /// `expiredMarker(roomId)`), so that a later join can tell an expired party from an unknown one.
    /// The marker is removed after the retention, so a long-running server does not gather them.
    void expire(const QString &roomId, Done done);
    static QString expiredMarker(const QString &roomId) { return QStringLiteral("expired:") + roomId; }
    void setExpiredMarkerRetention(std::chrono::milliseconds retention) { m_markerRetention = retention; }

    /// Small text rooms nobody joins that the server makes or refuses atomically, so that services
    /// without shared state agree through it (placement slots, wrong-invitation tickets): each is named
    /// "<kind>:<…>" and its description says until when it holds, in Unix milliseconds. They are not
    /// video rooms, so they never count in `load()`.
    struct Token {
        QString name;
        qint64 untilMs = 0;
    };
    enum class Claim { claimed, taken, failed };
    /// Makes the token `name` held until `untilMs`: `taken` when it exists already (another service
    /// claimed it first), `failed` when the server did not answer or refused otherwise.
    void claimToken(const QString &name, qint64 untilMs, std::function<void(Claim)> done);
    void releaseToken(const QString &name);
    /// The tokens whose names start with `prefix`, and whether a text room named `room` exists (a
    /// party's); nothing when the server does not answer.
    struct Tokens {
        QList<Token> tokens;
        bool roomExists = false;
    };
    void tokens(const QString &prefix, const QString &room, std::function<void(std::optional<Tokens>)> done);
    /// What the server holds of a party: its video room (which decides where the party lives), and
    /// whether it ended there (its expiry marker).
    struct PartyState {
        bool rooms = false;
        bool ended = false;
    };
    /// The server's `PartyState` for the rooms `roomId`, asked by name; nothing when the server does
    /// not answer (it cannot be reached within `kConnectTimeout`, or answers wrongly).
    void partyState(const QString &roomId, std::function<void(std::optional<PartyState>)> done);
    /// Whether the token `name` exists (held or spent but not yet removed), asked by name alone;
    /// nothing when the server does not answer.
    void tokenExists(const QString &name, std::function<void(std::optional<bool>)> done);
    /// The owner secret of the party whose rooms are `roomId`: `partyOwnerSecret` under the room secret.
    QString ownerSecret(const QString &roomId) const;

private:
    /// With no `secret`, the room secret.
    QJsonObject destroyRequest(const QString &roomId, const QString &secret = {}) const;
    void removeMarker(const QString &roomId);
    void whenReady(std::function<void()> action, Done failed);
    void connectNow();
    void drop(const QString &error);
    void flush(const QString &error);

    QUrl m_url;
    QString m_adminKey;
    QString m_roomSecret;
    std::chrono::milliseconds m_markerRetention = kExpiredMarkerRetention;
    JanusConnection *m_connection = nullptr;
    qint64 m_videoHandle = 0;
    qint64 m_textHandle = 0;
    struct Waiting {
        std::function<void()> action;
        Done failed;
    };
    QList<Waiting> m_waiting;
};

} // namespace wp
