#include "network_change.h"

#include <algorithm>

namespace wp {

namespace {

bool has(const QList<LocalAddress> &machine, const QHostAddress &address)
{
    return std::any_of(machine.begin(), machine.end(), [&](const LocalAddress &local) { return local.address == address; });
}

} // namespace

bool usableForMedia(const QHostAddress &address, QNetworkInterface::InterfaceFlags flags)
{
    if (address.isNull() || !flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
        || flags.testFlag(QNetworkInterface::IsLoopBack))
        return false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
        return false;
    return address.protocol() == QAbstractSocket::IPv4Protocol || address.protocol() == QAbstractSocket::IPv6Protocol;
}

QList<QHostAddress> addressesToOffer(const QList<LocalAddress> &machine, const QHostAddress &configured)
{
    if (!configured.isNull())
        return {configured};
    QList<QHostAddress> offered;
    for (const LocalAddress &local : machine)
        if (local.usable && !offered.contains(local.address))
            offered.append(local.address);
    return offered;
}

NetworkChangeResponse respondToAddresses(const QList<LocalAddress> &machine, const QList<QHostAddress> &offerable,
                                         const ConnectionAddresses &connections)
{
    NetworkChangeResponse response;
    QStringList reasons;
    const bool anyUsable = std::any_of(machine.begin(), machine.end(), [](const LocalAddress &local) { return local.usable; });
    if (!connections.signallingUses.isNull() && !has(machine, connections.signallingUses)) {
        response.connectSignallingAgain = true;
        reasons.append(QStringLiteral("the signalling's address %1 went away").arg(connections.signallingUses.toString()));
    } else if (!connections.signallingUp && anyUsable) {
        response.connectSignallingAgain = true;
        reasons.append(QStringLiteral("the signalling is down and an address is there"));
    }
    // Whether the media's own path has lost its address.
    const bool pathGone = !connections.mediaUses.isNull()
                              ? !has(machine, connections.mediaUses)
                              : !connections.mediaOffered.isEmpty()
                                    && std::none_of(connections.mediaOffered.begin(), connections.mediaOffered.end(),
                                                    [&](const QHostAddress &address) { return has(machine, address); });
    // A configured address the machine does not have (yet) is nothing to connect over.
    QList<QHostAddress> available;
    for (const QHostAddress &address : offerable)
        if (has(machine, address))
            available.append(address);
    const bool somethingNew = std::any_of(available.begin(), available.end(), [&](const QHostAddress &address) {
        return !connections.mediaOffered.contains(address);
    });
    if (available.isEmpty()) {
        // Nothing a new connection could gather on: the next address to come decides.
    } else if (pathGone) {
        response.connectMediaAgain = true;
        reasons.append(connections.mediaUses.isNull()
                           ? QStringLiteral("every address the media was offered went away")
                           : QStringLiteral("the media's address %1 went away").arg(connections.mediaUses.toString()));
    } else if (!connections.mediaFlowing && somethingNew) {
        response.connectMediaAgain = true;
        reasons.append(QStringLiteral("a new address came while the media is down"));
    }
    response.why = reasons.join(QStringLiteral("; "));
    return response;
}

} // namespace wp
