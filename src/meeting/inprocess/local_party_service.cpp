#include "local_party_service.h"

#include "meeting/jwt.h"
#include "simulated_meeting.h"

#include "platform/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace wp {

namespace {
const QString kArea = QStringLiteral("PartyService");
const QString kCreatePartyPath = QStringLiteral("/api/thirdparty/validateExtTokenAndProvisionRoom");

QString newPin()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}
} // namespace

LocalPartyService::LocalPartyService(QByteArray tokenSecret, int partyLimit, QObject *parent)
    : LocalHttpsService(kArea, parent), m_secret(std::move(tokenSecret)), m_partyLimit(partyLimit),
      m_clock([] { return PartyAttemptLimiter::Clock::now(); })
{
    m_accessSecret.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_accessSecret.data()), 8);
}

void LocalPartyService::setMaxRecordedRequests(int count)
{
    m_maxRecordedRequests = std::max(0, count);
    if (m_requests.size() > m_maxRecordedRequests)
        m_requests.remove(0, m_requests.size() - m_maxRecordedRequests);
}

HttpResponse LocalPartyService::handle(const HttpRequest &request)
{
    if (request.path() == roomAccessPath().toLatin1())
        return handleJoinRoom(request);
    if (request.path() != kCreatePartyPath.toLatin1())
        return HttpResponse::withStatus(404);
    return handleCreateParty(request);
}

HttpResponse LocalPartyService::handleJoinRoom(const HttpRequest &request)
{
    const ReceivedRequest received{request.method, QString::fromUtf8(request.path()), {}, {}, 0}; // no PIN kept
    auto refuse = [&](int status, const QString &message, const QString &why, QJsonObject extra = {}) {
        logLine(kArea, QStringLiteral("Join refused (%1): %2").arg(status).arg(why));
        extra.insert(QStringLiteral("message"), message);
        return answer(received, extra, status);
    };
    if (!m_roomCreator && !m_roomPlacer)
        return refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("parties here are in-process"));
    if (request.method != "POST")
        return refuse(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("not a POST"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue party = body.value(QStringLiteral("corvaneId"));
    const QJsonValue pin = body.value(QStringLiteral("roomPIN"));
    if (!party.isString() || !pin.isString() || party.toString().isEmpty() || party.toString().size() > 64
        || pin.toString().size() > 16)
        return refuse(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("the body is not an invitation"));
    const QString partyId = party.toString();
    const auto now = m_clock();
    std::chrono::seconds retryAfter{0};
    if (!m_attempts.allow(partyId, request.peerAddress, now, &retryAfter))
        return refuse(429, QStringLiteral("TOO_MANY_ATTEMPTS"),
                      QStringLiteral("too many wrong invitations for this party or from %1").arg(request.peerAddress),
                      {{QStringLiteral("retryAfter"), qint64(retryAfter.count())}});
    const PartyAccessCodes codes = PartyAccessCodes::derive(m_accessSecret, partyId);
    if (!codes.pinMatches(pin.toString())) {
        m_attempts.recordFailure(partyId, request.peerAddress, now);
        return refuse(404, QStringLiteral("INVALID_MEETING_DETAILS"), QStringLiteral("not an invitation to a party here"));
    }
    QJsonObject granted{{QStringLiteral("room"), codes.credentials.room}, {QStringLiteral("roomKey"), codes.credentials.key}};
    if (m_roomPlacer) {
        // The identifier names the server; one this service does not know (any more) is no party here.
        const qsizetype dot = partyId.indexOf(QLatin1Char('.'));
        const std::optional<RoomCredentials> place =
            dot > 0 && m_placeDetails ? m_placeDetails(partyId.left(dot)) : std::nullopt;
        if (!place)
            return refuse(404, QStringLiteral("INVALID_MEETING_DETAILS"), QStringLiteral("the party's media server is not known here"));
        granted.insert(QStringLiteral("mediaServer"), place->mediaServer.toString());
        QJsonArray relays;
        for (const RoomCredentials::Relay &relay : place->relays)
            relays.append(QJsonObject{{QStringLiteral("url"), relay.url},
                                      {QStringLiteral("username"), relay.username},
                                      {QStringLiteral("credential"), relay.credential}});
        if (!relays.isEmpty())
            granted.insert(QStringLiteral("relays"), relays);
    }
    logLine(kArea, QStringLiteral("Room granted for party ") + partyId);
    return answer(received, granted, 200);
}

LocalPartyService::~LocalPartyService() = default;

bool LocalPartyService::canStart(QString *why) const
{
    if (!m_secret.isEmpty())
        return true;
    *why = QStringLiteral("no token secret configured");
    return false;
}

HttpResponse LocalPartyService::answer(ReceivedRequest received, const QJsonObject &body, int status)
{
    received.status = status;
    // A bounded log: a client sending many requests must not grow it without end.
    if (m_maxRecordedRequests > 0) {
        if (m_requests.size() >= m_maxRecordedRequests)
            m_requests.remove(0, m_requests.size() - m_maxRecordedRequests + 1);
        m_requests.append(std::move(received));
    }
    return HttpResponse::json(body, status);
}

std::optional<HttpResponse> LocalPartyService::refusal(const HttpRequest &request, const ReceivedRequest &received)
{
    auto refuse = [&](int status, const QString &message, const QString &why) {
        logLine(kArea, QStringLiteral("Create party refused (%1): %2").arg(status).arg(why));
        return answer(received, {{QStringLiteral("message"), message}}, status);
    };

    if (request.method != "POST")
        return refuse(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("not a POST"));

    // The reason is logged, never the token.
    const Jwt::Verification token = Jwt::verifyHs256(request.header("authorization"), m_secret);
    if (!token.valid)
        return refuse(401, QStringLiteral("INVALID_TOKEN"), token.error);

    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject body = document.object();
    for (const char *key : {"name", "lname", "uniqueId"}) {
        if (!document.isObject() || !body.value(QLatin1String(key)).isString())
            return refuse(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("body lacks \"%1\"").arg(QLatin1String(key)));
    }

    if (m_partyCount + m_partiesBeingCreated >= m_partyLimit)
        return refuse(403, QStringLiteral("USER_LIMIT_REACHED_FOR_WATCHPARTY"), QStringLiteral("party limit reached"));
    return std::nullopt;
}

HttpResponse LocalPartyService::handleCreateParty(const HttpRequest &request)
{
    const ReceivedRequest received{request.method, QString::fromUtf8(request.path()), request.headers, request.body, 0};
    if (auto refused = refusal(request, received))
        return *refused;
    const QString roomId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString pin = newPin();
    const QDateTime expiresAt =
        m_roomLifetime.count() > 0 ? QDateTime::currentDateTimeUtc().addSecs(m_roomLifetime.count()) : QDateTime();
    const QString ownerSecret = ownerSecretOf(roomId);
    SimulatedMeeting::instance().createRoom(roomId, pin, expiresAt, ownerSecret);
    return created(received, roomId, pin, ownerSecret);
}

QString LocalPartyService::ownerSecretOf(const QString &room) const
{
    return partyOwnerSecret(m_ownerSecretKey.isEmpty() ? m_accessSecret : m_ownerSecretKey, room);
}

HttpResponse LocalPartyService::created(const ReceivedRequest &received, const QString &roomId, const QString &pin,
                                        const QString &ownerSecret)
{
    ++m_partyCount;
    // The owner secret goes to the creator alone, in this answer; never to the log.
    logLine(kArea, QStringLiteral("Created party ") + roomId);
    return answer(received,
                  {{QStringLiteral("corvaneId"), roomId},
                   {QStringLiteral("roomPIN"), pin},
                   {QStringLiteral("ownerSecret"), ownerSecret}},
                  200);
}

void LocalPartyService::handleLater(const HttpRequest &request, Responder respond)
{
    if ((!m_roomCreator && !m_roomPlacer) || request.path() != kCreatePartyPath.toLatin1()) {
        respond(handle(request));
        return;
    }
    const ReceivedRequest received{request.method, QString::fromUtf8(request.path()), request.headers, request.body, 0};
    if (auto refused = refusal(request, received)) {
        respond(*refused);
        return;
    }
    if (m_roomPlacer) {
        placeParty(received, std::move(respond));
        return;
    }
    const QString roomId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const PartyAccessCodes codes = PartyAccessCodes::derive(m_accessSecret, roomId);
    const QString pin = codes.pin;
    const QString room = codes.credentials.room;
    ++m_partiesBeingCreated;
    QPointer<LocalPartyService> self(this);
    const QString ownerSecret = ownerSecretOf(room);
    m_roomCreator(codes.credentials, [self, received, roomId, room, pin, ownerSecret, respond](bool ok) {
        if (!self)
            return;
        --self->m_partiesBeingCreated;
        if (!ok) {
            logLine(kArea, QStringLiteral("Create party failed: the room could not be made"));
            respond(self->answer(received, {{QStringLiteral("message"), QStringLiteral("ROOM_NOT_CREATED")}}, 503));
            return;
        }
        if (self->m_roomLifetime.count() > 0 && self->m_roomRemover) {
            const auto remover = self->m_roomRemover;
            QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(self->m_roomLifetime), self.data(),
                               [remover, roomId, room] {
                                   logLine(kArea, QStringLiteral("Party %1 expired").arg(roomId));
                                   remover(room);
                               });
        }
        respond(self->created(received, roomId, pin, ownerSecret));
    });
}

void LocalPartyService::placeParty(const ReceivedRequest &received, Responder respond)
{
    const QString key = QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray secret = m_accessSecret;
    const QDateTime expiresAt =
        m_roomLifetime.count() > 0 ? QDateTime::currentDateTimeUtc().addSecs(m_roomLifetime.count()) : QDateTime();
    ++m_partiesBeingCreated;
    QPointer<LocalPartyService> self(this);
    m_roomPlacer(
        [secret, key](const QString &server) { return PartyAccessCodes::derive(secret, server + QLatin1Char('.') + key).credentials; },
        expiresAt, [self, received, key, secret, respond](std::optional<QString> server) {
            if (!self)
                return;
            --self->m_partiesBeingCreated;
            if (!server) {
                logLine(kArea, QStringLiteral("Create party failed: no media server could make the rooms"));
                respond(self->answer(received, {{QStringLiteral("message"), QStringLiteral("ROOM_NOT_CREATED")}}, 503));
                return;
            }
            const QString partyId = *server + QLatin1Char('.') + key;
            const PartyAccessCodes codes = PartyAccessCodes::derive(secret, partyId);
            respond(self->created(received, partyId, codes.pin, self->ownerSecretOf(codes.credentials.room)));
        });
}

} // namespace wp
