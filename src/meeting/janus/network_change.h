#pragma once

// What a change of this machine's addresses means for a party's connections: which addresses media may
// be offered on, and whether the signalling or the media must be connected anew. Pure rules; the
// networked client wires them to the network watch.

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

namespace wp {

/// One address of this machine, as the network watch reads it.
struct LocalAddress {
    /// The address itself.
    QHostAddress address;
    /// Media may be offered on it (`usableForMedia`).
    bool usable = false;

    /// The same address, equally usable.
    friend bool operator==(const LocalAddress &, const LocalAddress &) = default;
};

/// Whether media may be offered on `address` of an interface with `flags`: the interface is up and
/// running and is not a loopback interface (loopback-range addresses on other interfaces are usable,
/// as on the tests' private links), and the address is not an IPv6 link-local one (reached only by
/// naming its interface, which candidates cannot).
bool usableForMedia(const QHostAddress &address, QNetworkInterface::InterfaceFlags flags);

/// The addresses a media connection made now is offered: the one `configured` when set (the host's
/// override, whether or not the machine has it yet), else every usable one.
QList<QHostAddress> addressesToOffer(const QList<LocalAddress> &machine, const QHostAddress &configured);

/// What a party's connections use, as far as the machine's addresses concern them.
struct ConnectionAddresses {
    /// The addresses the current publishing connection was offered; empty when it was left to find its own.
    QList<QHostAddress> mediaOffered;
    /// The local address of the path its media took; null while unknown.
    QHostAddress mediaUses;
    /// Its media's path works: connected, and the server heard from lately.
    bool mediaFlowing = false;
    /// The signalling connection's local address; null while unknown or not connected.
    QHostAddress signallingUses;
    /// The signalling connection is up (not being reopened).
    bool signallingUp = true;
};

/// What to do about the machine's addresses as they are now.
struct NetworkChangeResponse {
    /// Reopen the signalling connection now and claim its session back.
    bool connectSignallingAgain = false;
    /// Make every media connection anew now (publishing, the text room, each subscription).
    bool connectMediaAgain = false;
    /// Why, for the log (empty when nothing is to be done).
    QString why;
};

/// The response to the machine having `machine` now, when a media connection made now would be
/// offered `offerable` (`addressesToOffer`; only those the machine has count):
/// - no address to offer: nothing for the media (a new connection could not gather anything; the next
///   address to come decides);
/// - the address the media uses is gone, or (unknown) every address it was offered is: media anew;
/// - media that does not flow, and an address to offer that it was not offered: media anew;
/// - the signalling's address is gone, or the signalling is down while the machine has a usable
///   address: signalling anew (at once, not after its silence limit or its pause between attempts);
/// - anything else (an address that nothing uses went or came): nothing.
NetworkChangeResponse respondToAddresses(const QList<LocalAddress> &machine, const QList<QHostAddress> &offerable,
                                         const ConnectionAddresses &connections);

} // namespace wp
