// Parties at scale: two copies of the create-party service (the party server's own program) in front of
// the media servers that run_in_namespace.sh started.
//   bench_scale [parties] [in flight per copy] [failover seconds]          (WP_MEDIA_SERVERS=3, no media)
// Placement: `parties` created through the two copies alternately; the spread over the servers (as the
// servers report it), the create latency's median and 95th percentile, and requests a second. Failover:
// parties created one every 50 ms for `failover seconds`, the last server killed a quarter of the way
// in; when the last party landed on it, and when new ones landed elsewhere.
//   bench_scale --media [seconds] [participants per party...]            (WP_MEDIA_SERVERS=2, default 20 s, 3 3 2)
// Media: small parties created through the copies, each participant a process of its own
// (bench_party's participant, joining with the invitation through either copy, at the frame rate of
// WP_VIDEO_FRAME_RATE): the pictures a second each tile received over `seconds`, per party. Then the
// busiest server is killed: how soon every tile of its parties (which move to the other server) had a
// picture again, the leaves seen, and what the parties elsewhere received meanwhile.

#include "event_wait.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/jwt.h"
#include "platform/local_tls.h"
#include "platform/network_trust.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace wp;
using wp::test::waitFor;

namespace {

// How long the participants are watched after a media server is killed: a move takes a few seconds.
constexpr int kFailoverWatchMs = 12'000;

const QByteArray kTokenSecret = "bench scale token secret";

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct Created {
    qint64 atMs = 0;      // since the run's start, when the answer came
    qint64 latencyMs = 0;
    int status = 0;
    QString server;
    QString party; // the invitation
    QString pin;
};

double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5))]);
}

// CPU seconds (user + system) of a process, from /proc.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 13 ? (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// One participant process and what it said.
struct Member {
    int party = 0;
    int index = 0;
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    QJsonObject first;  ///< the report at the end of the window
    QJsonObject after;  ///< the report when told to quit
    QJsonObject left;   ///< the party ended without its leaving
    QJsonObject error;  ///< the join failed
    QStringList lostLines; ///< its log lines about the media server's connection, with when they came
};

struct MediaRun {
    std::function<void(int copy, std::function<void()> then)> create;
    QList<Created> *created = nullptr;
    QStringList hosts;      ///< the service copies
    QString certificateFile;
    QStringList pids;       ///< the media servers'
    QList<qint64> otherPids; ///< the service copies'
    int seconds = 20;
    QList<int> sizes;
};

QString fps(double value)
{
    return QString::number(value, 'f', 1);
}

int runMedia(const MediaRun &run)
{
    // The parties, one at a time through alternate copies, before anyone joins: so the servers' loads are
    // their rooms alone.
    QList<Created> parties;
    for (int i = 0; i < run.sizes.size(); ++i) {
        run.created->clear();
        run.create(i % 2, {});
        waitFor([&] { return !run.created->isEmpty(); }, 15'000);
        if (run.created->isEmpty() || run.created->first().status != 200) {
            print(QStringLiteral("party %1 not created").arg(i + 1));
            return 1;
        }
        parties.append(run.created->first());
    }
    QHash<QString, int> partiesOn;
    for (const Created &party : std::as_const(parties))
        partiesOn[party.server] += 1;

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../network/bench_party");
    std::vector<std::unique_ptr<Member>> members;
    int joiner = 0;
    for (int p = 0; p < parties.size(); ++p) {
        for (int i = 0; i < run.sizes[p]; ++i) {
            auto member = std::make_unique<Member>();
            member->party = p;
            member->index = i;
            member->process = std::make_unique<QProcess>();
            member->process->setStandardErrorFile(QProcess::nullDevice());
            Member *m = member.get();
            QObject::connect(m->process.get(), &QProcess::readyReadStandardOutput, m->process.get(), [m] {
                m->pending += m->process->readAllStandardOutput();
                qsizetype end;
                while ((end = m->pending.indexOf('\n')) >= 0) {
                    const QByteArray line = m->pending.left(end);
                    m->pending.remove(0, end + 1);
                    if (line.contains(" ::: MediaServer ::: ")) {
                        m->lostLines << QStringLiteral("%1 %2").arg(QDateTime::currentMSecsSinceEpoch()).arg(QString::fromUtf8(line));
                        continue;
                    }
                    const QJsonObject report = QJsonDocument::fromJson(line).object();
                    if (report.contains(QStringLiteral("leftReason")))
                        m->left = report;
                    else if (report.contains(QStringLiteral("error")))
                        m->error = report;
                    else if (report.contains(QStringLiteral("tiles")))
                        (report.value(QStringLiteral("after")).toBool() ? m->after : m->first) = report;
                }
            });
            // Each joins through either copy: they answer alike.
            m->process->start(program, {QStringLiteral("--participant"), QString::number(i), parties[p].party, parties[p].pin,
                                        QString::number(run.seconds), QStringLiteral("--stay"), QStringLiteral("--service"),
                                        run.hosts[joiner++ % run.hosts.size()], run.certificateFile});
            members.push_back(std::move(member));
            waitFor([] { return false; }, 300);
        }
    }
    const auto processIds = [&] {
        QList<qint64> ids = run.otherPids;
        for (const QString &pid : run.pids)
            ids.append(pid.toLongLong());
        for (const auto &member : members)
            ids.append(member->process->processId());
        return ids;
    };
    const auto cpuSeconds = [&](const QList<qint64> &ids) {
        double total = 0;
        for (qint64 id : ids)
            total += cpuSecondsOf(id);
        return total;
    };
    // The window of the last to join starts 10 s after her join, as the participant counts.
    waitFor([] { return false; }, 10'000);
    const QList<qint64> ids = processIds();
    const double cpuStart = cpuSeconds(ids);
    QElapsedTimer window;
    window.start();
    const auto reported = [&] {
        return std::all_of(members.begin(), members.end(), [](const auto &m) {
            return !m->first.isEmpty() || !m->error.isEmpty() || m->process->state() == QProcess::NotRunning;
        });
    };
    waitFor(reported, run.seconds * 1000 + 60'000);
    const double cpuShare = (cpuSeconds(ids) - cpuStart) / (double(window.elapsed()) / 1000.0);

    const QString rate = qEnvironmentVariable("WP_VIDEO_FRAME_RATE", QStringLiteral("15"));
    QStringList sizes;
    for (int size : run.sizes)
        sizes << QString::number(size);
    print(QStringLiteral("media: %1 parties (%2 participants) on %3 servers, %4 pictures a second sent, %5 s measured")
              .arg(parties.size())
              .arg(sizes.join(QStringLiteral(", ")))
              .arg(run.pids.size())
              .arg(rate)
              .arg(run.seconds));
    bool everyTile = true;
    for (int p = 0; p < parties.size(); ++p) {
        QStringList tiles;
        QList<double> rates;
        int expected = run.sizes[p] * (run.sizes[p] - 1);
        for (const auto &m : members) {
            if (m->party != p)
                continue;
            if (!m->error.isEmpty())
                tiles << QStringLiteral("P%1 did not join (%2)").arg(m->index).arg(m->error.value(QStringLiteral("error")).toInt());
            for (const QJsonValue &tile : m->first.value(QStringLiteral("tiles")).toArray()) {
                const double value = tile[QStringLiteral("fps")].toDouble();
                rates.append(value);
                everyTile = everyTile && value > 0;
                tiles << QStringLiteral("P%1<-%2 %3").arg(m->index).arg(tile[QStringLiteral("from")].toString(), fps(value));
            }
        }
        everyTile = everyTile && rates.size() == expected;
        std::sort(rates.begin(), rates.end());
        print(QStringLiteral("  party %1 on %2: %3 of %4 tiles receiving, min %5 fps; %6")
                  .arg(p + 1)
                  .arg(parties[p].server)
                  .arg(std::count_if(rates.begin(), rates.end(), [](double r) { return r > 0; }))
                  .arg(expected)
                  .arg(fps(rates.value(0)))
                  .arg(tiles.join(QStringLiteral(", "))));
    }
    print(QStringLiteral("  every tile receiving: %1; all the processes (servers, copies, participants): %2 % of a core")
              .arg(everyTile ? QStringLiteral("yes") : QStringLiteral("no"))
              .arg(100.0 * cpuShare, 0, 'f', 0));

    // The busiest server (the last of equals) goes.
    int victim = -1;
    for (int i = 0; i < run.pids.size(); ++i) {
        const int count = partiesOn.value(QStringLiteral("s%1").arg(i + 1));
        if (count > 0 && (victim < 0 || count >= partiesOn.value(QStringLiteral("s%1").arg(victim + 1))))
            victim = i;
    }
    const QString victimName = QStringLiteral("s%1").arg(victim + 1);
    const auto onVictim = [&](const Member &m) { return parties[m.party].server == victimName; };
    const qint64 killedEpochMs = QDateTime::currentMSecsSinceEpoch();
    ::kill(pid_t(run.pids[victim].toLongLong()), SIGKILL);
    QElapsedTimer sinceKill;
    sinceKill.start();
    // The parties on it move to the other server (or end); everyone is given the time a move takes.
    waitFor([] { return false; }, kFailoverWatchMs);
    // Everyone is told to stop; what they received since their window ended, the kill included.
    for (const auto &m : members)
        if (m->process->state() == QProcess::Running)
            m->process->write("quit\n");
    waitFor([&] {
        return std::all_of(members.begin(), members.end(), [&](const auto &m) {
            return !m->after.isEmpty() || !m->left.isEmpty() || m->process->state() == QProcess::NotRunning;
        });
    }, 20'000);    const double afterSeconds = double(sinceKill.elapsed()) / 1000.0;

    print(QStringLiteral("failover: %1 killed with %2 of the parties on it").arg(victimName).arg(partiesOn.value(victimName)));
    QList<double> backAfter;
    int movedLeaves = 0, movedEnded = 0, movedTiles = 0, movedExpected = 0;
    for (const auto &m : members) {
        if (!onVictim(*m))
            continue;
        movedExpected += run.sizes[m->party] - 1;
        movedEnded += !m->left.isEmpty();
        movedLeaves += m->after.value(QStringLiteral("leavesSeen")).toInt();
        for (const QJsonValue &tile : m->after.value(QStringLiteral("tiles")).toArray()) {
            // The longest stretch without a picture is the move's: the picture that ended it is the first
            // from the new server.
            const double end = tile[QStringLiteral("longestGapEndEpochMs")].toDouble();
            if (end > double(killedEpochMs) && tile[QStringLiteral("fps")].toDouble() > 0) {
                backAfter.append(end - double(killedEpochMs));
                ++movedTiles;
            }
        }
    }
    std::sort(backAfter.begin(), backAfter.end());
    print(QStringLiteral("  the moved parties: %1 of %2 tiles with pictures again, the first new picture after the kill median %3 ms, "
                         "max %4 ms; %5 leaves seen, %6 participants whose party ended")
              .arg(movedTiles)
              .arg(movedExpected)
              .arg(backAfter.isEmpty() ? 0.0 : backAfter.at(backAfter.size() / 2), 0, 'f', 0)
              .arg(backAfter.isEmpty() ? 0.0 : backAfter.last(), 0, 'f', 0)
              .arg(movedLeaves)
              .arg(movedEnded));
    for (const auto &m : members) {
        if (!onVictim(*m) || m->left.isEmpty())
            continue;
        const double down = m->left.value(QStringLiteral("networkDownEpochMs")).toDouble();
        const double ended = m->left.value(QStringLiteral("leftEpochMs")).toDouble();
        print(QStringLiteral("  party %1, P%2: no network %3 ms after the kill; the party ended (%4) %5 ms after the kill")
                  .arg(m->party + 1)
                  .arg(m->index)
                  .arg(down > 0 ? QString::number(down - double(killedEpochMs), 'f', 0) : QStringLiteral("never"))
                  .arg(m->left.value(QStringLiteral("leftReason")).toString(QStringLiteral("not ended")))
                  .arg(ended > 0 ? QString::number(ended - double(killedEpochMs), 'f', 0) : QStringLiteral("-")));
    }
    for (int p = 0; p < parties.size(); ++p) {
        if (parties[p].server == victimName)
            continue;
        QList<double> rates;
        int leaves = 0, ended = 0;
        for (const auto &m : members) {
            if (m->party != p)
                continue;
            ended += !m->left.isEmpty();
            leaves += m->after.value(QStringLiteral("leavesSeen")).toInt();
            for (const QJsonValue &tile : m->after.value(QStringLiteral("tiles")).toArray())
                rates.append(tile[QStringLiteral("fps")].toDouble());
        }
        std::sort(rates.begin(), rates.end());
        print(QStringLiteral("  party %1 on %2 meanwhile (%3 s, the kill included): %4 tiles, min %5 fps, max %6 fps; %7 leaves seen, %8 ended")
                  .arg(p + 1)
                  .arg(parties[p].server)
                  .arg(afterSeconds, 0, 'f', 0)
                  .arg(rates.size())
                  .arg(fps(rates.value(0)))
                  .arg(fps(rates.isEmpty() ? 0 : rates.last()))
                  .arg(leaves)
                  .arg(ended));
    }
    for (const auto &m : members) {
        if (m->process->state() != QProcess::NotRunning && !m->process->waitForFinished(5000)) {
            m->process->kill();
            m->process->waitForFinished(2000);
        }
    }
    return everyTile ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool media = argc > 1 && qstrcmp(argv[1], "--media") == 0;
    MediaRun mediaRun;
    if (media) {
        mediaRun.seconds = argc > 2 ? std::clamp(QByteArray(argv[2]).toInt(), 5, 120) : 20;
        for (int i = 3; i < argc; ++i)
            mediaRun.sizes.append(std::clamp(QByteArray(argv[i]).toInt(), 2, 8));
        if (mediaRun.sizes.isEmpty())
            mediaRun.sizes = {3, 3, 2};
        argc = 1; // none of the placement's arguments
    }
    const int parties = argc > 1 ? std::clamp(QByteArray(argv[1]).toInt(), 1, 5000) : 300;
    const int inFlight = argc > 2 ? std::clamp(QByteArray(argv[2]).toInt(), 1, 32) : 4;
    const int failoverSeconds = argc > 3 ? std::clamp(QByteArray(argv[3]).toInt(), 0, 120) : 12;
    const QStringList urls = qEnvironmentVariable("WP_MEDIA_SERVER_URLS").split(u' ', Qt::SkipEmptyParts);
    const QStringList pids = qEnvironmentVariable("WP_MEDIA_SERVER_PIDS").split(u' ', Qt::SkipEmptyParts);
    QFile keyFile(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
    if (urls.size() < 2 || pids.size() != urls.size() || !keyFile.open(QIODevice::ReadOnly)) {
        print(QStringLiteral("run through bench/scale/run (several media servers in a namespace)"));
        return 2;
    }
    const QString adminKey = QString::fromUtf8(keyFile.readAll()).trimmed();

    // The copies' settings, certificate and key, as the systemd units give them.
    QTemporaryDir folder;
    const LocalTlsIdentity identity = generateLocalTlsIdentity(QHostAddress::LocalHost);
    if (!identity.isValid()) {
        print(QStringLiteral("no certificate: ") + identity.error);
        return 1;
    }
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(data);
        return file.fileName();
    };
    // The relay's own secret when it runs, so that the credentials the copies hand out work.
    QFile relaySecret(qEnvironmentVariable("WP_RELAY_SECRET_FILE"));
    const QByteArray turnSecret = relaySecret.open(QIODevice::ReadOnly) ? relaySecret.readAll().trimmed() : QByteArray("bench relay");
    QByteArray settings = "[General]\ntokenSecret=" + kTokenSecret + "\nroomSecret=bench scale room secret\nturnSecret=" + turnSecret + "\n";
    for (int i = 0; i < urls.size(); ++i)
        settings += QStringLiteral("[media.s%1]\nserviceUrl=%2\npublicUrl=%2\nadminKey=%3\n").arg(i + 1).arg(urls[i], adminKey).toUtf8();
    const QString settingsFile = write(QStringLiteral("service.ini"), settings);
    const QString certificateFile = write(QStringLiteral("service.pem"), identity.certificate.toPem());
    const QString keyPem = write(QStringLiteral("service-key.pem"), identity.privateKey.toPem());
    NetworkTrust::addTrustedCertificate(identity.certificate);

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../apps/party-server/watchparty-party-server");
    QList<std::shared_ptr<QProcess>> copies;
    QStringList hosts;
    for (int i = 0; i < 2; ++i) {
        auto copy = std::make_shared<QProcess>();
        copy->setProcessChannelMode(QProcess::MergedChannels);
        const QString port = QString::number(18443 + i);
        copy->start(program, {QStringLiteral("--settings"), settingsFile, QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("--port"), port, QStringLiteral("--certificate"), certificateFile, QStringLiteral("--key"), keyPem,
                              QStringLiteral("--relay"), QStringLiteral("turn:127.0.0.2:3478?transport=tcp")});
        QByteArray said;
        if (!waitFor([&] {
                said += copy->readAll();
                return said.contains("create-party service on") || copy->state() == QProcess::NotRunning;
            }, 20'000) || !said.contains("create-party service on")) {
            print(QStringLiteral("a copy of the service did not start: ") + QString::fromUtf8(said.right(2000)));
            return 1;
        }
        copies.append(copy);
        hosts.append(QStringLiteral("127.0.0.1:") + port);
    }
    // The copies' own lines are read and dropped as they come.
    for (const auto &copy : copies)
        QObject::connect(copy.get(), &QProcess::readyRead, copy.get(), [copy = copy.get()] { copy->readAll(); });

    QNetworkAccessManager network;
    QElapsedTimer clock;
    clock.start();
    QList<Created> created;
    int outstanding = 0;
    auto create = [&](int copy, std::function<void()> then) {
        QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/thirdparty/validateExtTokenAndProvisionRoom").arg(hosts[copy])));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("authorization", Jwt::issue(QStringLiteral("Bench"), kTokenSecret));
        request.setTransferTimeout(10'000);
        NetworkTrust::apply(request);
        const qint64 started = clock.elapsed();
        ++outstanding;
        QNetworkReply *reply = network.post(request, R"({"name":"Ada","lname":"Lovelace","uniqueId":"ada"})");
        QObject::connect(reply, &QNetworkReply::finished, &app, [&, reply, started, then] {
            reply->deleteLater();
            --outstanding;
            Created entry;
            entry.atMs = clock.elapsed();
            entry.latencyMs = entry.atMs - started;
            entry.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
            entry.party = body.value(QStringLiteral("corvaneId")).toString();
            entry.pin = body.value(QStringLiteral("roomPIN")).toString();
            entry.server = entry.party.section(u'.', 0, 0);
            created.append(entry);
            if (then)
                then();
        });
    };

    if (media) {
        mediaRun.create = create;
        mediaRun.created = &created;
        mediaRun.hosts = hosts;
        mediaRun.certificateFile = certificateFile;
        mediaRun.pids = pids;
        for (const auto &copy : copies)
            mediaRun.otherPids.append(copy->processId());
        const int status = runMedia(mediaRun);
        for (const auto &copy : copies) {
            copy->terminate();
            copy->waitForFinished(5000);
        }
        return status;
    }

    // Placement: `inFlight` requests at a time to each copy.
    int sent = 0;
    std::function<void(int)> next = [&](int copy) {
        if (sent >= parties)
            return;
        ++sent;
        create(copy, [&, copy] { next(copy); });
    };
    const qint64 placementStart = clock.elapsed();
    for (int i = 0; i < inFlight; ++i)
        for (int copy = 0; copy < 2; ++copy)
            next(copy);
    waitFor([&] { return created.size() >= parties && outstanding == 0; }, 300'000);
    const double seconds = double(clock.elapsed() - placementStart) / 1000.0;
    QList<qint64> latencies;
    int failed = 0;
    for (const Created &entry : std::as_const(created)) {
        latencies.append(entry.latencyMs);
        failed += entry.status != 200;
    }
    QStringList spread;
    int largest = 0, smallest = INT_MAX;
    for (int i = 0; i < urls.size(); ++i) {
        JanusRooms rooms(QUrl(urls[i]), adminKey, QStringLiteral("bench scale room secret"));
        std::optional<std::optional<JanusRooms::Load>> load;
        rooms.load([&](std::optional<JanusRooms::Load> answer) { load = answer; });
        waitFor([&] { return load.has_value(); }, 5000);
        const int count = load && *load ? (*load)->rooms : -1;
        largest = std::max(largest, count);
        smallest = std::min(smallest, count);
        spread << QStringLiteral("s%1 %2").arg(i + 1).arg(count);
    }
    print(QStringLiteral("placement: %1 parties through 2 copies onto %2 servers, %3 in flight per copy")
              .arg(parties)
              .arg(urls.size())
              .arg(inFlight));
    print(QStringLiteral("  spread (rooms the servers report): %1; largest minus smallest %2").arg(spread.join(QStringLiteral(", "))).arg(largest - smallest));
    print(QStringLiteral("  create latency: median %1 ms, p95 %2 ms, max %3 ms; %4 requests/s; %5 failed")
              .arg(percentile(latencies, 0.5))
              .arg(percentile(latencies, 0.95))
              .arg(percentile(latencies, 1.0))
              .arg(double(parties) / seconds, 0, 'f', 1)
              .arg(failed));

    if (failoverSeconds > 0) {
        // Failover: a steady trickle, the last server killed a quarter of the way in.
        created.clear();
        const QString victim = QStringLiteral("s%1").arg(urls.size());
        const qint64 start = clock.elapsed();
        qint64 killedAt = -1;
        int turn = 0;
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, &app, [&] {
            const qint64 now = clock.elapsed() - start;
            if (killedAt < 0 && now >= failoverSeconds * 250) {
                ::kill(pid_t(pids.last().toLongLong()), SIGKILL);
                killedAt = clock.elapsed();
            }
            if (now < failoverSeconds * 1000)
                create(turn++ % 2, {});
        });
        pace.start(50);
        waitFor([&] { return clock.elapsed() - start > failoverSeconds * 1000 && outstanding == 0; }, failoverSeconds * 1000 + 30'000);
        pace.stop();
        qint64 lastOnVictim = -1, firstElsewhere = -1, slowest = 0;
        int failures = 0, after = 0;
        for (const Created &entry : std::as_const(created)) {
            if (entry.atMs < killedAt)
                continue;
            ++after;
            slowest = std::max(slowest, entry.latencyMs);
            failures += entry.status != 200;
            if (entry.server == victim)
                lastOnVictim = std::max(lastOnVictim, entry.atMs - killedAt);
            else if (entry.status == 200 && firstElsewhere < 0)
                firstElsewhere = entry.atMs - killedAt;
        }
        print(QStringLiteral("failover: %1 killed %2 s in; %3 parties created after, %4 failed, slowest %5 ms")
                  .arg(victim)
                  .arg(double(killedAt - start) / 1000.0, 0, 'f', 1)
                  .arg(after)
                  .arg(failures)
                  .arg(slowest));
        print(QStringLiteral("  last party placed on it: %1; first party elsewhere: %2 ms after the kill")
                  .arg(lastOnVictim < 0 ? QStringLiteral("none after the kill") : QStringLiteral("%1 ms after the kill").arg(lastOnVictim))
                  .arg(firstElsewhere));
    }
    for (const auto &copy : copies) {
        copy->terminate();
        copy->waitForFinished(5000);
    }
    return 0;
}
