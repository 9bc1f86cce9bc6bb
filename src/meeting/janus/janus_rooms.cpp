#include "janus_rooms.h"

#include "meeting/party_access.h"
#include "platform/log.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>

#include <memory>

namespace wp {

namespace {

const QString kArea = QStringLiteral("PartyRooms");
// A party room's description: when it ends, in Unix seconds.
const QString kExpiresPrefix = QStringLiteral("party until ");
// A token's description: until when it holds, in Unix milliseconds.
const QString kHoldsPrefix = QStringLiteral("holds until ");
constexpr int kTextRoomExists = 418; // the text room plugin's "room exists" error
constexpr int kMaxListedRooms = 100'000;

// What every room of a party is made with: its identifier, who may make and end it, who may join.
QJsonObject newRoom(const QString &roomId, const QString &adminKey, const QString &secret, const QString &pin)
{
    return {{QStringLiteral("request"), QStringLiteral("create")},
            {QStringLiteral("room"), roomId},
            {QStringLiteral("admin_key"), adminKey},
            {QStringLiteral("secret"), secret},
            {QStringLiteral("pin"), pin},
            {QStringLiteral("is_private"), true},
            {QStringLiteral("permanent"), false}};
}

bool succeeded(const QJsonObject &reply, const char *plugin, const char *result)
{
    const QJsonObject data = JanusConnection::pluginData(reply);
    return data.value(QLatin1String(plugin)).toString() == QLatin1String(result);
}

} // namespace

JanusRooms::JanusRooms(QUrl serverUrl, QString adminKey, QString roomSecret, QObject *parent)
    : QObject(parent), m_url(std::move(serverUrl)), m_adminKey(std::move(adminKey)), m_roomSecret(std::move(roomSecret))
{
}

void JanusRooms::create(const QString &roomId, const QString &pin, int capacity, Done done, const QDateTime &expiresAt)
{
    whenReady(
        [this, roomId, pin, capacity, done, expiresAt] {
            QJsonObject video = newRoom(roomId, m_adminKey, m_roomSecret, pin);
            if (expiresAt.isValid())
                video.insert(QStringLiteral("description"), kExpiresPrefix + QString::number(expiresAt.toSecsSinceEpoch()));
            video.insert(QStringLiteral("publishers"), capacity);
            video.insert(QStringLiteral("videocodec"), QStringLiteral("vp8"));
            video.insert(QStringLiteral("audiocodec"), QStringLiteral("opus"));
            video.insert(QStringLiteral("bitrate"), 512000);
            video.insert(QStringLiteral("fir_freq"), 5);
            // Only a member who joined the room may subscribe, and everyone hears of every member who
            // joins, publishing or not: nobody receives the party unseen.
            video.insert(QStringLiteral("require_pvtid"), true);
            video.insert(QStringLiteral("notify_joining"), true);
            // Pictures arrive upright: a sender that would rather rotate them by the orientation header
            // extension (which our receivers neither negotiate nor honour) rotates them itself instead.
            video.insert(QStringLiteral("videoorient_ext"), false);
            // Sound: in-band forward error correction, so a lost packet is rebuilt from the next.
            video.insert(QStringLiteral("opus_fec"), true);
            // Talking events within about a second of speech.
            video.insert(QStringLiteral("audiolevel_ext"), true);
            video.insert(QStringLiteral("audiolevel_event"), true);
            video.insert(QStringLiteral("audio_active_packets"), 50);
            video.insert(QStringLiteral("audio_level_average"), 40);
            m_connection->message(m_videoHandle, video, {}, [this, roomId, pin, done](const QJsonObject &reply) {
                if (!succeeded(reply, "videoroom", "created")) {
                    const QString why = JanusConnection::errorText(reply);
                    logLine(kArea, QStringLiteral("Video room not created: ") + why);
                    done(false, why);
                    return;
                }
                // The text room's secret is the party's owner secret: its announcements are the owner's.
                QJsonObject text = newRoom(roomId, m_adminKey, ownerSecret(roomId), pin);
                text.insert(QStringLiteral("history"), kHistoryLength);
                m_connection->message(m_textHandle, text, {}, [this, roomId, done](const QJsonObject &reply) {
                    if (!succeeded(reply, "textroom", "created")) {
                        const QString why = JanusConnection::errorText(reply);
                        logLine(kArea, QStringLiteral("Text room not created: ") + why);
                        destroy(roomId, [](bool, const QString &) {});
                        done(false, why);
                        return;
                    }
                    done(true, {});
                });
            });
        },
        done);
}

void JanusRooms::destroy(const QString &roomId, Done done)
{
    whenReady(
        [this, roomId, done] {
            auto remaining = std::make_shared<int>(2);
            auto failures = std::make_shared<QString>();
            auto finished = [remaining, failures, done](const QJsonObject &reply, const char *plugin) {
                if (!succeeded(reply, plugin, "destroyed"))
                    *failures += JanusConnection::errorText(reply) + QLatin1Char(' ');
                if (--*remaining == 0)
                    done(failures->isEmpty(), failures->trimmed());
            };
            m_connection->message(m_videoHandle, destroyRequest(roomId), {},
                                  [finished](const QJsonObject &reply) { finished(reply, "videoroom"); });
            m_connection->message(m_textHandle, destroyRequest(roomId, ownerSecret(roomId)), {},
                                  [finished](const QJsonObject &reply) { finished(reply, "textroom"); });
        },
        done);
}

QString JanusRooms::ownerSecret(const QString &roomId) const
{
    return partyOwnerSecret(m_roomSecret.toUtf8(), roomId);
}

QJsonObject JanusRooms::destroyRequest(const QString &roomId, const QString &secret) const
{
    return {{QStringLiteral("request"), QStringLiteral("destroy")},
            {QStringLiteral("room"), roomId},
            {QStringLiteral("secret"), secret.isEmpty() ? m_roomSecret : secret},
            {QStringLiteral("permanent"), false}};
}

void JanusRooms::expire(const QString &roomId, Done done)
{
    destroy(roomId, [this, roomId, done](bool, const QString &) {
        const QJsonObject marker = newRoom(expiredMarker(roomId), m_adminKey, m_roomSecret, m_roomSecret); // nobody joins it
        whenReady(
            [this, roomId, marker, done] {
                m_connection->message(m_textHandle, marker, {}, [this, roomId, done](const QJsonObject &reply) {
                    const bool created = succeeded(reply, "textroom", "created");
                    if (created)
                        QTimer::singleShot(m_markerRetention, this, [this, roomId] { removeMarker(roomId); });
                    done(created, JanusConnection::errorText(reply));
                });
            },
            done);
    });
}

void JanusRooms::load(std::function<void(std::optional<Load>)> done)
{
    auto once = std::make_shared<std::function<void(std::optional<Load>)>>(std::move(done));
    auto answer = [once](std::optional<Load> load) {
        if (*once)
            std::exchange(*once, {})(load);
    };
    whenReady(
        [this, answer] {
            const QJsonObject body{{QStringLiteral("request"), QStringLiteral("list")}, {QStringLiteral("admin_key"), m_adminKey}};
            m_connection->message(m_videoHandle, body, {}, [answer](const QJsonObject &reply) {
                const QJsonObject data = JanusConnection::pluginData(reply);
                const QJsonValue list = data.value(QStringLiteral("list"));
                if (data.value(QStringLiteral("videoroom")).toString() != QLatin1String("success") || !list.isArray()) {
                    logLine(kArea, QStringLiteral("The media server did not list its rooms: ") + JanusConnection::errorText(reply));
                    answer(std::nullopt);
                    return;
                }
                Load load;
                for (const QJsonValue &room : list.toArray()) {
                    load.rooms += 1;
                    load.participants += std::clamp(room.toObject().value(QStringLiteral("num_participants")).toInt(), 0, 1000);
                }
                answer(load);
            });
        },
        [answer](bool, const QString &) { answer(std::nullopt); });
}

void JanusRooms::sweepExpired(const QDateTime &now)
{
    whenReady(
        [this, now] {
            const QJsonObject body{{QStringLiteral("request"), QStringLiteral("list")}, {QStringLiteral("admin_key"), m_adminKey}};
            m_connection->message(m_videoHandle, body, {}, [this, now](const QJsonObject &reply) {
                const QJsonArray list = JanusConnection::pluginData(reply).value(QStringLiteral("list")).toArray();
                int ended = 0;
                for (const QJsonValue &entry : list) {
                    if (ended >= kMaxListedRooms)
                        break;
                    const QJsonObject room = entry.toObject();
                    const QString description = room.value(QStringLiteral("description")).toString();
                    const QString roomId = room.value(QStringLiteral("room")).toString();
                    if (!description.startsWith(kExpiresPrefix) || roomId.isEmpty())
                        continue;
                    bool ok = false;
                    const qint64 until = description.mid(kExpiresPrefix.size()).toLongLong(&ok);
                    if (!ok || until > now.toSecsSinceEpoch())
                        continue;
                    ++ended;
                    // Another copy of the service may be ending it too: one of the two succeeds.
                    expire(roomId, [](bool, const QString &) {});
                }
                if (ended > 0)
                    logLine(kArea, QStringLiteral("%1 expired parties ended").arg(ended));
            });
        },
        [](bool, const QString &) {});
    // Tokens whose holder went away before releasing them (a service stopped), and spent ones.
    tokens({}, {}, [this, now](std::optional<Tokens> found) {
        if (!found)
            return;
        for (const Token &token : std::as_const(found->tokens))
            if (token.untilMs <= now.toMSecsSinceEpoch())
                releaseToken(token.name);
    });
}

void JanusRooms::claimToken(const QString &name, qint64 untilMs, std::function<void(Claim)> done)
{
    auto once = std::make_shared<std::function<void(Claim)>>(std::move(done));
    auto answer = [once](Claim claim) {
        if (*once)
            std::exchange(*once, {})(claim);
    };
    whenReady(
        [this, name, untilMs, answer] {
            QJsonObject token = newRoom(name, m_adminKey, m_roomSecret, m_roomSecret); // nobody joins it
            token.insert(QStringLiteral("description"), kHoldsPrefix + QString::number(untilMs));
            m_connection->message(m_textHandle, token, {}, [answer](const QJsonObject &reply) {
                if (succeeded(reply, "textroom", "created"))
                    answer(Claim::claimed);
                else if (JanusConnection::pluginData(reply).value(QStringLiteral("error_code")).toInt() == kTextRoomExists)
                    answer(Claim::taken);
                else
                    answer(Claim::failed);
            });
        },
        [answer](bool, const QString &) { answer(Claim::failed); });
}

void JanusRooms::releaseToken(const QString &name)
{
    whenReady([this, name] { m_connection->message(m_textHandle, destroyRequest(name), {}, {}); }, [](bool, const QString &) {});
}

void JanusRooms::tokens(const QString &prefix, const QString &room, std::function<void(std::optional<Tokens>)> done)
{
    auto once = std::make_shared<std::function<void(std::optional<Tokens>)>>(std::move(done));
    auto answer = [once](std::optional<Tokens> tokens) {
        if (*once)
            std::exchange(*once, {})(tokens);
    };
    whenReady(
        [this, prefix, room, answer] {
            const QJsonObject body{{QStringLiteral("request"), QStringLiteral("list")}, {QStringLiteral("admin_key"), m_adminKey}};
            m_connection->message(m_textHandle, body, {}, [prefix, room, answer](const QJsonObject &reply) {
                const QJsonObject data = JanusConnection::pluginData(reply);
                const QJsonValue list = data.value(QStringLiteral("list"));
                if (data.value(QStringLiteral("textroom")).toString() != QLatin1String("success") || !list.isArray()) {
                    answer(std::nullopt);
                    return;
                }
                Tokens out;
                for (const QJsonValue &entry : list.toArray()) {
                    const QJsonObject listed = entry.toObject();
                    const QString name = listed.value(QStringLiteral("room")).toString();
                    if (!room.isEmpty() && name == room)
                        out.roomExists = true;
                    const QString description = listed.value(QStringLiteral("description")).toString();
                    if (!name.startsWith(prefix) || !description.startsWith(kHoldsPrefix) || out.tokens.size() >= kMaxListedRooms)
                        continue;
                    bool ok = false;
                    const qint64 until = description.mid(kHoldsPrefix.size()).toLongLong(&ok);
                    if (ok)
                        out.tokens.append({name, until});
                }
                answer(out);
            });
        },
        [answer](bool, const QString &) { answer(std::nullopt); });
}

void JanusRooms::partyState(const QString &roomId, std::function<void(std::optional<PartyState>)> done)
{
    struct Asking {
        std::function<void(std::optional<PartyState>)> done;
        PartyState state;
        int waiting = 2;
        bool failed = false;
    };
    auto asking = std::make_shared<Asking>();
    asking->done = std::move(done);
    auto answered = [asking](std::optional<bool> exists, bool PartyState::*field) {
        if (!exists)
            asking->failed = true;
        else
            asking->state.*field = *exists;
        if (--asking->waiting == 0)
            asking->done(asking->failed ? std::nullopt : std::optional<PartyState>(asking->state));
    };
    auto existsIn = [](const QJsonObject &reply, const char *plugin) -> std::optional<bool> {
        const QJsonObject data = JanusConnection::pluginData(reply);
        const QJsonValue exists = data.value(QStringLiteral("exists"));
        if (data.value(QLatin1String(plugin)).toString() != QLatin1String("success") || !exists.isBool())
            return std::nullopt;
        return exists.toBool();
    };
    whenReady(
        [this, roomId, answered, existsIn] {
            m_connection->message(m_videoHandle, {{QStringLiteral("request"), QStringLiteral("exists")}, {QStringLiteral("room"), roomId}},
                                  {}, [answered, existsIn](const QJsonObject &reply) {
                                      answered(existsIn(reply, "videoroom"), &PartyState::rooms);
                                  });
            m_connection->message(m_textHandle,
                                  {{QStringLiteral("request"), QStringLiteral("exists")}, {QStringLiteral("room"), expiredMarker(roomId)}},
                                  {}, [answered, existsIn](const QJsonObject &reply) {
                                      answered(existsIn(reply, "textroom"), &PartyState::ended);
                                  });
        },
        [asking](bool, const QString &) {
            if (std::exchange(asking->waiting, 0) > 0)
                asking->done(std::nullopt);
        });
}

void JanusRooms::tokenExists(const QString &name, std::function<void(std::optional<bool>)> done)
{
    auto once = std::make_shared<std::function<void(std::optional<bool>)>>(std::move(done));
    auto answer = [once](std::optional<bool> exists) {
        if (*once)
            std::exchange(*once, {})(exists);
    };
    whenReady(
        [this, name, answer] {
            const QJsonObject body{{QStringLiteral("request"), QStringLiteral("exists")}, {QStringLiteral("room"), name}};
            m_connection->message(m_textHandle, body, {}, [answer](const QJsonObject &reply) {
                const QJsonObject data = JanusConnection::pluginData(reply);
                const QJsonValue exists = data.value(QStringLiteral("exists"));
                if (data.value(QStringLiteral("textroom")).toString() != QLatin1String("success") || !exists.isBool())
                    answer(std::nullopt);
                else
                    answer(exists.toBool());
            });
        },
        [answer](bool, const QString &) { answer(std::nullopt); });
}

void JanusRooms::removeMarker(const QString &roomId)
{
    const auto failed = [roomId](bool, const QString &why) {
        logLine(kArea, QStringLiteral("Expiry marker of party %1 not removed: %2").arg(roomId, why));
    };
    whenReady(
        [this, roomId, failed] {
            m_connection->message(m_textHandle, destroyRequest(expiredMarker(roomId)), {},
                                  [roomId, failed](const QJsonObject &reply) {
                                      if (succeeded(reply, "textroom", "destroyed"))
                                          logLine(kArea, QStringLiteral("Expiry marker of party %1 removed").arg(roomId));
                                      else
                                          failed(false, JanusConnection::errorText(reply));
                                  });
        },
        failed);
}

void JanusRooms::whenReady(std::function<void()> action, Done failed)
{
    if (m_connection && m_connection->isOpen() && m_videoHandle != 0 && m_textHandle != 0) {
        action();
        return;
    }
    m_waiting.append({std::move(action), std::move(failed)});
    if (!m_connection)
        connectNow();
}

void JanusRooms::connectNow()
{
    m_connection = new JanusConnection(this);
    connect(m_connection, &JanusConnection::closed, this, [this](const QString &why) {
        m_connection->deleteLater();
        m_connection = nullptr;
        m_videoHandle = m_textHandle = 0;
        flush(why);
    });
    connect(m_connection, &JanusConnection::opened, this, [this] {
        m_connection->attach(QStringLiteral("janus.plugin.videoroom"), [this](qint64 handle, const QString &error) {
            if (handle == 0) {
                drop(error);
                return;
            }
            m_videoHandle = handle;
            m_connection->attach(QStringLiteral("janus.plugin.textroom"), [this](qint64 handle, const QString &error) {
                if (handle == 0) {
                    drop(error);
                    return;
                }
                m_textHandle = handle;
                const QList<Waiting> waiting = std::exchange(m_waiting, {});
                for (const Waiting &entry : waiting)
                    entry.action();
            });
        });
    });
    // A server that takes the connection but never answers (hung, overloaded) fails what waits on it
    // instead of holding it.
    QTimer::singleShot(kConnectTimeout, m_connection, [this, connection = m_connection] {
        if (m_connection == connection && (!m_connection->isOpen() || m_videoHandle == 0 || m_textHandle == 0))
            drop(QStringLiteral("no answer within %1 ms").arg(kConnectTimeout.count()));
    });
    m_connection->open(m_url);
}

void JanusRooms::drop(const QString &error)
{
    // The next request opens a new session.
    m_connection->disconnect(this);
    m_connection->finish();
    m_connection = nullptr;
    m_videoHandle = m_textHandle = 0;
    flush(error);
}

void JanusRooms::flush(const QString &error)
{
    logLine(kArea, QStringLiteral("Media server unavailable: ") + error);
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &entry : waiting)
        entry.failed(false, error);
}

} // namespace wp
