#include "media_server_pool.h"

#include "platform/log.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace wp {

namespace {
const QString kArea = QStringLiteral("MediaServers");
const QString kSlotPrefix = QStringLiteral("slot:");

QString ticketPrefix(const QString &room)
{
    return QStringLiteral("wrong:") + room + QLatin1Char(':');
}
} // namespace

MediaServerPool::MediaServerPool(QList<Server> servers, const QString &roomSecret, QObject *parent)
    : QObject(parent), m_servers(std::move(servers))
{
    for (const Server &server : m_servers)
        m_rooms.append(new JanusRooms(server.serviceUrl, server.adminKey, roomSecret, this));
    m_heldSlots.resize(m_servers.size());
}

MediaServerPool::~MediaServerPool() = default;

bool MediaServerPool::isValidName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,16}$"));
    return pattern.match(name).hasMatch();
}

std::optional<MediaServerPool::Server> MediaServerPool::server(const QString &name) const
{
    for (const Server &server : m_servers)
        if (server.name == name)
            return server;
    return std::nullopt;
}

void MediaServerPool::place(std::function<RoomCredentials(const QString &server)> credentialsOn, int capacity,
                            const QDateTime &expiresAt, Placed done)
{
    auto placement = std::make_shared<Placement>();
    placement->credentialsOn = std::move(credentialsOn);
    placement->capacity = capacity;
    placement->expiresAt = expiresAt;
    placement->done = std::move(done);
    survey(placement);
}

void MediaServerPool::survey(std::shared_ptr<Placement> placement)
{
    struct Survey {
        QList<Candidate> answered;
        int waiting = 0;
        bool finished = false;
    };
    auto survey = std::make_shared<Survey>();
    survey->waiting = int(m_servers.size());
    QPointer<MediaServerPool> self(this);
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    auto finish = [self, survey, placement, deadline] {
        if (survey->finished)
            return;
        survey->finished = true;
        deadline->deleteLater();
        if (!self) {
            placement->done(std::nullopt);
            return;
        }
        auto candidates = std::make_shared<QList<Candidate>>(survey->answered);
        for (Candidate &candidate : *candidates) {
            // The slots this service holds are parties the server will hold, and a slot found taken
            // one it holds or is about to.
            for (int slot : std::as_const(self->m_heldSlots[candidate.index]))
                candidate.load.rooms = std::max(candidate.load.rooms, slot + 1);
            candidate.load.rooms = std::max(candidate.load.rooms, placement->atLeast.value(candidate.index));
        }
        self->tryCandidates(candidates, placement);
    };
    connect(deadline, &QTimer::timeout, this, finish);
    deadline->start(m_loadTimeout);
    for (int i = 0; i < m_rooms.size(); ++i) {
        m_rooms[i]->load([self, survey, finish, i](std::optional<JanusRooms::Load> load) {
            if (survey->finished)
                return;
            if (load)
                survey->answered.append({i, *load, QRandomGenerator::global()->generate()});
            else if (self)
                logLine(kArea, QStringLiteral("Media server %1 passed over: it did not tell its load").arg(self->m_servers[i].name));
            if (--survey->waiting == 0)
                finish();
        });
    }
    if (m_rooms.isEmpty())
        finish();
}

void MediaServerPool::tryCandidates(std::shared_ptr<QList<Candidate>> candidates, std::shared_ptr<Placement> placement)
{
    if (candidates->isEmpty()) {
        logLine(kArea, QStringLiteral("No media server could take the party"));
        placement->done(std::nullopt);
        return;
    }
    std::sort(candidates->begin(), candidates->end(), [](const Candidate &a, const Candidate &b) {
        if (a.load.rooms != b.load.rooms)
            return a.load.rooms < b.load.rooms;
        if (a.load.participants != b.load.participants)
            return a.load.participants < b.load.participants;
        return a.tieBreak < b.tieBreak;
    });
    const Candidate best = candidates->takeFirst();
    if (placement->claims >= kMaxSlotClaims) {
        logLine(kArea, QStringLiteral("No free placement slot after %1 tries; placing on %2 without one")
                           .arg(placement->claims)
                           .arg(m_servers[best.index].name));
        makeRooms(best, std::nullopt, candidates, placement);
        return;
    }
    ++placement->claims;
    const int slot = best.load.rooms;
    QPointer<MediaServerPool> self(this);
    m_heldSlots[best.index].append(slot);
    m_rooms[best.index]->claimToken(
        kSlotPrefix + QString::number(slot), QDateTime::currentMSecsSinceEpoch() + kSlotLifetime.count(),
        [self, best, slot, candidates, placement](JanusRooms::Claim claim) {
            if (!self) {
                placement->done(std::nullopt);
                return;
            }
            if (claim == JanusRooms::Claim::claimed) {
                self->makeRooms(best, slot, candidates, placement);
                return;
            }
            self->m_heldSlots[best.index].removeOne(slot);
            if (claim == JanusRooms::Claim::taken) {
                // Another service is placing (or just placed) the server's party of that number: the
                // loads have moved since they were read, so they are read again.
                placement->atLeast[best.index] = std::max(placement->atLeast.value(best.index), slot + 1);
                self->survey(placement);
                return;
            }
            logLine(kArea, QStringLiteral("Media server %1 passed over: it did not take a placement slot").arg(self->m_servers[best.index].name));
            self->tryCandidates(candidates, placement);
        });
}

void MediaServerPool::makeRooms(Candidate best, std::optional<int> slot, std::shared_ptr<QList<Candidate>> candidates,
                                std::shared_ptr<Placement> placement)
{
    const QString name = m_servers[best.index].name;
    const RoomCredentials credentials = placement->credentialsOn(name);
    QPointer<MediaServerPool> self(this);
    JanusRooms *rooms = m_rooms[best.index];
    rooms->create(
        credentials.room, credentials.key, placement->capacity,
        [self, rooms, candidates, placement, name, best, slot](bool ok, const QString &why) {
            if (self && slot) {
                self->m_heldSlots[best.index].removeOne(*slot);
                // Once made, the rooms are in the server's count; the slot stays a little longer for a
                // service whose survey began before they were.
                const QString token = kSlotPrefix + QString::number(*slot);
                if (ok)
                    QTimer::singleShot(kSlotHold, rooms, [rooms, token] { rooms->releaseToken(token); });
                else
                    rooms->releaseToken(token);
            }
            if (ok) {
                logLine(kArea, QStringLiteral("Party placed on %1 (it had %2 parties, %3 participants)")
                                   .arg(name)
                                   .arg(best.load.rooms)
                                   .arg(best.load.participants));
                placement->done(name);
                return;
            }
            logLine(kArea, QStringLiteral("Media server %1 did not make the rooms: %2").arg(name, why));
            if (self)
                self->tryCandidates(candidates, placement);
            else
                placement->done(std::nullopt);
        },
        placement->expiresAt);
}

void MediaServerPool::checkAttempt(const QString &server, const QString &room, bool wrong, std::function<void(AttemptVerdict)> done)
{
    int index = -1;
    for (int i = 0; i < m_servers.size(); ++i)
        if (m_servers[i].name == server)
            index = i;
    if (index < 0) {
        done({});
        return;
    }
    // Answered once: by the server, or as unavailable when it takes too long.
    auto once = std::make_shared<std::function<void(AttemptVerdict)>>(std::move(done));
    auto answer = [once](AttemptVerdict verdict) {
        if (*once)
            std::exchange(*once, {})(verdict);
    };
    QTimer::singleShot(kAttemptTimeout, this, [once, answer, name = server] {
        if (*once)
            logLine(kArea, QStringLiteral("Media server %1 did not check an invitation's attempts in time").arg(name));
        answer({});
    });
    const qint64 now = m_nowMs();
    const qint64 first = PartyAttemptLimiter::currentSlot(now);
    const qint64 last = PartyAttemptLimiter::lastSlot(now);
    QPointer<MediaServerPool> self(this);
    m_rooms[index]->tokenExists(ticketPrefix(room) + QString::number(last), [self, index, room, wrong, first, last, now,
                                                                               answer](std::optional<bool> full) {
        if (!self || !full) {
            answer({});
        } else if (*full) {
            answer({AttemptVerdict::Kind::heldBack, PartyAttemptLimiter::waitWhenFull(now)});
        } else if (!wrong) {
            answer({AttemptVerdict::Kind::allowed, {}});
        } else {
            self->firstFreeSlot(index, room, first, last, [self, index, room, answer](std::optional<qint64> slot) {
                if (self && slot)
                    self->claimSlot(index, room, *slot, answer);
                else
                    answer({});
            });
        }
    });
}

void MediaServerPool::firstFreeSlot(int index, const QString &room, qint64 low, qint64 high,
                                    std::function<void(std::optional<qint64>)> found)
{
    // Slots are taken in order, so the taken ones from the current slot on are a run: halve it.
    if (low >= high) {
        found(low);
        return;
    }
    const qint64 middle = low + (high - low) / 2;
    QPointer<MediaServerPool> self(this);
    m_rooms[index]->tokenExists(ticketPrefix(room) + QString::number(middle),
                                [self, index, room, low, high, middle, found](std::optional<bool> taken) {
                                    if (!self || !taken)
                                        found(std::nullopt);
                                    else if (*taken)
                                        self->firstFreeSlot(index, room, middle + 1, high, found);
                                    else
                                        self->firstFreeSlot(index, room, low, middle, found);
                                });
}

void MediaServerPool::claimSlot(int index, const QString &room, qint64 slot, std::function<void(AttemptVerdict)> answer)
{
    const qint64 now = m_nowMs();
    if (slot > PartyAttemptLimiter::lastSlot(now)) {
        answer({AttemptVerdict::Kind::heldBack, PartyAttemptLimiter::waitWhenFull(now)});
        return;
    }
    QPointer<MediaServerPool> self(this);
    m_rooms[index]->claimToken(ticketPrefix(room) + QString::number(slot), PartyAttemptLimiter::slotEndMs(slot),
                               [self, index, room, slot, answer](JanusRooms::Claim claim) {
                                   if (claim == JanusRooms::Claim::claimed)
                                       answer({AttemptVerdict::Kind::allowed, {}});
                                   else if (claim == JanusRooms::Claim::taken && self)
                                       self->claimSlot(index, room, slot + 1, answer); // another copy took it first
                                   else
                                       answer({});
                               });
}

int MediaServerPool::indexOf(const QString &name) const
{
    for (int i = 0; i < m_servers.size(); ++i)
        if (m_servers[i].name == name)
            return i;
    return -1;
}

QList<QString> MediaServerPool::order(const QString &named, const QString &partyId) const
{
    QList<std::pair<QByteArray, QString>> others;
    for (const Server &server : m_servers)
        if (server.name != named)
            others.append({QCryptographicHash::hash(server.name.toUtf8() + '\0' + partyId.toUtf8(), QCryptographicHash::Sha256),
                           server.name});
    std::sort(others.begin(), others.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QString> out;
    if (indexOf(named) >= 0)
        out.append(named);
    for (const auto &other : std::as_const(others))
        out.append(other.second);
    return out;
}

void MediaServerPool::locate(const QString &named, const QString &partyId, const RoomCredentials &credentials, int capacity,
                             const QDateTime &expiresAt, Placed done)
{
    QList<int> indices;
    for (const QString &name : order(named, partyId))
        indices.append(indexOf(name));
    if (indices.isEmpty() || indices.first() != indexOf(named)) {
        done(std::nullopt); // placed on a server this service does not know
        return;
    }
    struct Survey {
        QList<std::optional<JanusRooms::PartyState>> states;
        int waiting = 0;
        bool settled = false;
    };
    auto survey = std::make_shared<Survey>();
    survey->states.resize(indices.size());
    survey->waiting = int(indices.size());
    QPointer<MediaServerPool> self(this);
    // Settled once: when every server answered, or at the deadline with those that did.
    auto settle = [self, survey, indices, credentials, capacity, expiresAt, done] {
        if (std::exchange(survey->settled, true))
            return;
        if (self)
            self->settle(indices, survey->states, credentials, capacity, expiresAt, done);
        else
            done(std::nullopt);
    };
    QTimer::singleShot(kLocateTimeout, this, settle);
    for (int position = 0; position < indices.size(); ++position) {
        m_rooms[indices[position]]->partyState(credentials.room, [survey, position, settle](std::optional<JanusRooms::PartyState> state) {
            if (survey->settled)
                return;
            survey->states[position] = state;
            if (--survey->waiting == 0)
                settle();
        });
    }
}

void MediaServerPool::settle(QList<int> order, QList<std::optional<JanusRooms::PartyState>> states, const RoomCredentials &credentials,
                             int capacity, const QDateTime &expiresAt, Placed done)
{
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        if (states[i] && states[i]->rooms) {
            done(m_servers[order[i]].name);
            return;
        }
    for (qsizetype i = 0; i < order.size(); ++i)
        if (states[i] && states[i]->ended) {
            done(m_servers[order[i]].name);
            return;
        }
    // Its home is gone: the party goes on at the first server after it that answered.
    QList<int> candidates;
    for (qsizetype i = 1; i < order.size(); ++i)
        if (states[i])
            candidates.append(order[i]);
    logLine(kArea, QStringLiteral("Party rooms %1 are on no server that answers; %2")
                       .arg(credentials.room.left(8))
                       .arg(candidates.isEmpty() ? QStringLiteral("no server can take them")
                                                 : QStringLiteral("moving them to %1").arg(m_servers[candidates.first()].name)));
    makeRoomsAt(candidates, credentials, capacity, expiresAt, std::move(done));
}

void MediaServerPool::makeRoomsAt(QList<int> candidates, const RoomCredentials &credentials, int capacity,
                                  const QDateTime &expiresAt, Placed done)
{
    if (candidates.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const int index = candidates.takeFirst();
    QPointer<MediaServerPool> self(this);
    JanusRooms *rooms = m_rooms[index];
    rooms->create(
        credentials.room, credentials.key, capacity,
        [self, rooms, index, candidates, credentials, capacity, expiresAt, done](bool ok, const QString &why) {
            if (!self) {
                done(std::nullopt);
                return;
            }
            const QString name = self->m_servers[index].name;
            if (ok) {
                logLine(kArea, QStringLiteral("Party rooms %1 moved to %2").arg(credentials.room.left(8), name));
                done(name);
                return;
            }
            // Another copy may have made them a moment ago: then they are there, and so is the party.
            rooms->partyState(credentials.room, [self, name, candidates, credentials, capacity, expiresAt, why,
                                                 done](std::optional<JanusRooms::PartyState> state) {
                if (state && state->rooms) {
                    done(name);
                } else if (self) {
                    logLine(kArea, QStringLiteral("Media server %1 did not take moved rooms: %2").arg(name, why));
                    self->makeRoomsAt(candidates, credentials, capacity, expiresAt, done);
                } else {
                    done(std::nullopt);
                }
            });
        },
        expiresAt);
}

void MediaServerPool::sweepExpired(const QDateTime &now)
{
    for (JanusRooms *rooms : std::as_const(m_rooms))
        rooms->sweepExpired(now);
}

} // namespace wp
