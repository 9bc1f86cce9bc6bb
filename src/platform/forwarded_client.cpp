#include "forwarded_client.h"

#include <QtEndian>

#include <algorithm>

namespace wp {

namespace {

constexpr char kV2Signature[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr qsizetype kV2SignatureLength = 12;
constexpr qsizetype kV1MaxLength = 107; // the protocol's own bound, CRLF included

QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

ProxyHeader readV1(QByteArrayView data)
{
    ProxyHeader header;
    const qsizetype end = data.indexOf("\r\n");
    if (end < 0) {
        header.state = data.size() >= kV1MaxLength ? ProxyHeader::State::invalid : ProxyHeader::State::incomplete;
        return header;
    }
    if (end + 2 > kV1MaxLength) {
        header.state = ProxyHeader::State::invalid;
        return header;
    }
    const QList<QByteArray> fields = data.first(end).toByteArray().split(' ');
    header.length = end + 2;
    if (fields.size() >= 2 && fields.at(1) == "UNKNOWN") {
        header.state = ProxyHeader::State::complete;
        return header;
    }
    if (fields.size() != 6 || (fields.at(1) != "TCP4" && fields.at(1) != "TCP6")) {
        header.state = ProxyHeader::State::invalid;
        return header;
    }
    const QHostAddress source(QString::fromLatin1(fields.at(2)));
    const auto family = fields.at(1) == "TCP4" ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    if (source.isNull() || source.protocol() != family) {
        header.state = ProxyHeader::State::invalid;
        return header;
    }
    header.state = ProxyHeader::State::complete;
    header.source = source;
    return header;
}

ProxyHeader readV2(QByteArrayView data)
{
    ProxyHeader header;
    constexpr qsizetype kFixed = 16;
    if (data.size() < kFixed)
        return header; // incomplete
    const quint8 versionCommand = quint8(data.at(12));
    const quint8 family = quint8(data.at(13));
    const qsizetype length = qFromBigEndian<quint16>(data.data() + 14);
    if ((versionCommand >> 4) != 2 || (versionCommand & 0x0f) > 1 || kFixed + length > ProxyHeader::kMaxLength) {
        header.state = ProxyHeader::State::invalid;
        return header;
    }
    if (data.size() < kFixed + length)
        return header; // incomplete
    header.length = kFixed + length;
    header.state = ProxyHeader::State::complete;
    if ((versionCommand & 0x0f) == 0) // LOCAL: the balancer's own connection, no client
        return header;
    const quint8 addressFamily = family >> 4;
    const uchar *addresses = reinterpret_cast<const uchar *>(data.data() + kFixed);
    if (addressFamily == 1 && length >= 12) {
        header.source = QHostAddress(qFromBigEndian<quint32>(addresses));
    } else if (addressFamily == 2 && length >= 36) {
        header.source = QHostAddress(addresses);
    } else if (addressFamily == 1 || addressFamily == 2) {
        header.state = ProxyHeader::State::invalid;
    }
    return header; // other families (UNIX sockets, unspecified) name no client we count by
}

} // namespace

ProxyHeader ProxyHeader::read(QByteArrayView data)
{
    const QByteArrayView v2(kV2Signature, kV2SignatureLength);
    const QByteArrayView v1("PROXY ");
    const qsizetype known = std::min(data.size(), v2.size());
    if (known > 0 && data.first(known) == v2.first(known))
        return known == v2.size() ? readV2(data) : ProxyHeader{};
    const qsizetype knownV1 = std::min(data.size(), v1.size());
    if (knownV1 > 0 && data.first(knownV1) == v1.first(knownV1))
        return knownV1 == v1.size() ? readV1(data) : ProxyHeader{};
    if (data.isEmpty())
        return {};
    return {State::none, 0, {}};
}

bool isBalancer(const QHostAddress &address, const QList<QHostAddress> &balancers)
{
    const QHostAddress candidate = plain(address);
    return std::any_of(balancers.cbegin(), balancers.cend(), [&](const QHostAddress &balancer) {
        return plain(balancer).isEqual(candidate);
    });
}

QHostAddress forwardedClient(const QHostAddress &peer, const QByteArray &forwardedFor, const QList<QHostAddress> &balancers)
{
    if (forwardedFor.isEmpty() || !isBalancer(peer, balancers))
        return peer;
    const QList<QByteArray> hops = forwardedFor.split(',');
    QHostAddress client = peer;
    for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
        const QHostAddress hop(QString::fromLatin1(it->trimmed()));
        if (hop.isNull())
            return client; // not an address: what the last trusted hop vouched for stands
        client = hop;
        if (!isBalancer(hop, balancers))
            return client;
    }
    return client;
}

} // namespace wp
