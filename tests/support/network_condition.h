#pragma once

#include <QProcess>
#include <QString>

#include <algorithm>

namespace wp::test {

/// A misbehaving network for everything in the private network namespace the program runs in
/// (tests/network/run_in_namespace.sh), made with nftables on the way out of every interface. At most
/// one at a time; it lasts until `clear()` or the object's end.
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
        return start() && nft(QStringLiteral("add rule inet wp_condition out meta l4proto udp numgen random mod 100 < %1 drop").arg(percent));
    }
    /// Lets UDP through only up to `kbitPerSecond`.
    bool limitUdp(int kbitPerSecond)
    {
        return start()
            && nft(QStringLiteral("add rule inet wp_condition out meta l4proto udp limit rate over %1 kbytes/second drop")
                       .arg(std::max(1, kbitPerSecond / 8)));
    }
    /// Lets each participant send only up to `kbitPerSecond` to the media server, as over a narrow
    /// uplink: UDP to the server's media ports, counted apart for each local port (each connection).
    /// The namespace keeps its own ports apart from the server's (run_in_namespace.sh).
    bool limitUplink(int kbitPerSecond)
    {
        return start()
            && nft(QStringLiteral("add rule inet wp_condition out udp dport %1 meter uplink { udp sport limit rate over %2 kbytes/second } drop")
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
        return nft(QStringLiteral("add rule inet wp_condition out udp sport %1 drop").arg(set))
               && nft(QStringLiteral("add rule inet wp_condition out udp dport %1 drop").arg(set));
    }
    /// Drops everything, as a link that went dark: no reset, no answer.
    bool blackout() { return start() && nft(QStringLiteral("add rule inet wp_condition out drop")); }

    void clear()
    {
        if (m_active)
            nft(QStringLiteral("delete table inet wp_condition"));
        m_active = false;
    }

private:
    static bool nft(const QString &command) { return QProcess::execute(QStringLiteral("nft"), {command}) == 0; }
    bool start()
    {
        clear();
        m_active = nft(QStringLiteral("add table inet wp_condition"))
                   && nft(QStringLiteral("add chain inet wp_condition out { type filter hook output priority 0; }"));
        return m_active;
    }

    bool m_active = false;
};

} // namespace wp::test
