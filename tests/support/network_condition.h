#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>

namespace wp::test {

/// A misbehaving network for everything in the private network namespace the program runs in
/// (tests/network/run_in_namespace.sh), made with nftables where a dropped packet is lost silently,
/// as on a real network: a packet dropped on its way out of the sender's own stack fails the send
/// instead, which a real network never does (and the media server's encryption takes such a failure
/// badly). With the media server in the same namespace the rules stand on the way in, where every
/// packet between a participant and the server meets them once. When the server has a namespace of
/// its own (WP_MEDIA_SERVER_APART), what the participants send meets them on the bridge that leads
/// to the server's wire, and what the server sends on its way in. With the server apart, a narrow
/// link of one participant's own is a queue (tc) on its end of the link, and a delay that varies is
/// the wire's. At most one at a time; it lasts until `clear()` or the object's end.
class NetworkCondition
{
public:
    /// The media server's ports for media in the namespace (scripts/janus-config).
    static constexpr const char *kServerMediaPorts = "20000-40000";
    /// Where the participants' own ports start in the namespace (run_in_namespace.sh).
    static constexpr int kFirstParticipantPort = 41000;

    NetworkCondition() = default;
    NetworkCondition(const NetworkCondition &) = delete;
    NetworkCondition &operator=(const NetworkCondition &) = delete;
    ~NetworkCondition() { clear(); }

    /// Drops `percent` of UDP packets, at random: what media and the data channels travel on.
    bool dropUdp(int percent)
    {
        if (percent >= 100) // no random number reaches 100
            return start() && rule(QStringLiteral("meta l4proto udp drop"));
        return start() && rule(QStringLiteral("meta l4proto udp numgen random mod 100 < %1 drop").arg(percent));
    }
    /// Drops `percent` of the UDP packets that participants send to the media server only (`toServer`)
    /// or that the server sends to them only: which leg of the media's way the loss is on.
    bool dropUdpOneWay(int percent, bool toServer)
    {
        return start()
            && rule(QStringLiteral("udp %1 %2 numgen random mod 100 < %3 drop")
                       .arg(toServer ? QLatin1String("dport") : QLatin1String("sport"), QLatin1String(kServerMediaPorts))
                       .arg(percent));
    }
    /// Lets UDP through only up to `kbitPerSecond`.
    bool limitUdp(int kbitPerSecond)
    {
        return start()
            && rule(QStringLiteral("meta l4proto udp limit rate over %1 kbytes/second drop")
                       .arg(std::max(1, kbitPerSecond / 8)));
    }
    /// Lets each participant send only up to `kbitPerSecond` to the media server, as over a narrow
    /// uplink: UDP to the server's media ports, counted apart for each local port (each connection).
    /// The namespace keeps its own ports apart from the server's (run_in_namespace.sh).
    bool limitUplink(int kbitPerSecond)
    {
        // What the participants send to the server only: the meter is one of its own.
        return start()
            && nft(QStringLiteral("add rule %1 udp dport %2 meter uplink { udp sport limit rate over %3 kbytes/second } drop")
                       .arg(outChain())
                       .arg(QLatin1String(kServerMediaPorts))
                       .arg(std::max(1, kbitPerSecond / 8)));
    }
    /// Cuts every UDP path open now between the participants and the server, as a change of network
    /// would: packets to or from the participants' present ports are dropped, new ports get through.
    bool cutPresentPaths()
    {
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-Huna")});
        if (!ss.waitForFinished(5000))
            return false;
        QStringList ports;
        for (const QByteArray &line : ss.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            if (columns.size() < 4)
                continue;
            const int port = columns[3].mid(columns[3].lastIndexOf(':') + 1).toInt();
            if (port >= kFirstParticipantPort)
                ports.append(QString::number(port));
        }
        if (ports.isEmpty() || !start())
            return false;
        const QString set = QStringLiteral("{ ") + ports.join(QStringLiteral(", ")) + QStringLiteral(" }");
        return rule(QStringLiteral("udp sport %1 drop").arg(set))
               && rule(QStringLiteral("udp dport %1 drop").arg(set));
    }
    /// Drops everything, as a link that went dark: no reset, no answer.
    bool blackout() { return start() && rule(QStringLiteral("drop")); }

    /// Lets what the media server sends to `address` through at `kbitPerSecond` only, queued as at the
    /// end of a narrow downlink (a queue of about 250 ms, then drops): the one participant there
    /// receives slowly, the others as before. Needs the server apart, the queue standing on its end of
    /// the link (WP_NETWORK_SERVER_LINK).
    bool limitDownlinkOf(const QString &address, int kbitPerSecond)
    {
        clear();
        m_shapedServerLink = serverApart() && shape(true, qEnvironmentVariable("WP_NETWORK_SERVER_LINK"), QStringLiteral("dst"), address, kbitPerSecond);
        return m_shapedServerLink;
    }
    /// Lets what `address` sends through at `kbitPerSecond` only, queued as at a narrow uplink (about
    /// 250 ms, then drops), on this side's end of the link to the server (WP_NETWORK_CLIENT_LINK).
    bool limitUplinkOf(const QString &address, int kbitPerSecond)
    {
        clear();
        m_shapedClientLink = serverApart() && shape(false, qEnvironmentVariable("WP_NETWORK_CLIENT_LINK"), QStringLiteral("src"), address, kbitPerSecond);
        return m_shapedClientLink;
    }
    /// Makes each packet's delay on the wire to the server (WP_NETWORK_WIRE_CONTROL) vary, each way,
    /// between WP_NETWORK_DELAY_MS and `jitterMs` more; the wire keeps the packets in order.
    bool varyDelay(int jitterMs)
    {
        clear();
        const double base = qEnvironmentVariableIntValue("WP_NETWORK_DELAY_MS");
        m_varied = wire(QStringLiteral("delay %1+%2U").arg(base + jitterMs / 2.0).arg(jitterMs / 2.0));
        return m_varied;
    }

    void clear()
    {
        if (m_active) {
            nft(QStringLiteral("delete table inet wp_condition"));
            if (serverApart())
                nft(QStringLiteral("delete table bridge wp_condition"));
        }
        m_active = false;
        if (m_shapedServerLink)
            tc(true, {QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"), qEnvironmentVariable("WP_NETWORK_SERVER_LINK"), QStringLiteral("root")});
        if (m_shapedClientLink)
            tc(false, {QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"), qEnvironmentVariable("WP_NETWORK_CLIENT_LINK"), QStringLiteral("root")});
        if (m_varied)
            wire(QStringLiteral("delay %1").arg(qEnvironmentVariableIntValue("WP_NETWORK_DELAY_MS")));
        m_shapedServerLink = m_shapedClientLink = m_varied = false;
    }

private:
    static bool nft(const QString &command) { return QProcess::execute(QStringLiteral("nft"), {command}) == 0; }
    static bool serverApart() { return qEnvironmentVariableIntValue("WP_MEDIA_SERVER_APART") == 1; }
    /// The chain what the participants send meets: on the bridge to the server's wire when the server
    /// is apart, else the one on the way in, which every packet meets.
    static QString outChain()
    {
        return serverApart() ? QStringLiteral("bridge wp_condition out") : QStringLiteral("inet wp_condition in");
    }
    /// Adds `body` to every chain: a rule that names only one direction matches in one chain only.
    static bool rule(const QString &body)
    {
        return nft(QStringLiteral("add rule %1 %2").arg(outChain(), body))
               && (!serverApart() || nft(QStringLiteral("add rule inet wp_condition in ") + body));
    }
    /// Runs tc with `arguments`, in the server's namespace when `serverSide`; whether it worked.
    static bool tc(bool serverSide, const QStringList &arguments)
    {
        if (!serverSide)
            return QProcess::execute(QStringLiteral("tc"), arguments) == 0;
        return QProcess::execute(QStringLiteral("nsenter"), QStringList{QStringLiteral("-t"), qEnvironmentVariable("WP_MEDIA_SERVER_NAMESPACE_PID"),
                                                                        QStringLiteral("-n"), QStringLiteral("tc")}
                                                                + arguments)
               == 0;
    }
    /// Everything to or from (`direction` "dst" or "src") `address` leaving `link` goes through a queue
    /// drained at `kbitPerSecond`; the rest passes as before. A real narrow link queues before it drops.
    static bool shape(bool serverSide, const QString &link, const QString &direction, const QString &address, int kbitPerSecond)
    {
        if (link.isEmpty())
            return false;
        const QString rate = QString::number(std::max(8, kbitPerSecond)) + QStringLiteral("kbit");
        const int queueBytes = std::max(6000, kbitPerSecond * 1000 / 8 / 4);
        const QStringList device{QStringLiteral("dev"), link};
        const bool made = tc(serverSide, QStringList{QStringLiteral("qdisc"), QStringLiteral("add")} + device
                                             + QStringList{QStringLiteral("root"), QStringLiteral("handle"), QStringLiteral("1:"),
                                                           QStringLiteral("htb"), QStringLiteral("default"), QStringLiteral("1")});
        if (!made)
            return false;
        const bool shaped =
            tc(serverSide, QStringList{QStringLiteral("class"), QStringLiteral("add")} + device
                               + QStringList{QStringLiteral("parent"), QStringLiteral("1:"), QStringLiteral("classid"), QStringLiteral("1:1"),
                                             QStringLiteral("htb"), QStringLiteral("rate"), QStringLiteral("10gbit"),
                                             QStringLiteral("quantum"), QStringLiteral("60000")})
            && tc(serverSide, QStringList{QStringLiteral("class"), QStringLiteral("add")} + device
                                  + QStringList{QStringLiteral("parent"), QStringLiteral("1:"), QStringLiteral("classid"), QStringLiteral("1:2"),
                                                QStringLiteral("htb"), QStringLiteral("rate"), rate, QStringLiteral("ceil"), rate,
                                                QStringLiteral("quantum"), QStringLiteral("1514")})
            && tc(serverSide, QStringList{QStringLiteral("qdisc"), QStringLiteral("add")} + device
                                  + QStringList{QStringLiteral("parent"), QStringLiteral("1:2"), QStringLiteral("bfifo"),
                                                QStringLiteral("limit"), QString::number(queueBytes)})
            && tc(serverSide, QStringList{QStringLiteral("filter"), QStringLiteral("add")} + device
                                  + QStringList{QStringLiteral("parent"), QStringLiteral("1:"), QStringLiteral("protocol"), QStringLiteral("ip"),
                                                QStringLiteral("u32"), QStringLiteral("match"), QStringLiteral("ip"), direction,
                                                address + QStringLiteral("/32"), QStringLiteral("flowid"), QStringLiteral("1:2")});
        if (!shaped)
            tc(serverSide, QStringList{QStringLiteral("qdisc"), QStringLiteral("del")} + device + QStringList{QStringLiteral("root")});
        return shaped;
    }
    /// Sends one command to the wire (run_in_namespace.sh holds its input open).
    static bool wire(const QString &command)
    {
        QFile control(qEnvironmentVariable("WP_NETWORK_WIRE_CONTROL"));
        return !control.fileName().isEmpty() && control.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
               && control.write((command + QLatin1Char('\n')).toUtf8()) > 0;
    }

    bool start()
    {
        clear();
        m_active = nft(QStringLiteral("add table inet wp_condition"))
                   && nft(QStringLiteral("add chain inet wp_condition in { type filter hook input priority 0; }"))
                   && (!serverApart()
                       || (nft(QStringLiteral("add table bridge wp_condition"))
                           && nft(QStringLiteral("add chain bridge wp_condition out { type filter hook output priority 0; }"))));
        return m_active;
    }

    bool m_active = false;
    bool m_shapedServerLink = false;
    bool m_shapedClientLink = false;
    bool m_varied = false;
};

} // namespace wp::test
