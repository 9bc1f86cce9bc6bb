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

HttpResponse LocalPartyService::joinRefused(int status, const QString &message, const QString &why, QJsonObject extra,
                                            const QByteArray &method)
{
    logLine(kArea, QStringLiteral("Join refused (%1): %2").arg(status).arg(why));
    extra.insert(QStringLiteral("message"), message);
    return answer({method, roomAccessPath(), {}, {}, 0}, extra, status); // no PIN kept
}

HttpResponse LocalPartyService::heldBack(const QString &address, std::chrono::seconds retryAfter)
{
    // Counted lines: a guesser's thousands of attempts are not thousands of lines.
    m_heldBackLine.log(QStringLiteral("latest from ") + attemptSource(address));
    QJsonObject body{{QStringLiteral("message"), QStringLiteral("TOO_MANY_ATTEMPTS")},
                     {QStringLiteral("retryAfter"), qint64(retryAfter.count())}};
    return answer({"POST", roomAccessPath(), {}, {}, 0}, body, 429);
}

HttpResponse LocalPartyService::notAParty()
{
    m_notAPartyLine.log();
    return answer({"POST", roomAccessPath(), {}, {}, 0}, {{QStringLiteral("message"), QStringLiteral("INVALID_MEETING_DETAILS")}}, 404);
}

std::variant<HttpResponse, LocalPartyService::Invitation> LocalPartyService::readInvitation(const HttpRequest &request)
{
    if (!m_roomCreator && !m_roomPlacer)
        return joinRefused(404, QStringLiteral("NOT_FOUND"), QStringLiteral("parties here are in-process"), {}, request.method);
    if (request.method != "POST")
        return joinRefused(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("not a POST"), {}, request.method);
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue party = body.value(QStringLiteral("corvaneId"));
    const QJsonValue pin = body.value(QStringLiteral("roomPIN"));
    if (!party.isString() || !pin.isString() || party.toString().isEmpty() || party.toString().size() > 64
        || pin.toString().size() > 16)
        return joinRefused(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("the body is not an invitation"));
    Invitation invitation;
    invitation.partyId = party.toString();
    // An identifier this service never handed out is no party, whatever its PIN: nothing more is
    // worked out or asked for it.
    invitation.issued = isIssuedPartyId(m_accessSecret, invitation.partyId);
    if (!invitation.issued)
        return invitation;
    invitation.codes = PartyAccessCodes::derive(m_accessSecret, invitation.partyId);
    invitation.pinMatches = invitation.codes.pinMatches(pin.toString());
    if (m_roomPlacer) {
        // The identifier names the server; one this service does not know (any more) is no party here.
        const qsizetype dot = invitation.partyId.indexOf(QLatin1Char('.'));
        if (dot > 0 && m_placeDetails) {
            invitation.server = invitation.partyId.left(dot);
            invitation.place = m_placeDetails(invitation.server, invitation.partyId);
        }
    }
    return invitation;
}

HttpResponse LocalPartyService::joinGranted(const Invitation &invitation)
{
    QJsonObject granted{{QStringLiteral("room"), invitation.codes.credentials.room},
                        {QStringLiteral("roomKey"), invitation.codes.credentials.key}};
    if (m_roomPlacer) {
        if (!invitation.place)
            return notAParty(); // its media server is not known here
        granted.insert(QStringLiteral("mediaServer"), invitation.place->mediaServer.toString());
        QJsonArray relays;
        for (const RoomCredentials::Relay &relay : invitation.place->relays)
            relays.append(QJsonObject{{QStringLiteral("url"), relay.url},
                                      {QStringLiteral("username"), relay.username},
                                      {QStringLiteral("credential"), relay.credential}});
        if (!relays.isEmpty())
            granted.insert(QStringLiteral("relays"), relays);
    }
    logLine(kArea, QStringLiteral("Room granted for party ") + invitation.partyId);
    return answer({"POST", roomAccessPath(), {}, {}, 0}, granted, 200);
}

HttpResponse LocalPartyService::handleJoinRoom(const HttpRequest &request)
{
    auto read = readInvitation(request);
    if (auto *refused = std::get_if<HttpResponse>(&read))
        return *refused;
    const Invitation &invitation = std::get<Invitation>(read);
    const auto now = m_clock();
    const QString &address = request.peerAddress;
    std::chrono::seconds retryAfter{0};
    const bool allowed = invitation.issued ? m_attempts.allow(invitation.partyId, address, now, &retryAfter)
                                           : m_attempts.allowAddress(address, now, &retryAfter);
    if (!allowed)
        return heldBack(address, retryAfter);
    if (!invitation.issued) {
        m_attempts.recordAddressFailure(address, now);
        return notAParty();
    }
    if (!invitation.pinMatches) {
        m_attempts.recordFailure(invitation.partyId, address, now);
        return notAParty();
    }
    return joinGranted(invitation);
}

void LocalPartyService::checkJoinRoom(const HttpRequest &request, Responder respond)
{
    auto read = readInvitation(request);
    if (auto *refused = std::get_if<HttpResponse>(&read)) {
        respond(*refused);
        return;
    }
    const Invitation invitation = std::get<Invitation>(read);
    const QString address = request.peerAddress;
    // The source's bucket is this copy's; the party's is on its media server, shared by every copy.
    std::chrono::seconds retryAfter{0};
    if (!m_attempts.allowAddress(address, m_clock(), &retryAfter)) {
        respond(heldBack(address, retryAfter));
        return;
    }
    if (!invitation.issued || !invitation.place) { // no party, or none on a server known here
        m_attempts.recordAddressFailure(address, m_clock());
        respond(notAParty());
        return;
    }
    if (!m_partyLocator) {
        checkAttemptAt(invitation, address, std::move(respond));
        return;
    }
    // Its home may have died since it was placed: the party is where it lives now.
    QPointer<LocalPartyService> self(this);
    const QDateTime expiresAt =
        m_roomLifetime.count() > 0 ? QDateTime::currentDateTimeUtc().addSecs(m_roomLifetime.count()) : QDateTime();
    m_partyLocator(invitation.server, invitation.partyId, invitation.codes.credentials, expiresAt,
                   [self, invitation, address, respond](std::optional<QString> home) {
                       if (!self)
                           return;
                       Invitation located = invitation;
                       if (home)
                           located.place = self->m_placeDetails(*home, invitation.partyId);
                       if (!home || !located.place) {
                           respond(self->joinRefused(503, QStringLiteral("MEDIA_SERVER_UNAVAILABLE"),
                                                     QStringLiteral("no media server holds or takes the party")));
                           return;
                       }
                       located.server = *home;
                       self->checkAttemptAt(located, address, respond);
                   });
}

void LocalPartyService::checkAttemptAt(Invitation invitation, const QString &address, Responder respond)
{
    QPointer<LocalPartyService> self(this);
    m_attemptChecker(invitation.server, invitation.codes.credentials.room, !invitation.pinMatches,
                     [self, invitation, address, respond](AttemptVerdict verdict) {
                         if (!self)
                             return;
                         if (verdict.kind == AttemptVerdict::Kind::heldBack) {
                             respond(self->heldBack(address, verdict.retryAfter));
                         } else if (verdict.kind == AttemptVerdict::Kind::unavailable) {
                             respond(self->joinRefused(503, QStringLiteral("MEDIA_SERVER_UNAVAILABLE"),
                                                       QStringLiteral("the party's media server did not check the attempt")));
                         } else if (invitation.pinMatches) {
                             respond(self->joinGranted(invitation));
                         } else {
                             self->m_attempts.recordAddressFailure(address, self->m_clock());
                             respond(self->notAParty());
                         }
                     });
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
    if (m_roomPlacer && m_attemptChecker && request.path() == roomAccessPath().toLatin1()) {
        checkJoinRoom(request, std::move(respond));
        return;
    }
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
    const QString roomId = issuePartyId(m_accessSecret, {});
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
    const QString key = issuePartyId(m_accessSecret, {}).left(16); // the random part, the same on every server
    const QByteArray secret = m_accessSecret;
    const QDateTime expiresAt =
        m_roomLifetime.count() > 0 ? QDateTime::currentDateTimeUtc().addSecs(m_roomLifetime.count()) : QDateTime();
    ++m_partiesBeingCreated;
    QPointer<LocalPartyService> self(this);
    m_roomPlacer(
        [secret, key](const QString &server) {
            return PartyAccessCodes::derive(secret, issuePartyId(secret, server + QLatin1Char('.'), key)).credentials;
        },
        expiresAt, [self, received, key, secret, respond](std::optional<QString> server) {
            if (!self)
                return;
            --self->m_partiesBeingCreated;
            if (!server) {
                logLine(kArea, QStringLiteral("Create party failed: no media server could make the rooms"));
                respond(self->answer(received, {{QStringLiteral("message"), QStringLiteral("ROOM_NOT_CREATED")}}, 503));
                return;
            }
            const QString partyId = issuePartyId(secret, *server + QLatin1Char('.'), key);
            const PartyAccessCodes codes = PartyAccessCodes::derive(secret, partyId);
            respond(self->created(received, partyId, codes.pin, self->ownerSecretOf(codes.credentials.room)));
        });
}

} // namespace wp
