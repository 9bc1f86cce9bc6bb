#pragma once

#include "janus_rooms.h"
#include "meeting/party_access.h"

#include <QDateTime>
#include <QHash>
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
    /// How long a placement slot stays after its party's rooms are made: longer than a load survey
    /// takes, so that a service that surveyed before the rooms existed finds the slot taken.
    static constexpr std::chrono::milliseconds kSlotHold{3000};
    /// Until when a slot holds at most, should its service go before releasing it (the sweep removes it).
    static constexpr std::chrono::milliseconds kSlotLifetime{20000};
    /// Slots tried for one placement before the party is placed without one.
    static constexpr int kMaxSlotClaims = 16;
    /// How long a server may take to say whether it holds a party before it counts as gone.
    static constexpr std::chrono::milliseconds kLocateTimeout{2000};
    /// How long counting a wrong invitation on the party's server may take.
    static constexpr std::chrono::milliseconds kAttemptTimeout{2000};

    MediaServerPool(QList<Server> servers, const QString &roomSecret, QObject *parent = nullptr);
    ~MediaServerPool() override;

    static bool isValidName(const QString &name);
    const QList<Server> &servers() const { return m_servers; }
    std::optional<Server> server(const QString &name) const;
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimeout = timeout; }
    /// The wall clock (Unix milliseconds) the wrong-invitation tickets' slots are read on; a test may
    /// hold it still, so that no slot ends in the middle of what it checks.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

    using Placed = std::function<void(std::optional<QString> server)>;
    /// Makes a new party's rooms on the least loaded server that answers: the fewest party rooms (with
    /// those this service is making there right now, which the server cannot report yet), then the
    /// fewest participants, a tie broken at random. The server arbitrates between services placing at
    /// the same moment: before making the rooms the service claims the slot numbered by the parties it
    /// believes the server holds ("slot:<n>", made atomically by the server); a slot another service
    /// claimed first means the server holds more than was believed, so its count goes up by one and the
    /// choice is made again. A slot is released `kSlotHold` after its party's rooms exist (the server
    /// counts them then), so slot numbers are free again for later parties once parties end. When a
    /// server cannot make the rooms the next is tried. `credentialsOn` gives the party's room
    /// credentials on a server, by its name; `done` gets the server's name, or nothing when no server
    /// could make the rooms.
    void place(std::function<RoomCredentials(const QString &server)> credentialsOn, int capacity,
               const QDateTime &expiresAt, Placed done);
    /// The servers a party may live on, in the order every copy of the service tries them: the one its
    /// identifier names (where it was placed) first, then the others by rendezvous hashing (highest
    /// SHA-256 of the server's name and the identifier first), so that a party moves to the same
    /// server whoever moves it, and the parties of a dead server spread over the others.
    QList<QString> order(const QString &named, const QString &partyId) const;
    /// Where the party lives now: every server of its `order` is asked for the party (`partyState`),
    /// each within its connection time limit. A party only ever moves forward in its order, so the last
    /// server holding its rooms is its home (one it moved away from may hold them still, or again). A
    /// server that does not answer within `kLocateTimeout` counts as gone.
    /// When none does and it ended nowhere, its home is gone (died, or came back without them): the
    /// rooms are made on the first server after its placement that answers, and that is its home; two
    /// copies making them at once both find them made. `done` gets the home's name; nothing when no
    /// server can take it. An ended party is answered with the server that says so.
    void locate(const QString &named, const QString &partyId, const RoomCredentials &credentials, int capacity,
                const QDateTime &expiresAt, Placed done);
    /// Ends the expired parties on every server.
    void sweepExpired(const QDateTime &now);
    /// Checks an attempt to join the party whose rooms are `room` on `server` against the party's
    /// wrong-invitation bucket, kept on that server as tickets in time slots
    /// (`PartyAttemptLimiter::currentSlot`): text rooms "wrong:<room>:<slot>" made with this service's
    /// room secret, which the party's owner secret cannot touch. The bucket is empty while the ticket
    /// of `PartyAttemptLimiter::lastSlot` exists (one question by name); a wrong PIN claims the first
    /// free slot (made atomically: a copy that finds its slot taken takes the next). No room of the
    /// server is listed, and the party's rooms are not looked at: an identifier reaches here only when
    /// the service made it.
    void checkAttempt(const QString &server, const QString &room, bool wrong, std::function<void(AttemptVerdict)> done);

private:
    struct Candidate {
        int index;
        JanusRooms::Load load;
        quint32 tieBreak;
    };
    /// One party being placed: what it needs, the slots tried, and what taken slots showed.
    struct Placement {
        std::function<RoomCredentials(const QString &)> credentialsOn;
        int capacity = 0;
        QDateTime expiresAt;
        Placed done;
        int claims = 0;
        QHash<int, int> atLeast; ///< per server, the parties it holds at least
    };
    void survey(std::shared_ptr<Placement> placement);
    void tryCandidates(std::shared_ptr<QList<Candidate>> candidates, std::shared_ptr<Placement> placement);
    void makeRooms(Candidate best, std::optional<int> slot, std::shared_ptr<QList<Candidate>> candidates,
                   std::shared_ptr<Placement> placement);
    void settle(QList<int> order, QList<std::optional<JanusRooms::PartyState>> states, const RoomCredentials &credentials,
                int capacity, const QDateTime &expiresAt, Placed done);
    void makeRoomsAt(QList<int> candidates, const RoomCredentials &credentials, int capacity, const QDateTime &expiresAt,
                     Placed done);
    int indexOf(const QString &name) const;
    void firstFreeSlot(int index, const QString &room, qint64 low, qint64 high, std::function<void(std::optional<qint64>)> found);
    void claimSlot(int index, const QString &room, qint64 slot, std::function<void(AttemptVerdict)> answer);

    QList<Server> m_servers;
    QList<JanusRooms *> m_rooms;
    QList<QList<int>> m_heldSlots; ///< per server, the slots of placements not yet answered: nothing lasting
    std::chrono::milliseconds m_loadTimeout = kLoadTimeout;
    std::function<qint64()> m_nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
};

} // namespace wp
