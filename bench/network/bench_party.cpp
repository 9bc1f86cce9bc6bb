// An eight-person party through a real media server, for a fixed time: eight participant processes
// (this program with "--participant"), one server (started beside it by tests/network/run_in_namespace.sh).
// Prints, per participant, the pictures received per second for each of the others, the time from the
// join call to the first picture of each, and the chat round trips of participant 0 (its "ping" messages,
// answered by participant 1); each tile's freezes (a gap longer than max(3 × the mean interval, the mean
// + 150 ms), as browsers count them) and the size of the pictures it received, for all tiles and apart
// for participant 0's (the one a condition may single out); then the media server's and one
// participant's CPU and memory.
//
//   bench/network/run [seconds] [participants]          (defaults 60 and 8)
//
// A participant: bench_party --participant <index> <room or party> <key or PIN> <seconds> [--stay]
// [--service <host> <certificate file>]. With --service it joins through the party service, the second
// and third arguments being the invitation, and trusts the service's certificate. With --stay it stays
// after its report, counting the pictures anew, until "quit" arrives on its input: then a second report
// (with "after": true) and it leaves. A party that ends without its leaving is reported as it ends:
// {"participant", "leftReason", "leftEpochMs", "networkDownEpochMs"}.

#include "meeting/janus/janus_meeting_client.h"
#include "bench_room.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/janus/video_rate_control.h"
#include "meeting/video_frame_source.h"
#include "network_condition.h"
#include "platform/network_trust.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <unistd.h>

using namespace wp;

namespace {

// These programs make their rooms themselves, without a party service: the invitation is the room's
// name and key.
JanusMeetingClient::Backends directAccess()
{
    JanusMeetingClient::Backends backends;
    backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
        QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
    };
    return backends;
}

// One participant: joins, counts the pictures of everyone else, and (0 and 1) plays ping-pong in the chat.
class Participant : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
public:
    /// `service` empty: the room is made already and joined directly; else the invitation is exchanged there.
    Participant(int index, int seconds, bool stay, const QString &service)
        : m_index(index), m_seconds(seconds), m_stay(stay),
          m_client(service.isEmpty() ? directAccess() : JanusMeetingClient::Backends{})
    {
        m_client.addChatDelegate(this, QUuid::createUuid());
        if (!service.isEmpty())
            m_client.setParameters({{rawValue(CVClientConstants::apiServerHost), service}});
    }

    void join(const QString &room, const QString &pin)
    {
        m_clock.start();
        m_client.joinMeeting({room, pin, QStringLiteral("P%1").arg(m_index)}, {}, this);
    }

private:
    struct Tile {
        QString from;             ///< the other participant's name
        qint64 appearedMs = -1; ///< when its remote-joined event came
        qint64 firstFrameMs = -1;
        int framesInWindow = 0;
        qint64 lastFrameMs = -1;    ///< the latest new picture in the window
        qint64 longestGapMs = 0;    ///< the longest time in the window without a new picture
        qint64 longestGapEndEpochMs = -1; ///< the new picture that ended it, on the wall clock
        QList<qint64> frameMs = {}; ///< when each new picture in the window came
        QList<QSize> sizes = {};    ///< and its size
    };

    // Freezes as browsers count them, against the mean interval over the window. The stretches before
    // the first picture and after the last count too: a tile that stops showing is frozen.
    static std::pair<int, qint64> freezesOf(const Tile &tile, qint64 start, qint64 end)
    {
        const double mean = double(end - start) / double(std::max<qsizetype>(1, tile.frameMs.size()));
        const double longest = std::max(3 * mean, mean + 150);
        int count = 0;
        qint64 total = 0, previous = start;
        const auto gap = [&](qint64 at) {
            if (at - previous > longest) {
                ++count;
                total += at - previous;
            }
            previous = at;
        };
        for (qint64 at : tile.frameMs)
            gap(at);
        gap(end);
        return {count, total};
    }
    // The median and smallest of the sizes, by area; empty sizes when there were none.
    static std::pair<QSize, QSize> sizesOf(QList<QSize> sizes)
    {
        if (sizes.isEmpty())
            return {};
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); });
        return {sizes.at(sizes.size() / 2), sizes.front()};
    }

    void didLocalUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) override
    {
        m_joinedMs = m_clock.elapsed();
        m_joinedEpochMs = QDateTime::currentMSecsSinceEpoch();
        // What the published video aims at, every half second from the join on, on the wall clock.
        auto *sampler = new QTimer(this);
        connect(sampler, &QTimer::timeout, this, [this] {
            m_bitrates.append(QJsonArray{double(QDateTime::currentMSecsSinceEpoch()), m_client.publishedVideoBitrate() / 1000});
        });
        sampler->start(500);
        // The measuring window starts once everyone can be there, and lasts `seconds`.
        QTimer::singleShot(10'000, this, [this] {
            m_measuring = true;
            m_windowStart = m_clock.elapsed();
            if (m_index == 0)
                ping();
            QTimer::singleShot(m_seconds * 1000, this, [this] { report(); });
        });
    }
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error) override
    {
        std::printf("{\"participant\":%d,\"error\":%d}\n", m_index, int(error.kind()));
        std::fflush(stdout);
        QCoreApplication::exit(1);
    }
    // A party that ends without this participant leaving: how and when, on the wall clock.
    void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason reason) override
    {
        if (m_leaving)
            return;
        static const char *const names[] = {"leaveMeeting", "removedByHost", "meetingEnded", "connectionLost"};
        const QJsonObject line{{QStringLiteral("participant"), m_index},
                               {QStringLiteral("leftReason"), QString::fromLatin1(names[int(reason) & 3])},
                               {QStringLiteral("leftEpochMs"), double(QDateTime::currentMSecsSinceEpoch())},
                               {QStringLiteral("networkDownEpochMs"), double(m_networkDownEpochMs)}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        QTimer::singleShot(500, qApp, &QCoreApplication::quit);
    }
    void didRemoteUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &user) override
    {
        if (m_measuring && m_clock.elapsed() < cutoff())
            ++m_joinsSeen;
        m_tiles[user->id()].appearedMs = m_clock.elapsed();
        watch(user);
    }
    // Leaves, freezes and pictures count until 2 s before the window ends: then the others start leaving.
    qint64 cutoff() const { return m_windowStart + (m_seconds - 2) * 1000LL; }

    void didRemoteUserLeftMeeting(const CVMeeting &, const CVMeetingUserRef &, CVUserLeftReason) override
    {
        if (m_measuring && m_clock.elapsed() < cutoff())
            ++m_leavesSeen;
    }
    // The first no-network report in the window and the first recovery after it, on the wall clock:
    // the coordinator knows when it took the network away and gave it back.
    void didNetworkConnectedStateUpdated(const CVMeeting &, bool connected) override
    {
        if (!m_measuring)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!connected && m_networkDownEpochMs < 0)
            m_networkDownEpochMs = now;
        else if (connected && m_networkDownEpochMs >= 0 && m_networkUpEpochMs < 0)
            m_networkUpEpochMs = now;
    }
    void didMeetingDataRefreshed(const CVMeeting &meeting, CVMeetingRefreshReason) override
    {
        for (const CVMeetingUserRef &user : meeting.allParticipants)
            if (user != meeting.localParticipant)
                watch(user);
    }
    void didRecieveNewChatMessage(const CVChatMessage &message) override
    {
        if (m_index == 1 && message.messageText.startsWith(QLatin1String("ping ")))
            m_client.sendChatTextMessage(QStringLiteral("pong ") + message.messageText.mid(5), {});
        if (m_index == 0 && message.messageText == QStringLiteral("pong %1").arg(m_pings)) {
            m_roundTrips.append(m_pingClock.nsecsElapsed() / 1e6);
            QTimer::singleShot(200, this, [this] { ping(); });
        }
    }

    void ping()
    {
        if (!m_measuring)
            return;
        ++m_pings;
        m_pingClock.start();
        m_client.sendChatTextMessage(QStringLiteral("ping %1").arg(m_pings), {});
    }

    void watch(const CVMeetingUserRef &user)
    {
        auto *source = qobject_cast<VideoFrameSource *>(user->streamView());
        if (!source || m_watched.contains(source))
            return;
        m_watched.insert(source);
        const QString id = user->id();
        m_tiles[id].from = user->displayName();
        connect(source, &VideoFrameSource::frameChanged, this, [this, source, id] {
            const QImage frame = source->frame();
            if (frame.isNull() || frame.cacheKey() == m_lastKey.value(id))
                return;
            m_lastKey.insert(id, frame.cacheKey());
            Tile &tile = m_tiles[id];
            if (tile.firstFrameMs < 0)
                tile.firstFrameMs = m_clock.elapsed();
            if (m_measuring) {
                const qint64 now = m_clock.elapsed();
                if (now < cutoff()) {
                    ++tile.framesInWindow;
                    const qint64 gap = now - std::max(tile.lastFrameMs, m_windowStart);
                    if (gap > tile.longestGapMs) {
                        tile.longestGapMs = gap;
                        tile.longestGapEndEpochMs = QDateTime::currentMSecsSinceEpoch();
                    }
                    tile.lastFrameMs = now;
                    tile.frameMs.append(now);
                    tile.sizes.append(frame.size());
                }
            }
        });
    }

    void report()
    {
        // Pictures count until the cutoff too: a participant who joined earlier leaves before the window of
        // one who joined later ends, and her tile would look slow.
        const double window = (std::min(m_clock.elapsed(), cutoff()) - m_windowStart) / 1000.0;
        QJsonArray tiles;
        const qint64 end = std::min(m_clock.elapsed(), cutoff());
        for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
            const auto [freezes, freezeMs] = freezesOf(*it, m_windowStart, end);
            const auto [medianSize, smallestSize] = sizesOf(it->sizes);
            tiles.append(QJsonObject{{QStringLiteral("from"), it->from},
                                     {QStringLiteral("fps"), it->framesInWindow / window},
                                     {QStringLiteral("firstFrameMs"), double(it->firstFrameMs - it->appearedMs)},
                                     {QStringLiteral("longestGapMs"),
                                      double(std::max(it->longestGapMs, end - std::max(it->lastFrameMs, m_windowStart)))},
                                     {QStringLiteral("longestGapEndEpochMs"), double(it->longestGapEndEpochMs)},
                                     {QStringLiteral("freezes"), freezes},
                                     {QStringLiteral("freezeMs"), double(freezeMs)},
                                     {QStringLiteral("size"), QJsonArray{medianSize.width(), medianSize.height()}},
                                     {QStringLiteral("smallestSize"), QJsonArray{smallestSize.width(), smallestSize.height()}}});
        }
        QJsonArray trips;
        for (double ms : std::as_const(m_roundTrips))
            trips.append(ms);
        QJsonObject line{{QStringLiteral("participant"), m_index},
                               {QStringLiteral("joinedMs"), double(m_joinedMs)},
                               {QStringLiteral("tiles"), tiles},
                               {QStringLiteral("roundTripsMs"), trips},
                               {QStringLiteral("leavesSeen"), m_leavesSeen},
                               {QStringLiteral("joinsSeen"), m_joinsSeen},
                               {QStringLiteral("networkDownEpochMs"), double(m_networkDownEpochMs)},
                               {QStringLiteral("networkUpEpochMs"), double(m_networkUpEpochMs)},
                               {QStringLiteral("joinedEpochMs"), double(m_joinedEpochMs)},
                               {QStringLiteral("bitrates"), m_bitrates}};
        if (m_reported)
            line.insert(QStringLiteral("after"), true);
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        if (m_stay && !m_reported) {
            // Counting starts again, with no cutoff, until "quit" arrives.
            m_reported = true;
            m_windowStart = m_clock.elapsed();
            m_seconds = 1'000'000;
            for (Tile &tile : m_tiles)
                tile = Tile{tile.from, tile.appearedMs, tile.firstFrameMs};
            m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
            connect(m_input, &QSocketNotifier::activated, this, [this] {
                char buffer[64];
                const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (got > 0 && !QByteArray(buffer, int(got)).contains("quit"))
                    return;
                m_input->setEnabled(false);
                report();
            });
            return;
        }
        m_leaving = true;
        m_client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QTimer::singleShot(500, qApp, &QCoreApplication::quit);
    }

    int m_index;
    int m_seconds;
    bool m_stay;
    bool m_reported = false; ///< the first report is out (with --stay)
    bool m_leaving = false;
    QSocketNotifier *m_input = nullptr;
    JanusMeetingClient m_client;
    QElapsedTimer m_clock;
    QElapsedTimer m_pingClock;
    qint64 m_joinedMs = -1;
    qint64 m_joinedEpochMs = -1;
    QJsonArray m_bitrates; ///< [wall-clock ms, kbit/s] of the published video
    qint64 m_windowStart = 0;
    bool m_measuring = false;
    int m_pings = 0;
    int m_leavesSeen = 0;
    int m_joinsSeen = 0;
    qint64 m_networkDownEpochMs = -1;
    qint64 m_networkUpEpochMs = -1;
    QList<double> m_roundTrips;
    QSet<QObject *> m_watched;
    QHash<QString, qint64> m_lastKey;
    QHash<QString, Tile> m_tiles;
};

// CPU seconds (user + system) and resident memory of a process, from /proc.
struct Usage {
    double cpuSeconds = 0;
    double rssMiB = 0;
};

Usage usageOf(qint64 pid)
{
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            usage.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                usage.rssMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return usage;
}

// What the network does during the measuring window (WP_BENCH_CONDITION), made inside the benchmark's
// own namespace: "loss:<percent>" drops that share of UDP packets for the whole window; "reset" resets every
// signalling connection 5 s in; "blackout:<seconds>" drops everything from 5 s in for that long;
// "rate:<kbit/s>" limits all UDP in the namespace to that rate for the whole window; "uplink:<kbit/s>"
// limits what each participant sends to the server, each on its own, as narrow uplinks would;
// "bursts:<ms>" drops every UDP packet for that long every 3 s (a busy radio, a neighbour's download).
// With the server apart (WP_NETWORK_DELAY_MS), participant 0 has an address of its own, so that a
// condition can single it out: "downlink:<kbit/s>" queues what it receives, "uplink1:<kbit/s>" what it
// sends, at that rate (tc); "jitter:<ms>" makes every packet's delay vary by up to that much more each way
// (the wire). "startloss:<percent>" drops that share of UDP from before anyone joins to the window's end.
// Empty: a clean link.
struct Condition {
    QString kind;
    double value = 0;
};

Condition conditionFromEnvironment()
{
    const QStringList parts = qEnvironmentVariable("WP_BENCH_CONDITION").split(QLatin1Char(':'));
    return {parts.value(0), parts.value(1).toDouble()};
}

// Whether the namespace can make the condition: participant 0's own address and the wire's commands
// are there only with the server apart (bench/network/run with WP_NETWORK_DELAY_MS).
bool possible(const Condition &condition)
{
    if (condition.kind == QLatin1String("downlink") || condition.kind == QLatin1String("uplink1"))
        return !qEnvironmentVariableIsEmpty("WP_SECOND_ADDRESS");
    if (condition.kind == QLatin1String("jitter"))
        return !qEnvironmentVariableIsEmpty("WP_NETWORK_WIRE_CONTROL");
    return true;
}

// A condition that lasts the whole window and never takes the network away.
bool steady(const Condition &condition)
{
    static const QStringList kinds{QStringLiteral("rate"), QStringLiteral("uplink"), QStringLiteral("startloss"),
                                   QStringLiteral("downlink"), QStringLiteral("uplink1"), QStringLiteral("jitter")};
    return condition.kind.startsWith(QLatin1String("loss")) || kinds.contains(condition.kind);
}

// The condition's start, at the window's start: loss and rate limits last the whole window. False when
// it could not be made.
bool startCondition(const Condition &condition, wp::test::NetworkCondition &network)
{
    const QString own = qEnvironmentVariable("WP_SECOND_ADDRESS");
    if (condition.kind == QLatin1String("downlink"))
        return network.limitDownlinkOf(own, int(condition.value));
    if (condition.kind == QLatin1String("uplink1"))
        return network.limitUplinkOf(own, int(condition.value));
    if (condition.kind == QLatin1String("jitter"))
        return network.varyDelay(int(condition.value));
    if (condition.kind == QLatin1String("loss"))
        network.dropUdp(int(condition.value));
    else if (condition.kind == QLatin1String("lossup") || condition.kind == QLatin1String("lossdown"))
        network.dropUdpOneWay(int(condition.value), condition.kind == QLatin1String("lossup"));
    else if (condition.kind == QLatin1String("rate"))
        network.limitUdp(int(condition.value));
    else if (condition.kind == QLatin1String("uplink"))
        network.limitUplink(int(condition.value));
    return true;
}

// 5 s into the window: a reset, or the start of a blackout.
void interrupt(const Condition &condition, wp::test::NetworkCondition &network)
{
    if (condition.kind == QLatin1String("reset"))
        QProcess::execute(QStringLiteral("ss"), {QStringLiteral("-K"), QStringLiteral("-H"), QStringLiteral("dport"),
                                                 QStringLiteral("="), QStringLiteral("8188")});
    else if (condition.kind == QLatin1String("blackout"))
        network.blackout();
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// The least-squares slope of (seconds, MiB) samples, in KiB a minute; 0 with fewer than two samples.
double slopeKiBPerMinute(const QList<QPair<double, double>> &samples)
{
    const qsizetype n = samples.size();
    if (n < 2)
        return 0;
    double meanT = 0, meanM = 0;
    for (const auto &[t, m] : samples) {
        meanT += t / double(n);
        meanM += m / double(n);
    }
    double covariance = 0, variance = 0;
    for (const auto &[t, m] : samples) {
        covariance += (t - meanT) * (m - meanM);
        variance += (t - meanT) * (t - meanT);
    }
    return variance > 0 ? covariance / variance * 1024.0 * 60.0 : 0;
}

// One tile's figures, as its receiver reported them.
struct TileFigures {
    int receiver = -1;
    QString from;
    double fps = 0;
    double freezes = 0;
    double freezeMs = 0;
    QSize size;         ///< the median size it received
    QSize smallestSize;
};

template<typename Keep>
QList<TileFigures> filtered(const QList<TileFigures> &tiles, Keep keep)
{
    QList<TileFigures> kept;
    std::copy_if(tiles.begin(), tiles.end(), std::back_inserter(kept), keep);
    return kept;
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The size at `p` of the tiles' sizes ordered by area.
QSize sizeAt(QList<QSize> sizes, double p)
{
    if (sizes.isEmpty())
        return {};
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); });
    return sizes.at(std::min<qsizetype>(sizes.size() - 1, qsizetype(p * sizes.size())));
}

// Freezes and received sizes of `tiles`; as one indented row under `label` with their pictures a second.
void printTiles(const QString &label, const QList<TileFigures> &tiles, bool row)
{
    QList<double> fps, freezes, freezeMs;
    QList<QSize> sizes, smallest;
    for (const TileFigures &tile : tiles) {
        fps.append(tile.fps);
        freezes.append(tile.freezes);
        freezeMs.append(tile.freezeMs);
        sizes.append(tile.size);
        smallest.append(tile.smallestSize);
    }
    const double total = std::accumulate(freezeMs.begin(), freezeMs.end(), 0.0);
    if (row && tiles.isEmpty())
        return;
    if (row) {
        std::printf("  %s, %lld tiles: frames per second min %.1f, median %.1f; freezes per tile median %.0f, max %.0f;"
                    " freeze time per tile median %.0f ms, max %.0f ms, all %.0f ms; picture size median %s, min %s\n",
                    qPrintable(label), static_cast<long long>(tiles.size()), percentile(fps, 0), percentile(fps, 0.5),
                    percentile(freezes, 0.5), percentile(freezes, 1.0), percentile(freezeMs, 0.5), percentile(freezeMs, 1.0),
                    total, qPrintable(sizeText(sizeAt(sizes, 0.5))), qPrintable(sizeText(sizeAt(smallest, 0))));
        return;
    }
    std::printf("freezes per tile (gaps over max(3 x the mean interval, the mean + 150 ms)): median %.0f, max %.0f;"
                " freeze time per tile median %.0f ms, max %.0f ms, all tiles %.0f ms\n",
                percentile(freezes, 0.5), percentile(freezes, 1.0), percentile(freezeMs, 0.5), percentile(freezeMs, 1.0), total);
    std::printf("received picture size per tile: median %s (the smallest tile's median %s), smallest picture %s\n",
                qPrintable(sizeText(sizeAt(sizes, 0.5))), qPrintable(sizeText(sizeAt(sizes, 0))),
                qPrintable(sizeText(sizeAt(smallest, 0))));
}

int coordinate(int seconds, int count)
{
    auto made = makeBenchRoom("bench/network/run");
    if (const int *exitCode = std::get_if<int>(&made))
        return *exitCode;
    BenchRoom &bench = std::get<BenchRoom>(made);
    const QString &room = bench.room;
    const QString &pin = bench.pin;

    const Condition condition = conditionFromEnvironment();
    wp::test::NetworkCondition network;
    if (!possible(condition)) {
        std::fprintf(stderr, "%s needs the server apart (WP_NETWORK_DELAY_MS)\n", qPrintable(condition.kind));
        return 2;
    }
    // Loss from the start: the joins and every subscription are made under it.
    if (condition.kind == QLatin1String("startloss") && !network.dropUdp(int(condition.value))) {
        std::fprintf(stderr, "the condition could not be made\n");
        return 1;
    }
    std::vector<std::unique_ptr<QProcess>> participants;
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<QProcess>();
        // Participant 0 on an address of its own where there is one, so that its link can be told apart.
        if (i == 0 && !qEnvironmentVariableIsEmpty("WP_SECOND_ADDRESS")) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("WP_ICE_ADDRESS"), qEnvironmentVariable("WP_SECOND_ADDRESS"));
            process->setProcessEnvironment(environment);
        }
        process->setProcessChannelMode(QProcess::SeparateChannels);
        // WP_BENCH_PARTICIPANT_ERRORS names a file that receives what the participants write to their error output.
        const QString errors = qEnvironmentVariable("WP_BENCH_PARTICIPANT_ERRORS");
        process->setStandardErrorFile(errors.isEmpty() ? QProcess::nullDevice() : errors, QIODevice::Append);
        QStringList arguments{QStringLiteral("--participant"), QString::number(i), room, pin, QString::number(seconds)};
        // WP_BENCH_PARTICIPANT_WRAPPER names a program (with its arguments) that participant 0 runs under,
        // a heap profiler say; its memory is then the wrapper's and is left out of the slopes.
        QStringList wrapper = qEnvironmentVariable("WP_BENCH_PARTICIPANT_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (i == 0 && !wrapper.isEmpty()) {
            const QString program = wrapper.takeFirst();
            process->start(program, wrapper + QStringList{QCoreApplication::applicationFilePath()} + arguments);
        } else {
            process->start(QCoreApplication::applicationFilePath(), arguments);
        }
        participants.push_back(std::move(process));
        QThread::msleep(300);
    }
    const qint64 serverPid = qEnvironmentVariableIntValue("WP_MEDIA_SERVER_PID");
    const qint64 clientPid = participants.back()->processId();
    // CPU over the measuring window only: sampled after everyone joined and again at its end.
    QThread::sleep(10);
    const Usage serverStart = usageOf(serverPid), clientStart = usageOf(clientPid);
    if (!startCondition(condition, network))
        std::fprintf(stderr, "the condition could not be made\n");
    QElapsedTimer window;
    window.start();
    const double windowStartEpochMs = double(QDateTime::currentMSecsSinceEpoch());
    double serverPeak = 0, clientPeak = 0;
    bool interrupted = false, restored = false;
    qint64 interruptedEpochMs = -1, restoredEpochMs = -1;
    qint64 nextBurst = 2000, burstEnd = -1;
    // Every participant's resident memory every 5 s after a warm-up (60 s, or a quarter of a shorter
    // window), until 2 s before the window ends when they start leaving: the slope of a long run.
    const qint64 memoryFromMs = std::min<qint64>(60'000, seconds * 250LL);
    const qint64 memoryUntilMs = seconds * 1000LL - 2000;
    qint64 nextMemorySample = memoryFromMs;
    std::vector<QList<QPair<double, double>>> memory(participants.size());
    while (window.elapsed() < seconds * 1000LL - 500) {
        QThread::msleep(condition.kind == QLatin1String("bursts") ? 20 : 500);
        if (condition.kind == QLatin1String("bursts")) {
            if (burstEnd < 0 && window.elapsed() >= nextBurst) {
                network.dropUdp(100);
                burstEnd = nextBurst + qint64(condition.value);
            } else if (burstEnd >= 0 && window.elapsed() >= burstEnd) {
                network.clear();
                burstEnd = -1;
                nextBurst += 3000;
            }
        }
        if (!interrupted && window.elapsed() >= 5000) {
            interrupted = true;
            interruptedEpochMs = QDateTime::currentMSecsSinceEpoch();
            interrupt(condition, network);
        }
        if (condition.kind == QLatin1String("blackout") && !restored && window.elapsed() >= 5000 + condition.value * 1000) {
            restored = true;
            network.clear();
            restoredEpochMs = QDateTime::currentMSecsSinceEpoch();
        }
        serverPeak = std::max(serverPeak, usageOf(serverPid).rssMiB);
        clientPeak = std::max(clientPeak, usageOf(clientPid).rssMiB);
        if (window.elapsed() >= nextMemorySample && window.elapsed() <= memoryUntilMs) {
            nextMemorySample += 5000;
            for (size_t i = qEnvironmentVariableIsEmpty("WP_BENCH_PARTICIPANT_WRAPPER") ? 0 : 1; i < participants.size(); ++i)
                if (const double rss = usageOf(participants[i]->processId()).rssMiB; rss > 0)
                    memory[i].append({window.elapsed() / 1000.0, rss});
        }
    }
    const double elapsed = window.elapsed() / 1000.0;
    const Usage serverEnd = usageOf(serverPid), clientEnd = usageOf(clientPid);
    network.clear();

    QList<double> fps, firstFrames, trips, joins, gaps;
    QList<TileFigures> tileFigures;
    QList<double> fullAfterJoin, fullAfterReturn; // seconds until the published video aims at its full rate
    QStringList bitrateLines;
    QList<double> noticed, reconnected, picturesBack; // after the interruption, and after the link's return
    int leaves = 0, joinsSeen = 0;
    for (auto &process : participants) {
        process->waitForFinished(seconds * 1000 + 60'000);
        const QByteArray output = process->readAllStandardOutput();
        // WP_BENCH_PARTICIPANT_LOGS names a file that receives each participant's log lines.
        if (QFile logs(qEnvironmentVariable("WP_BENCH_PARTICIPANT_LOGS")); !logs.fileName().isEmpty() && logs.open(QIODevice::Append))
            logs.write(output);
        for (const QByteArray &line : output.split('\n')) {
            const QJsonObject report = QJsonDocument::fromJson(line).object();
            if (!report.contains(QStringLiteral("tiles")))
                continue;
            joins.append(report[QStringLiteral("joinedMs")].toDouble());
            for (const QJsonValue &tile : report.value(QStringLiteral("tiles")).toArray()) {
                const auto size = [&](const char *key) {
                    const QJsonArray wh = tile[QLatin1String(key)].toArray();
                    return QSize(wh.at(0).toInt(), wh.at(1).toInt());
                };
                tileFigures.append({report[QStringLiteral("participant")].toInt(), tile[QStringLiteral("from")].toString(),
                                    tile[QStringLiteral("fps")].toDouble(), double(tile[QStringLiteral("freezes")].toInt()),
                                    tile[QStringLiteral("freezeMs")].toDouble(), size("size"), size("smallestSize")});
                fps.append(tile[QStringLiteral("fps")].toDouble());
                firstFrames.append(tile[QStringLiteral("firstFrameMs")].toDouble());
                gaps.append(tile[QStringLiteral("longestGapMs")].toDouble());
                const double gapEnd = tile[QStringLiteral("longestGapEndEpochMs")].toDouble();
                if (restoredEpochMs > 0 && gapEnd > restoredEpochMs)
                    picturesBack.append(gapEnd - restoredEpochMs);
            }
            const double down = report[QStringLiteral("networkDownEpochMs")].toDouble();
            const double up = report[QStringLiteral("networkUpEpochMs")].toDouble();
            if (interruptedEpochMs > 0 && down > 0)
                noticed.append(down - interruptedEpochMs);
            if (up > 0)
                reconnected.append(up - (restoredEpochMs > 0 ? restoredEpochMs : interruptedEpochMs));
            joinsSeen += report.value(QStringLiteral("joinsSeen")).toInt();
            // The sender's bitrate: when it first reached the full rate after joining and after the link's
            // return, and its course through the window (every 5 s).
            const double joinedAt = report[QStringLiteral("joinedEpochMs")].toDouble();
            const double full = 0.9 * VideoRateControl::kMaxBitrate / 1000;
            double afterJoin = -1, afterReturn = -1;
            QStringList course;
            double nextShown = windowStartEpochMs;
            for (const QJsonValue &sample : report.value(QStringLiteral("bitrates")).toArray()) {
                const double at = sample[0].toDouble(), kbps = sample[1].toDouble();
                if (afterJoin < 0 && kbps >= full)
                    afterJoin = (at - joinedAt) / 1000.0;
                if (restoredEpochMs > 0 && at >= restoredEpochMs && afterReturn < 0 && kbps >= full)
                    afterReturn = (at - restoredEpochMs) / 1000.0;
                if (at >= nextShown && at <= windowStartEpochMs + seconds * 1000.0) {
                    course.append(QString::number(kbps, 'f', 0));
                    nextShown += 5000;
                }
            }
            fullAfterJoin.append(afterJoin < 0 ? qInf() : afterJoin);
            if (restoredEpochMs > 0)
                fullAfterReturn.append(afterReturn < 0 ? qInf() : afterReturn);
            bitrateLines.append(QStringLiteral("  P%1: %2").arg(report[QStringLiteral("participant")].toInt()).arg(course.join(QLatin1Char(' '))));
            for (const QJsonValue &ms : report.value(QStringLiteral("roundTripsMs")).toArray())
                trips.append(ms.toDouble());
            leaves += report.value(QStringLiteral("leavesSeen")).toInt();
        }
    }
    std::printf("participants %d, %d s measured, condition %s\n", count, seconds,
                condition.kind.isEmpty() ? "clean" : qPrintable(qEnvironmentVariable("WP_BENCH_CONDITION")));
    std::printf("tiles reporting: %lld of %d\n", static_cast<long long>(fps.size()), count * (count - 1));
    std::printf("frames per second per tile (15 sent): min %.1f, median %.1f\n", percentile(fps, 0), percentile(fps, 0.5));
    std::printf("longest time without a new picture, per tile: median %.0f ms, max %.0f ms\n", percentile(gaps, 0.5),
                percentile(gaps, 1.0));
    printTiles({}, tileFigures, false);
    // Participant 0 apart: what it receives, what the others receive of it, and the rest, which a
    // condition on participant 0's link alone should leave as it was.
    const auto receivedBy0 = [](const TileFigures &t) { return t.receiver == 0; };
    const auto showing0 = [](const TileFigures &t) { return t.from == QLatin1String("P0"); };
    printTiles(QStringLiteral("participant 0 receiving"), filtered(tileFigures, receivedBy0), true);
    printTiles(QStringLiteral("the others receiving participant 0"), filtered(tileFigures, showing0), true);
    printTiles(QStringLiteral("the others receiving each other"),
               filtered(tileFigures, [&](const TileFigures &t) { return !receivedBy0(t) && !showing0(t); }), true);
    std::printf("leave events seen by the others during the window: %d, join events: %d\n", leaves, joinsSeen);
    if (interruptedEpochMs > 0 && !condition.kind.isEmpty() && !steady(condition)) {
        std::printf("no-network shown by %lld of %d participants, %.0f ms (max) after the %s\n",
                    static_cast<long long>(noticed.size()), count, percentile(noticed, 1.0),
                    condition.kind == QLatin1String("reset") ? "reset" : "link went dark");
        std::printf("network back for %lld of %d, %.0f ms (max) after the %s\n", static_cast<long long>(reconnected.size()),
                    count, percentile(reconnected, 1.0), restoredEpochMs > 0 ? "link's return" : "reset");
        if (restoredEpochMs > 0)
            std::printf("first new picture after the link's return, per tile: median %.0f ms, max %.0f ms (%lld tiles)\n",
                        percentile(picturesBack, 0.5), percentile(picturesBack, 1.0), static_cast<long long>(picturesBack.size()));
    }
    std::printf("full video rate (>= 90 %% of %d kbit/s) after the join: median %.1f s, max %.1f s\n",
                VideoRateControl::kMaxBitrate / 1000, percentile(fullAfterJoin, 0.5), percentile(fullAfterJoin, 1.0));
    if (restoredEpochMs > 0)
        std::printf("full video rate after the link's return: median %.1f s, max %.1f s\n", percentile(fullAfterReturn, 0.5),
                    percentile(fullAfterReturn, 1.0));
    std::printf("each sender's video bitrate through the window, kbit/s every 5 s:\n%s\n", qPrintable(bitrateLines.join(QLatin1Char('\n'))));
    std::printf("join call to joined (media up, chat joined): median %.0f ms, max %.0f ms\n", percentile(joins, 0.5),
                percentile(joins, 1.0));
    std::printf("a participant's arrival to their first picture: median %.0f ms, max %.0f ms\n",
                percentile(firstFrames, 0.5), percentile(firstFrames, 1.0));
    std::printf("chat round trips: %lld, median %.1f ms, p95 %.1f ms, max %.1f ms\n", static_cast<long long>(trips.size()),
                percentile(trips, 0.5), percentile(trips, 0.95), percentile(trips, 1.0));
    if (qEnvironmentVariableIsSet("WP_BENCH_VERBOSE")) {
        std::sort(trips.begin(), trips.end());
        QStringList all;
        for (double ms : std::as_const(trips))
            all.append(QString::number(ms, 'f', 0));
        std::printf("every chat round trip (ms, sorted): %s\n", qPrintable(all.join(QLatin1Char(' '))));
    }
    std::printf("media server: %.0f %% of a core, %.1f MiB peak\n",
                100.0 * (serverEnd.cpuSeconds - serverStart.cpuSeconds) / elapsed, serverPeak);
    std::printf("one participant: %.0f %% of a core, %.1f MiB peak\n",
                100.0 * (clientEnd.cpuSeconds - clientStart.cpuSeconds) / elapsed, clientPeak);
    QList<double> slopes;
    QStringList slopeLines;
    for (size_t i = 0; i < memory.size(); ++i) {
        if (memory[i].size() < 2)
            continue;
        slopes.append(slopeKiBPerMinute(memory[i]));
        slopeLines.append(QStringLiteral("P%1 %2 (%3 -> %4 MiB)")
                              .arg(i)
                              .arg(slopes.back(), 0, 'f', 1)
                              .arg(memory[i].front().second, 0, 'f', 1)
                              .arg(memory[i].back().second, 0, 'f', 1));
    }
    if (!slopes.isEmpty())
        std::printf("participants' resident memory from %lld s to %lld s, every 5 s: median %.1f KiB a minute, max %.1f"
                    " (least squares; %s)\n",
                    static_cast<long long>(memoryFromMs / 1000), static_cast<long long>(memoryUntilMs / 1000),
                    percentile(slopes, 0.5), percentile(slopes, 1.0), qPrintable(slopeLines.join(QStringLiteral(", "))));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 5 && qstrcmp(argv[1], "--participant") == 0) {
        QGuiApplication app(argc, argv);
        bool stay = false;
        QString service;
        for (int i = 6; i < argc; ++i) {
            if (qstrcmp(argv[i], "--stay") == 0) {
                stay = true;
            } else if (qstrcmp(argv[i], "--service") == 0 && i + 2 < argc) {
                service = QString::fromUtf8(argv[i + 1]);
                NetworkTrust::addTrustedCertificate(QSslCertificate::fromPath(QString::fromUtf8(argv[i + 2])).value(0));
                i += 2;
            }
        }
        Participant participant(QByteArray(argv[2]).toInt(), QByteArray(argv[5]).toInt(), stay, service);
        participant.join(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
        return app.exec();
    }
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, QByteArray(argv[1]).toInt()) : 60;
    const int count = argc > 2 ? std::clamp(QByteArray(argv[2]).toInt(), 2, 8) : 8;
    return coordinate(seconds, count);
}
