#include "media_server_pool.h"

#include "platform/log.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace wp {

namespace {
const QString kArea = QStringLiteral("MediaServers");
}

MediaServerPool::MediaServerPool(QList<Server> servers, const QString &roomSecret, QObject *parent)
    : QObject(parent), m_servers(std::move(servers))
{
    for (const Server &server : m_servers)
        m_rooms.append(new JanusRooms(server.serviceUrl, server.adminKey, roomSecret, this));
    m_placing.fill(0, m_servers.size());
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
    auto finish = [self, survey, credentialsOn, capacity, expiresAt, done, deadline] {
        if (survey->finished)
            return;
        survey->finished = true;
        deadline->deleteLater();
        if (!self)
            return;
        auto candidates = std::make_shared<QList<Candidate>>(survey->answered);
        for (Candidate &candidate : *candidates)
            candidate.load.rooms += self->m_placing[candidate.index];
        std::sort(candidates->begin(), candidates->end(), [](const Candidate &a, const Candidate &b) {
            if (a.load.rooms != b.load.rooms)
                return a.load.rooms < b.load.rooms;
            if (a.load.participants != b.load.participants)
                return a.load.participants < b.load.participants;
            return a.tieBreak < b.tieBreak;
        });
        self->tryCandidates(candidates, credentialsOn, capacity, expiresAt, done);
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

void MediaServerPool::tryCandidates(std::shared_ptr<QList<Candidate>> candidates,
                                    std::function<RoomCredentials(const QString &)> credentialsOn, int capacity,
                                    QDateTime expiresAt, Placed done)
{
    if (candidates->isEmpty()) {
        logLine(kArea, QStringLiteral("No media server could take the party"));
        done(std::nullopt);
        return;
    }
    const Candidate best = candidates->takeFirst();
    const QString name = m_servers[best.index].name;
    const RoomCredentials credentials = credentialsOn(name);
    QPointer<MediaServerPool> self(this);
    ++m_placing[best.index];
    m_rooms[best.index]->create(
        credentials.room, credentials.key, capacity,
        [self, candidates, credentialsOn, capacity, expiresAt, done, name, best](bool ok, const QString &why) {
            if (self)
                --self->m_placing[best.index];
            if (ok) {
                logLine(kArea, QStringLiteral("Party placed on %1 (it had %2 parties, %3 participants)")
                                   .arg(name)
                                   .arg(best.load.rooms)
                                   .arg(best.load.participants));
                done(name);
                return;
            }
            logLine(kArea, QStringLiteral("Media server %1 did not make the rooms: %2").arg(name, why));
            if (self)
                self->tryCandidates(candidates, credentialsOn, capacity, expiresAt, done);
            else
                done(std::nullopt);
        },
        expiresAt);
}

void MediaServerPool::sweepExpired(const QDateTime &now)
{
    for (JanusRooms *rooms : std::as_const(m_rooms))
        rooms->sweepExpired(now);
}

} // namespace wp
