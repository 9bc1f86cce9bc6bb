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
#include <QRandomGenerator>
#include <QTimer>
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

RoomCredentials::Relay turnRelay(const QString &url, const QByteArray &secret, const QString &partyId, const QDateTime &now,
                                 std::chrono::seconds lifetime)
{
    const qint64 minute = now.toSecsSinceEpoch() / 60 * 60;
    RoomCredentials::Relay relay;
    relay.url = url;
    relay.username = QString::number(minute + qint64(lifetime.count())) + QLatin1Char(':')
                     + QString::fromLatin1(keyed(secret, "relay user", partyId).left(8).toHex());
    relay.credential = QString::fromLatin1(
        QMessageAuthenticationCode::hash(relay.username.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
    return relay;
}

std::optional<std::chrono::milliseconds> relayRenewalDelay(const QList<RoomCredentials::Relay> &relays, const QDateTime &now)
{
    std::optional<qint64> earliest;
    for (const RoomCredentials::Relay &relay : relays) {
        bool ok = false;
        const qint64 expiry = relay.username.section(QLatin1Char(':'), 0, 0).toLongLong(&ok);
        if (ok && expiry > 0)
            earliest = std::min(earliest.value_or(expiry), expiry);
    }
    if (!earliest)
        return std::nullopt;
    constexpr qint64 kMinimumMs = 5'000;
    const qint64 leftMs = *earliest * 1000 - now.toMSecsSinceEpoch();
    return std::chrono::milliseconds(std::max(kMinimumMs, leftMs * 2 / 3));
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

RelayRenewal::RelayRenewal(Ask ask, const QList<RoomCredentials::Relay> &relays, QObject *parent)
    : QObject(parent), m_ask(std::move(ask)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RelayRenewal::renew);
    schedule(relays);
}

void RelayRenewal::schedule(const QList<RoomCredentials::Relay> &relays)
{
    if (const auto delay = relayRenewalDelay(relays, QDateTime::currentDateTimeUtc()))
        m_timer->start(*delay);
}

void RelayRenewal::renew()
{
    m_ask(this, [this](const RoomAccess &access) {
        const auto *credentials = std::get_if<RoomCredentials>(&access);
        if (!credentials || credentials->relays.isEmpty()) {
            logLine(kArea, QStringLiteral("Relay credentials not renewed; asking again in %1 s").arg(kRetryDelay.count()));
            m_timer->start(kRetryDelay);
            return;
        }
        logLine(kArea, QStringLiteral("Relay credentials renewed"));
        schedule(credentials->relays);
        emit renewed(credentials->relays);
    });
}

// --- identifiers ---------------------------------------------------------------------------------

namespace {
constexpr int kIdRandomDigits = 16;
constexpr int kIdTagDigits = 16;

QString idTag(const QByteArray &secret, const QString &untagged)
{
    return QString::fromLatin1(keyed(secret, "party id", untagged).left(kIdTagDigits / 2).toHex());
}
} // namespace

QString issuePartyId(const QByteArray &secret, const QString &prefix, QString random)
{
    if (random.isEmpty()) {
        QByteArray bytes(kIdRandomDigits / 2, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::system()->bounded(256));
        random = QString::fromLatin1(bytes.toHex());
    }
    const QString untagged = prefix + random;
    return untagged + idTag(secret, untagged);
}

bool isIssuedPartyId(const QByteArray &secret, const QString &partyId)
{
    if (partyId.size() < kIdRandomDigits + kIdTagDigits)
        return false;
    const QString untagged = partyId.chopped(kIdTagDigits);
    const QByteArray expected = idTag(secret, untagged).toLatin1();
    const QByteArray given = partyId.right(kIdTagDigits).toLatin1();
    unsigned difference = 0;
    for (int i = 0; i < kIdTagDigits; ++i)
        difference |= unsigned(quint8(expected.at(i)) ^ quint8(given.at(i)));
    return difference == 0;
}

QString attemptSource(const QString &address)
{
    QHostAddress host(address);
    if (host.isNull())
        return address;
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (host.protocol() == QAbstractSocket::IPv4Protocol || mapped)
        return QHostAddress(v4).toString();
    Q_IPV6ADDR bytes = host.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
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

PartyAttemptLimiter::Bucket *PartyAttemptLimiter::Buckets::find(const QString &key, Clock::time_point now,
                                                                std::chrono::seconds period)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return nullptr;
    m_order.splice(m_order.begin(), m_order, *it);
    refill((*it)->second, now, period);
    return &(*it)->second;
}

PartyAttemptLimiter::Bucket &PartyAttemptLimiter::Buckets::at(const QString &key, Clock::time_point now,
                                                              std::chrono::seconds period, qsizetype limit)
{
    if (Bucket *bucket = find(key, now, period))
        return *bucket;
    while (!m_order.empty() && m_index.size() >= std::max<qsizetype>(1, limit)) {
        m_index.remove(m_order.back().first);
        m_order.pop_back();
    }
    m_order.emplace_front(key, Bucket{0, now});
    m_index.insert(key, m_order.begin());
    return m_order.front().second;
}

bool PartyAttemptLimiter::fits(Buckets &buckets, const QString &key, int capacity, std::chrono::seconds period,
                               Clock::time_point now, std::chrono::seconds *longest)
{
    const Bucket *bucket = buckets.find(key, now, period);
    if (!bucket)
        return true;
    const double over = bucket->failures - double(capacity) + 1.0; // > 0: no attempt left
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
    const bool fromAddress = fits(m_sources, attemptSource(address), kAddressAttempts, kAddressRefill, now, &longest);
    if (retryAfter)
        *retryAfter = longest;
    return party && fromAddress;
}

bool PartyAttemptLimiter::allowAddress(const QString &address, Clock::time_point now, std::chrono::seconds *retryAfter)
{
    std::chrono::seconds longest{0};
    const bool fromAddress = fits(m_sources, attemptSource(address), kAddressAttempts, kAddressRefill, now, &longest);
    if (retryAfter)
        *retryAfter = longest;
    return fromAddress;
}

void PartyAttemptLimiter::recordFailure(const QString &partyId, const QString &address, Clock::time_point now)
{
    m_parties.at(partyId, now, kPartyRefill, m_maxTracked).failures += 1.0;
    recordAddressFailure(address, now);
}

void PartyAttemptLimiter::recordAddressFailure(const QString &address, Clock::time_point now)
{
    m_sources.at(attemptSource(address), now, kAddressRefill, m_maxTracked).failures += 1.0;
}

namespace {
constexpr qint64 kRefillMs = qint64(PartyAttemptLimiter::kPartyRefill.count()) * 1000;
} // namespace

qint64 PartyAttemptLimiter::currentSlot(qint64 nowMs)
{
    return nowMs / kRefillMs;
}

qint64 PartyAttemptLimiter::slotEndMs(qint64 slot)
{
    return (slot + 1) * kRefillMs;
}

std::chrono::seconds PartyAttemptLimiter::waitWhenFull(qint64 nowMs)
{
    return std::chrono::seconds((slotEndMs(currentSlot(nowMs)) - nowMs + 999) / 1000);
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
