#include "local_party_service.h"

#include "jwt.h"
#include "simulated_meeting.h"

#include "platform/log.h"

#include <QJsonDocument>
#include <QJsonObject>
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

HttpResponse LocalPartyService::handleCreateParty(const HttpRequest &request)
{
    const ReceivedRequest received{request.method, QString::fromUtf8(request.path()), request.headers, request.body, 0};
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

    if (m_partyCount >= m_partyLimit)
        return refuse(403, QStringLiteral("USER_LIMIT_REACHED_FOR_WATCHPARTY"), QStringLiteral("party limit reached"));

    const QString roomId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString pin = newPin();
    const QDateTime expiresAt =
        m_roomLifetime.count() > 0 ? QDateTime::currentDateTimeUtc().addSecs(m_roomLifetime.count()) : QDateTime();
    SimulatedMeeting::instance().createRoom(roomId, pin, expiresAt);
    ++m_partyCount;
    logLine(kArea, QStringLiteral("Created party ") + roomId);
    return answer(received, {{QStringLiteral("corvaneId"), roomId}, {QStringLiteral("roomPIN"), pin}}, 200);
}

} // namespace wp
