#pragma once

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
/// to the server's wire, and what the server sends on its way in. At most one at a time; it lasts
/// until `clear()` or the object's end.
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

    void clear()
    {
        if (m_active) {
            nft(QStringLiteral("delete table inet wp_condition"));
            if (serverApart())
                nft(QStringLiteral("delete table bridge wp_condition"));
        }
        m_active = false;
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
};

} // namespace wp::test
