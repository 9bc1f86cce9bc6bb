/*
 * Keeps a sorted snapshot of the interfaces' addresses and signals when a fresh one differs.
 * Kernel messages and the poll timer only trigger a reading: both lead to readAgain(), which
 * passes a whole new list from readAddresses() to setAddresses(), where the comparison decides.
 * Messages go through the two settling timers first, polling does not. All of it needs a running
 * event loop in the object's thread.
 */
#include "network_watch.h"

#include "platform/log.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace wp {

namespace {

const QString kArea = QStringLiteral("Network");

} // namespace

NetworkWatch::NetworkWatch(QObject *parent) : NetworkWatch(FollowingNothing{}, readAddresses(), parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettle);
    m_longestSettle.setSingleShot(true);
    m_longestSettle.setInterval(kLongestSettle);
    connect(&m_settle, &QTimer::timeout, this, &NetworkWatch::readAgain);
    connect(&m_longestSettle, &QTimer::timeout, this, &NetworkWatch::readAgain);
    if (openKernelMessages())
        return;
    logLine(kArea, QStringLiteral("The system's network messages cannot be heard; reading the interfaces every %1 ms")
                       .arg(kPollInterval.count()));
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &NetworkWatch::readAgain);
    m_poll.start();
}

NetworkWatch::NetworkWatch(FollowingNothing, QList<LocalAddress> addresses, QObject *parent)
    : QObject(parent), m_addresses(std::move(addresses))
{
}

NetworkWatch::~NetworkWatch()
{
#ifdef Q_OS_LINUX
    // The notifier has no parent, so it is deleted here, and before the close: it must not go on
    // watching a descriptor that is closed or already reused.
    delete m_notifier;
    if (m_socket >= 0)
        ::close(m_socket);
#endif
}

QList<LocalAddress> NetworkWatch::readAddresses()
{
    QList<LocalAddress> addresses;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            addresses.append({entry.ip(), usableForMedia(entry.ip(), interface.flags())});
    // In one order whatever order the system lists them in, so that only a change compares unequal.
    std::sort(addresses.begin(), addresses.end(), [](const LocalAddress &a, const LocalAddress &b) {
        // An address present on two interfaces stays in the list twice; `usable` breaks the tie,
        // the unusable entry first.
        return std::pair(a.address.toString(), a.usable) < std::pair(b.address.toString(), b.usable);
    });
    return addresses;
}

void NetworkWatch::setAddresses(QList<LocalAddress> addresses)
{
    if (addresses == m_addresses)
        return;
    // Stored before the signal, so that a slot calling addresses() gets the new list.
    m_addresses = std::move(addresses);
    emit addressesChanged();
}

bool NetworkWatch::openKernelMessages()
{
#ifdef Q_OS_LINUX
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Link changes count too: an interface going down can make an address unusable while it stays
    // assigned.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkWatch::readKernelMessages);
    // What changed between the first read and the subscription is read once more.
    m_settle.start();
    return true;
#else
    return false;
#endif
}

void NetworkWatch::readKernelMessages()
{
#ifdef Q_OS_LINUX
    // What a message says is not needed: any of them means the addresses are read again once the
    // burst is over. A lost message (the socket's buffer overran) means the same.
    alignas(nlmsghdr) char buffer[8192];
    bool heard = false;
    // Empties the socket until recv() would block. The bound keeps a flood from holding the event
    // loop; the notifier fires again for what is left.
    for (int i = 0; i < 1000; ++i) {
        const ssize_t size = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size > 0 || (size < 0 && errno == ENOBUFS)) {
            heard = true;
            continue;
        }
        if (size < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!heard)
        return;
    // Each batch restarts the short timer, but not the long one. With messages every 100 ms the
    // 200 ms pause never comes, and the long timer reads 1000 ms after the first.
    m_settle.start();
    if (!m_longestSettle.isActive())
        m_longestSettle.start();
#endif
}

void NetworkWatch::readAgain()
{
    // Whichever timer fired, the other stops too, so that the next burst gets its full limit.
    m_settle.stop();
    m_longestSettle.stop();
    setAddresses(readAddresses());
}

} // namespace wp
