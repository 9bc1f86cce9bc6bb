// Which of this machine's addresses media is offered, and what a change of them asks of a party's
// connections. The addresses are documentation ranges: nothing is sent anywhere.

#include "meeting/janus/network_change.h"

#include <QtTest>

using namespace wp;

Q_DECLARE_METATYPE(QNetworkInterface::InterfaceFlags)
Q_DECLARE_METATYPE(LocalAddress)
Q_DECLARE_METATYPE(ConnectionAddresses)

namespace {

const QHostAddress kA(QStringLiteral("192.0.2.10"));
const QHostAddress kB(QStringLiteral("198.51.100.20"));
const QHostAddress kC(QStringLiteral("203.0.113.30"));
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

LocalAddress usable(const QHostAddress &address)
{
    return {address, true};
}

LocalAddress unusable(const QHostAddress &address)
{
    return {address, false};
}

/// The publishing connection was offered `offered`, its path goes out from `uses` (null: unknown),
/// the signalling from `signalling`.
ConnectionAddresses inUse(QList<QHostAddress> offered, const QHostAddress &uses, bool flowing, const QHostAddress &signalling,
                          bool signallingUp = true)
{
    ConnectionAddresses connections;
    connections.mediaOffered = std::move(offered);
    connections.mediaUses = uses;
    connections.mediaFlowing = flowing;
    connections.signallingUses = signalling;
    connections.signallingUp = signallingUp;
    return connections;
}

} // namespace

class TestNetworkChange : public QObject
{
    Q_OBJECT

private slots:
    void mediaIsOfferedOnlyWhereOthersCanReachIt_data()
    {
        using Flag = QNetworkInterface::InterfaceFlag;
        QTest::addColumn<QString>("address");
        QTest::addColumn<QNetworkInterface::InterfaceFlags>("flags");
        QTest::addColumn<bool>("expected");
        const QNetworkInterface::InterfaceFlags running = Flag::IsUp | Flag::IsRunning;
        QTest::newRow("IPv4 on a running link") << "192.0.2.10" << (running | Flag::CanBroadcast | Flag::CanMulticast) << true;
        QTest::newRow("IPv6 global on a running link") << "2001:db8::5" << running << true;
        QTest::newRow("a loopback-range address on a link of its own") << "127.0.0.3" << running << true;
        QTest::newRow("IPv4 link-local") << "169.254.3.4" << running << true;
        QTest::newRow("the loopback interface") << "127.0.0.1" << (running | Flag::IsLoopBack) << false;
        QTest::newRow("IPv6 loopback") << "::1" << (running | Flag::IsLoopBack) << false;
        QTest::newRow("IPv6 link-local") << "fe80::1" << running << false;
        QTest::newRow("a link that is down") << "192.0.2.10" << QNetworkInterface::InterfaceFlags{} << false;
        QTest::newRow("up without a carrier") << "192.0.2.10" << QNetworkInterface::InterfaceFlags(Flag::IsUp) << false;
        QTest::newRow("no address") << "" << running << false;
    }

    void mediaIsOfferedOnlyWhereOthersCanReachIt()
    {
        QFETCH(QString, address);
        QFETCH(QNetworkInterface::InterfaceFlags, flags);
        QFETCH(bool, expected);
        QCOMPARE(usableForMedia(QHostAddress(address), flags), expected);
    }

    void aConnectionIsOfferedTheConfiguredAddressElseEveryUsableOne_data()
    {
        QTest::addColumn<QList<LocalAddress>>("machine");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QList<QHostAddress>>("expected");
        const QList<LocalAddress> machine{unusable(kLoopback), usable(kA), unusable(QHostAddress(QStringLiteral("fe80::1"))),
                                          usable(kB), usable(kA)};
        QTest::newRow("every usable one, once each, in order") << machine << QString() << QList<QHostAddress>{kA, kB};
        QTest::newRow("the configured one alone") << machine << kB.toString() << QList<QHostAddress>{kB};
        QTest::newRow("the configured one, before the machine has it") << machine << kC.toString() << QList<QHostAddress>{kC};
        QTest::newRow("nothing usable") << QList<LocalAddress>{unusable(kLoopback)} << QString() << QList<QHostAddress>{};
    }

    void aConnectionIsOfferedTheConfiguredAddressElseEveryUsableOne()
    {
        QFETCH(QList<LocalAddress>, machine);
        QFETCH(QString, configured);
        QFETCH(QList<QHostAddress>, expected);
        QCOMPARE(addressesToOffer(machine, configured.isEmpty() ? QHostAddress() : QHostAddress(configured)), expected);
    }

    void onlyAChangeThatCutsOrCanMendAConnectionMakesItAnew_data()
    {
        QTest::addColumn<QList<LocalAddress>>("machine");
        QTest::addColumn<QList<QHostAddress>>("offerable");
        QTest::addColumn<ConnectionAddresses>("connections");
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("signalling");
        const QList<LocalAddress> onlyB{unusable(kLoopback), usable(kB)};
        QTest::newRow("the address everything uses replaced by another")
            << onlyB << QList<QHostAddress>{kB} << inUse({kA}, kA, true, kA) << true << true;
        QTest::newRow("the address everything uses gone, none come yet")
            << QList<LocalAddress>{unusable(kLoopback)} << QList<QHostAddress>{} << inUse({kA}, kA, true, kA) << false << true;
        QTest::newRow("another address beside it, media flowing")
            << QList<LocalAddress>{usable(kA), usable(kB)} << QList<QHostAddress>{kA, kB} << inUse({kA}, kA, true, kA) << false << false;
        QTest::newRow("an address nothing uses gone")
            << QList<LocalAddress>{usable(kA)} << QList<QHostAddress>{kA} << inUse({kA, kC}, kA, true, kA) << false << false;
        QTest::newRow("the media's address gone, another it was offered still there")
            << QList<LocalAddress>{usable(kC)} << QList<QHostAddress>{kC} << inUse({kA, kC}, kA, true, kC) << true << false;
        QTest::newRow("the path unknown, one address it was offered still there")
            << QList<LocalAddress>{usable(kC)} << QList<QHostAddress>{kC} << inUse({kA, kC}, {}, true, kC) << false << false;
        QTest::newRow("the path unknown, every address it was offered gone")
            << onlyB << QList<QHostAddress>{kB} << inUse({kA}, {}, true, kB) << true << false;
        QTest::newRow("a new address while the media is down")
            << QList<LocalAddress>{usable(kA), usable(kB)} << QList<QHostAddress>{kA, kB} << inUse({kA}, kA, false, kA) << true << false;
        QTest::newRow("the media down, nothing new")
            << QList<LocalAddress>{usable(kA)} << QList<QHostAddress>{kA} << inUse({kA}, kA, false, kA) << false << false;
        QTest::newRow("the configured address gone, another come")
            << onlyB << QList<QHostAddress>{kA} << inUse({kA}, kA, true, {}) << false << false;
        QTest::newRow("the host names the new address")
            << onlyB << QList<QHostAddress>{kB} << inUse({kA}, kA, true, {}) << true << false;
        QTest::newRow("the signalling on the loopback interface, which stays")
            << QList<LocalAddress>{unusable(kLoopback), usable(kA), usable(kB)} << QList<QHostAddress>{kA, kB}
            << inUse({kA}, kA, true, kLoopback) << false << false;
        QTest::newRow("the signalling down when an address is there")
            << QList<LocalAddress>{usable(kA)} << QList<QHostAddress>{kA} << inUse({kA}, kA, true, {}, false) << false << true;
        QTest::newRow("the signalling down with no usable address")
            << QList<LocalAddress>{unusable(kLoopback)} << QList<QHostAddress>{} << inUse({kA}, kA, false, {}, false) << false << false;
    }

    void onlyAChangeThatCutsOrCanMendAConnectionMakesItAnew()
    {
        QFETCH(QList<LocalAddress>, machine);
        QFETCH(QList<QHostAddress>, offerable);
        QFETCH(ConnectionAddresses, connections);
        QFETCH(bool, media);
        QFETCH(bool, signalling);
        const NetworkChangeResponse response = respondToAddresses(machine, offerable, connections);
        QCOMPARE(response.connectMediaAgain, media);
        QCOMPARE(response.connectSignallingAgain, signalling);
        QCOMPARE(response.why.isEmpty(), !media && !signalling); // what is done is logged with its reason
    }
};

QTEST_GUILESS_MAIN(TestNetworkChange)
#include "tst_network_change.moc"
