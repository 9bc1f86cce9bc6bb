#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>

namespace wp {

/// What the PROXY protocol header at the start of a connection from a balancer says (version 1, the
/// text line, or version 2, the binary form; both as the protocol's own description defines them).
struct ProxyHeader {
    /// `incomplete`: more bytes are needed; `none`: the connection does not start with one.
    enum class State { incomplete, complete, none, invalid };
    State state = State::incomplete;
    qsizetype length = 0;  ///< bytes the header takes, when complete
    QHostAddress source{}; ///< the client, when complete and the header names one (not for LOCAL or UNKNOWN)

    /// Reads the header at the start of `data`.
    static ProxyHeader read(QByteArrayView data);
    /// Bytes a header can take at most (version 2 with addresses of the longest family we read, and
    /// room for extensions); beyond that a connection has sent none that we read.
    static constexpr qsizetype kMaxLength = 536;
};

/// The client behind a chain of balancers: walking `X-Forwarded-For` from its right end (each
/// balancer appends the address it was reached from), the first address that is not one of
/// `balancers`. `peer` (who connected) must be one of them for the header to count at all; otherwise,
/// or when an entry is not an address, `peer` itself.
QHostAddress forwardedClient(const QHostAddress &peer, const QByteArray &forwardedFor, const QList<QHostAddress> &balancers);

/// Whether `address` is one of `balancers` (an IPv4-mapped IPv6 address as its IPv4 form).
bool isBalancer(const QHostAddress &address, const QList<QHostAddress> &balancers);

} // namespace wp
