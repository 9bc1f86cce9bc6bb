#include "local_party_service.h"

#include "jwt.h"
#include "simulated_meeting.h"

#include "platform/log.h"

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
    : LocalHttpsService(kArea, parent), m_secret(std::move(tokenSecret)), m_partyLimit(partyLimit)
{
}

void LocalPartyService::setMaxRecordedRequests(int count)
{
    m_maxRecordedRequests = std::max(0, count);
    if (m_requests.size() > m_maxRecordedRequests)
        m_requests.remove(0, m_requests.size() - m_maxRecordedRequests);
}

HttpResponse LocalPartyService::handle(const HttpRequest &request)
{
    if (request.path() != kCreatePartyPath.toLatin1())
        return HttpResponse::withStatus(404);
    return handleCreateParty(request);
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
    SimulatedMeeting::instance().createRoom(roomId, pin, expiresAt);
    return created(received, roomId, pin);
}

HttpResponse LocalPartyService::created(const ReceivedRequest &received, const QString &roomId, const QString &pin)
{
    ++m_partyCount;
    logLine(kArea, QStringLiteral("Created party ") + roomId);
    return answer(received, {{QStringLiteral("corvaneId"), roomId}, {QStringLiteral("roomPIN"), pin}}, 200);
}

void LocalPartyService::handleLater(const HttpRequest &request, Responder respond)
{
    if (!m_roomCreator || request.path() != kCreatePartyPath.toLatin1()) {
        respond(handle(request));
        return;
    }
    const ReceivedRequest received{request.method, QString::fromUtf8(request.path()), request.headers, request.body, 0};
    if (auto refused = refusal(request, received)) {
        respond(*refused);
        return;
    }
    const QString roomId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString pin = newPin();
    ++m_partiesBeingCreated;
    QPointer<LocalPartyService> self(this);
    m_roomCreator(roomId, pin, [self, received, roomId, pin, respond](bool ok) {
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
                               [remover, roomId] {
                                   logLine(kArea, QStringLiteral("Party %1 expired").arg(roomId));
                                   remover(roomId);
                               });
        }
        respond(self->created(received, roomId, pin));
    });
}

} // namespace wp
