// Parties at scale, without media: two copies of the create-party service (the party server's own
// program) in front of the media servers that run_in_namespace.sh started (WP_MEDIA_SERVERS=3).
//   bench_scale [parties] [in flight per copy] [failover seconds]
// Placement: `parties` created through the two copies alternately; the spread over the servers (as the
// servers report it), the create latency's median and 95th percentile, and requests a second. Failover:
// parties created one every 50 ms for `failover seconds`, the last server killed a quarter of the way
// in; when the last party landed on it, and when new ones landed elsewhere.

#include "meeting/janus/janus_rooms.h"
#include "meeting/jwt.h"
#include "platform/local_tls.h"
#include "platform/network_trust.h"

#include <QCoreApplication>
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

using namespace wp;

namespace {

const QByteArray kTokenSecret = "bench scale token secret";

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

struct Created {
    qint64 atMs = 0;      // since the run's start, when the answer came
    qint64 latencyMs = 0;
    int status = 0;
    QString server;
};

double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5))]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    QByteArray settings = "[General]\ntokenSecret=" + kTokenSecret + "\nroomSecret=bench scale room secret\nturnSecret=bench relay\n";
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
            entry.server = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("corvaneId")).toString().section(u'.', 0, 0);
            created.append(entry);
            if (then)
                then();
        });
    };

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
