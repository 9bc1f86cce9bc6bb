#pragma once

#include "janus_rooms.h"
#include "meeting/party_access.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wp {

/// The media servers a create-party service places parties on. It keeps nothing of its own about
/// them: each placement asks every server for its load (`JanusRooms::load`, with the server's admin
/// key), and the party goes to the least loaded of those that answered in time, so that any number
/// of services with the same list place alike, and a server that died is passed over at once.
class MediaServerPool : public QObject
{
    Q_OBJECT

public:
    struct Server {
        QString name;      ///< what party identifiers call it: 1 to 16 lower-case letters and digits
        QUrl serviceUrl;   ///< its signalling address as the service reaches it
        QUrl publicUrl;    ///< its signalling address as participants reach it
        QString adminKey;  ///< never logged
    };
    /// How long a server may take to tell its load before it is passed over.
    static constexpr std::chrono::milliseconds kLoadTimeout{1000};

    MediaServerPool(QList<Server> servers, const QString &roomSecret, QObject *parent = nullptr);
    ~MediaServerPool() override;

    static bool isValidName(const QString &name);
    const QList<Server> &servers() const { return m_servers; }
    std::optional<Server> server(const QString &name) const;
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimeout = timeout; }

    using Placed = std::function<void(std::optional<QString> server)>;
    /// Makes a new party's rooms on the least loaded server that answers: the fewest party rooms (with
    /// those this service is making there right now, which the server cannot report yet), then the
    /// fewest participants, a tie broken at random (so that two services placing at the same moment
    /// seldom pick the same). When that server cannot make them the next is tried. `credentialsOn`
    /// gives the party's room credentials on a server, by its name; `done` gets the server's name, or
    /// nothing when no server could make the rooms.
    void place(std::function<RoomCredentials(const QString &server)> credentialsOn, int capacity,
               const QDateTime &expiresAt, Placed done);
    /// Ends the expired parties on every server.
    void sweepExpired(const QDateTime &now);

private:
    struct Candidate {
        int index;
        JanusRooms::Load load;
        quint32 tieBreak;
    };
    void tryCandidates(std::shared_ptr<QList<Candidate>> candidates, std::function<RoomCredentials(const QString &)> credentialsOn,
                       int capacity, QDateTime expiresAt, Placed done);

    QList<Server> m_servers;
    QList<JanusRooms *> m_rooms;
    QList<int> m_placing; ///< per server, the placements chosen and not yet answered: nothing lasting
    std::chrono::milliseconds m_loadTimeout = kLoadTimeout;
};

} // namespace wp
