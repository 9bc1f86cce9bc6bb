#include "party_access.h"

#include "platform/log.h"
#include "platform/network_trust.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace wp {

namespace {

const QString kArea = QStringLiteral("PartyAccess");
constexpr int kRequestTimeoutMs = 15'000;
constexpr qint64 kMaxReplyBytes = 16 * 1024;

QByteArray keyed(const QByteArray &secret, const char *label, const QString &partyId)
{
    return QMessageAuthenticationCode::hash(QByteArray(label) + '\0' + partyId.toUtf8(), secret, QCryptographicHash::Sha256);
}

constexpr int kMaxRelays = 4;

// Where the rooms are and the relays to reach them by, when the service names them: a ws:// or wss://
// address and at most a few relays of "turn:" addresses with short names and passwords.
bool readPlace(const QJsonObject &answer, RoomCredentials *credentials)
{
    const QJsonValue server = answer.value(QStringLiteral("mediaServer"));
    if (!server.isUndefined()) {
        const QUrl url(server.toString());
        if (!server.isString() || server.toString().size() > 512 || !url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")))
            return false;
        credentials->mediaServer = url;
    }
    const QJsonValue relays = answer.value(QStringLiteral("relays"));
    if (relays.isUndefined())
        return true;
    if (!relays.isArray() || relays.toArray().size() > kMaxRelays)
        return false;
    for (const QJsonValue &entry : relays.toArray()) {
        const QJsonObject relay = entry.toObject();
        const QString url = relay.value(QStringLiteral("url")).toString();
        const QString username = relay.value(QStringLiteral("username")).toString();
        const QString credential = relay.value(QStringLiteral("credential")).toString();
        if (!url.startsWith(QLatin1String("turn:")) || url.size() > 256 || username.isEmpty() || username.size() > 128
            || credential.isEmpty() || credential.size() > 128)
            return false;
        credentials->relays.append({url, username, credential});
    }
    return true;
}

} // namespace

PartyAccessCodes PartyAccessCodes::derive(const QByteArray &accessSecret, const QString &partyId)
{
    PartyAccessCodes codes;
    // Six digits from the first eight bytes; the bias of the remainder is below one in 10^13.
    const QByteArray pinBytes = keyed(accessSecret, "party pin", partyId);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(pinBytes.at(i));
    codes.pin = QStringLiteral("%1").arg(value % 1'000'000, 6, 10, QLatin1Char('0'));
    codes.credentials.room = QString::fromLatin1(keyed(accessSecret, "party room", partyId).left(16).toHex());
    codes.credentials.key = QString::fromLatin1(keyed(accessSecret, "party room key", partyId).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return codes;
}

QString partyOwnerSecret(const QByteArray &secret, const QString &room)
{
    return QString::fromLatin1(keyed(secret, "party owner", room).toBase64(QByteArray::Base64UrlEncoding
                                                                           | QByteArray::OmitTrailingEquals));
}

RoomCredentials::Relay turnRelay(const QString &url, const QByteArray &secret, const QDateTime &now,
                                 std::chrono::seconds lifetime)
{
    const qint64 hour = now.toSecsSinceEpoch() / 3600 * 3600;
    RoomCredentials::Relay relay;
    relay.url = url;
    relay.username = QString::number(hour + qint64(lifetime.count()));
    relay.credential = QString::fromLatin1(
        QMessageAuthenticationCode::hash(relay.username.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
    return relay;
}

bool PartyAccessCodes::pinMatches(const QString &candidate) const
{
    const QByteArray a = pin.toUtf8();
    const QByteArray b = candidate.toUtf8();
    unsigned difference = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(quint8(a.at(i)) ^ quint8(i < b.size() ? b.at(i) : 0));
    return difference == 0;
}

// --- attempts ------------------------------------------------------------------------------------

void PartyAttemptLimiter::refill(Bucket &bucket, Clock::time_point now, std::chrono::seconds period)
{
    if (now > bucket.updated) {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        bucket.failures = std::max(0.0, bucket.failures - elapsed / double(period.count()));
    }
    bucket.updated = std::max(bucket.updated, now);
}

bool PartyAttemptLimiter::makeRoom(QHash<QString, Bucket> &buckets, qsizetype limit, Clock::time_point now,
                                   std::chrono::seconds period)
{
    if (buckets.size() < limit)
        return true;
    // Buckets that have refilled say nothing any more.
    for (auto it = buckets.begin(); it != buckets.end();) {
        refill(it.value(), now, period);
        it = it->failures <= 0 ? buckets.erase(it) : std::next(it);
    }
    return buckets.size() < limit;
}

bool PartyAttemptLimiter::fits(QHash<QString, Bucket> &buckets, const QString &key, int capacity, std::chrono::seconds period,
                               Clock::time_point now, std::chrono::seconds *longest) const
{
    // Whether one more attempt fits the key's bucket; a new key fits while there is room to track it.
    const auto it = buckets.find(key);
    if (it == buckets.end()) {
        if (makeRoom(buckets, m_maxTracked / 2, now, period))
            return true;
        *longest = std::max(*longest, period);
        return false;
    }
    refill(*it, now, period);
    const double over = it->failures - double(capacity) + 1.0; // > 0: no attempt left
    if (over <= 1e-9)
        return true;
    *longest = std::max(*longest, std::chrono::seconds(std::max<qint64>(1, qint64(std::ceil(over * double(period.count()))))));
    return false;
}

bool PartyAttemptLimiter::allow(const QString &partyId, const QString &address, Clock::time_point now,
                                std::chrono::seconds *retryAfter)
{
    std::chrono::seconds longest{0};
    const bool party = fits(m_parties, partyId, kPartyAttempts, kPartyRefill, now, &longest);
    const bool fromAddress = fits(m_addresses, address, kAddressAttempts, kAddressRefill, now, &longest);
    if (retryAfter)
        *retryAfter = longest;
    return party && fromAddress;
}

bool PartyAttemptLimiter::allowAddress(const QString &address, Clock::time_point now, std::chrono::seconds *retryAfter)
{
    std::chrono::seconds longest{0};
    const bool fromAddress = fits(m_addresses, address, kAddressAttempts, kAddressRefill, now, &longest);
    if (retryAfter)
        *retryAfter = longest;
    return fromAddress;
}

void PartyAttemptLimiter::add(QHash<QString, Bucket> &buckets, const QString &key, std::chrono::seconds period, Clock::time_point now)
{
    auto it = buckets.find(key);
    if (it == buckets.end())
        it = buckets.insert(key, Bucket{0, now});
    refill(*it, now, period);
    it->failures += 1.0;
}

void PartyAttemptLimiter::recordFailure(const QString &partyId, const QString &address, Clock::time_point now)
{
    add(m_parties, partyId, kPartyRefill, now);
    add(m_addresses, address, kAddressRefill, now);
}

void PartyAttemptLimiter::recordAddressFailure(const QString &address, Clock::time_point now)
{
    add(m_addresses, address, kAddressRefill, now);
}

namespace {
qint64 latestRelease(const QList<qint64> &releasesMs, qint64 nowMs)
{
    qint64 latest = nowMs;
    for (qint64 release : releasesMs)
        latest = std::max(latest, release);
    return latest;
}
constexpr qint64 kRefillMs = qint64(PartyAttemptLimiter::kPartyRefill.count()) * 1000;
} // namespace

std::chrono::seconds PartyAttemptLimiter::partyWait(const QList<qint64> &releasesMs, qint64 nowMs)
{
    const qint64 over = latestRelease(releasesMs, nowMs) - nowMs - qint64(kPartyAttempts - 1) * kRefillMs;
    return std::chrono::seconds(over <= 0 ? 0 : (over + 999) / 1000);
}

qint64 PartyAttemptLimiter::nextPartyRelease(const QList<qint64> &releasesMs, qint64 nowMs)
{
    return latestRelease(releasesMs, nowMs) + kRefillMs;
}

// --- the request ---------------------------------------------------------------------------------

QString roomAccessPath()
{
    return QStringLiteral("/api/thirdparty/joinRoom");
}

void requestRoomAccess(const QString &serviceHost, const CVJoinMeetingData &data, QObject *context,
                       std::function<void(const RoomAccess &)> done)
{
    const QUrl url(QStringLiteral("https://") + serviceHost + roomAccessPath());
    if (serviceHost.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        QMetaObject::invokeMethod(
            context, [done] { done(CVMeetingJoinError::failedToJoinCall(QStringLiteral("No party service address"))); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kRequestTimeoutMs);
    NetworkTrust::apply(request);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("corvaneId"), data.meetingId},
                                                      {QStringLiteral("roomPIN"), data.meetingPin}})
                                .toJson(QJsonDocument::Compact);
    auto *network = new QNetworkAccessManager(context);
    QNetworkReply *reply = network->post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, network, done] {
        network->deleteLater(); // the reply goes with it
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject answer = QJsonDocument::fromJson(reply->read(kMaxReplyBytes)).object();
        if (status == 200) {
            const QJsonValue room = answer.value(QStringLiteral("room"));
            const QJsonValue key = answer.value(QStringLiteral("roomKey"));
            if (room.isString() && key.isString() && !room.toString().isEmpty() && !key.toString().isEmpty()
                && room.toString().size() <= 128 && key.toString().size() <= 128) {
                RoomCredentials credentials{room.toString(), key.toString(), {}, {}};
                if (readPlace(answer, &credentials)) {
                    done(credentials);
                    return;
                }
            }
            logLine(kArea, QStringLiteral("The party service's answer is not one of credentials"));
            done(CVMeetingJoinError::failedToJoinCall(QStringLiteral("The party service answered wrongly")));
            return;
        }
        if (status == 404) {
            done(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails));
            return;
        }
        if (status == 429) {
            logLine(kArea, QStringLiteral("Too many attempts to join this party; the service asks to wait"));
            done(CVMeetingJoinError::other(QStringLiteral("Too many attempts. Please try again in a few minutes.")));
            return;
        }
        const QString why = status != 0 ? QStringLiteral("The party service answered %1").arg(status) : reply->errorString();
        logLine(kArea, QStringLiteral("No credentials: ") + why);
        done(CVMeetingJoinError::failedToJoinCall(why));
    });
}

} // namespace wp
