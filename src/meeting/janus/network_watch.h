#pragma once

#include "network_change.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace wp {

/// Follows this machine's addresses and says when they change. On Linux it listens to the kernel's
/// routing messages (a netlink socket subscribed to address and link changes), which work in every
/// network namespace, unlike the platform's network-information backends; elsewhere, or where that
/// socket cannot be opened, it reads the interfaces every `kPollInterval`. A burst of messages (an
/// address removed and another added, a link going down with its addresses) is read once it has
/// settled for `kSettle`.
class NetworkWatch : public QObject
{
    Q_OBJECT

public:
    /// How long the kernel's messages must pause before the addresses are read again.
    static constexpr std::chrono::milliseconds kSettle{200};
    /// A burst that never pauses is read this long after it began all the same.
    static constexpr std::chrono::milliseconds kLongestSettle{1000};
    /// How often the interfaces are read where the kernel's messages cannot be heard.
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    /// Reads the addresses and starts following them.
    explicit NetworkWatch(QObject *parent = nullptr);
    ~NetworkWatch() override;

    /// Makes the watch a meeting client uses; the default makes this one, a harness makes stand-ins.
    using Factory = std::function<NetworkWatch *(QObject *parent)>;

    /// Every address of the machine as last read, with whether media may be offered on it.
    QList<LocalAddress> addresses() const { return m_addresses; }
    /// Whether the kernel's messages are heard (else the interfaces are polled).
    bool hearsTheKernel() const { return m_socket >= 0; }

    /// The machine's addresses now, read from its interfaces.
    static QList<LocalAddress> readAddresses();

signals:
    /// addresses() changed.
    void addressesChanged();

protected:
    /// A watch that follows nothing: a stand-in reports through `setAddresses()`.
    struct FollowingNothing {};
    /// A stand-in's watch, starting from `addresses`.
    NetworkWatch(FollowingNothing, QList<LocalAddress> addresses, QObject *parent = nullptr);
    /// Takes `addresses` as the machine's; `addressesChanged()` when they differ from the last.
    void setAddresses(QList<LocalAddress> addresses);

private:
    bool openKernelMessages();
    void readKernelMessages();
    void readAgain();

    QList<LocalAddress> m_addresses;
    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_settle;
    QTimer m_longestSettle;
    QTimer m_poll;
};

} // namespace wp
