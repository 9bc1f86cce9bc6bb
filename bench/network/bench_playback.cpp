// Players kept together through a real media server (bench/network/run_playback): the owner's player
// plays, pauses and seeks at random; a follower's host does what it is asked and reports it; now and
// then a late joiner arrives, is measured on its first request, and leaves. Prints, for the follower's
// requests after each of the owner's actions, how far the requested position is from where the owner's
// player truly is at the request's moment; the late joiners' first requests the same way (a request
// for the owner's state before its latest action, made while that action was still on its way, is
// counted apart and the next one measured); and the requests caused by the module's own requests (the
// follower's confirmations sent on as actions, and any request to the owner's host).
//
//   bench/network/run_playback [seconds]          (default 60; WP_BENCH_CONDITION as for bench/network/run)
//
// Every participant but the owner runs on a clock WP_BENCH_CLOCK_SKEW_MS (default 1500) ahead of the
// owner's, as another machine's would be: only the round trips to the owner bring the two together.

#include "media/party_playback.h"
#include "meeting/janus/janus_meeting_client.h"
#include "bench_room.h"
#include "meeting/janus/janus_rooms.h"
#include "network_condition.h"
#include "event_wait.h"
#include "obedient_player.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace wp;
using wp::test::waitFor;

namespace {

const QString kProgramme = QStringLiteral("bench-programme");
const QString kOwnerName = QStringLiteral("Owner");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

JanusMeetingClient::Backends directAccess()
{
    JanusMeetingClient::Backends backends;
    backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
        QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
    };
    return backends;
}

/// One participant: a networked client, its PartyPlayback and a player that obeys the requests.
struct Member {
    std::unique_ptr<JanusMeetingClient> client = std::make_unique<JanusMeetingClient>(directAccess());
    std::unique_ptr<PartyPlayback> sync;
    PlayerState player{kProgramme, 0, false, 1.0, 0}; // wall clock
    bool joined = false;
    bool failed = false;
    int requests = 0;
    int actionsSent = 0;
    std::function<void(const PlayerRequest &)> onRequest;
    qint64 skewMs = 0;
    qint64 clock() const { return now() + skewMs; }

    explicit Member(bool owner, qint64 skew = 0) : skewMs(skew)
    {
        sync = std::make_unique<PartyPlayback>();
        sync->setOwner(PartyOwner{owner});
        sync->listenTo(client.get());
        sync->setClock([this] { return clock(); });
        QObject::connect(client.get(), &CVClient::didLocalUserJoinedMeeting, sync.get(), [this] { joined = true; });
        QObject::connect(client.get(), &CVClient::didLocalUserFailedToJoinMeeting, sync.get(), [this] { failed = true; });
        QObject::connect(sync.get(), &PartyPlayback::userActionSent, sync.get(), [this] { ++actionsSent; });
        QObject::connect(sync.get(), &PartyPlayback::playerRequested, sync.get(), [this](const PlayerRequest &r) {
            ++requests;
            if (onRequest)
                onRequest(r);
            obey(r);
        });
    }

    void join(const QString &room, const QString &pin, const QString &name)
    {
        client->joinMeeting({room, pin, name}, {}, nullptr);
    }

    void obey(const PlayerRequest &request)
    {
        player = wp::test::obeyedPlayer(player, request, request.jump, clock());
        QTimer::singleShot(0, sync.get(), [this] { report(); });
    }

    void report()
    {
        sync->reportPlayerState(player.programmeId, positionAt(player, clock()), player.isPlaying, player.rate,
                                PlayerReportCause::userAction);
    }
};

struct Condition {
    QString kind;
    double value = 0;
};

QString percentiles(QList<qint64> values)
{
    if (values.isEmpty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(q * values.size()))); };
    return QStringLiteral("n %1, median %2 ms, p95 %3 ms, max %4 ms")
        .arg(values.size())
        .arg(at(0.5))
        .arg(at(0.95))
        .arg(values.last());
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 60;
    auto made = makeBenchRoom("bench/network/run_playback");
    if (const int *exitCode = std::get_if<int>(&made))
        return *exitCode;
    BenchRoom &bench = std::get<BenchRoom>(made);
    const QString &room = bench.room;
    const QString &pin = bench.pin;

    const qint64 skew = qEnvironmentVariableIsSet("WP_BENCH_CLOCK_SKEW_MS")
                            ? qEnvironmentVariableIntValue("WP_BENCH_CLOCK_SKEW_MS")
                            : 1500;
    Member owner(true);
    Member follower(false, skew);
    // The owner leads as the media server attests it: with the party's owner secret.
    owner.client->setParameters({{kPartyOwnerSecretParameter, bench.rooms->ownerSecret(room)}});
    owner.join(room, pin, kOwnerName);
    if (!waitFor([&] { return owner.joined; }, 30'000))
        return 3;
    owner.player = {kProgramme, 0, true, 1.0, now()};
    owner.report();
    follower.join(room, pin, QStringLiteral("Follower"));
    if (!waitFor([&] { return follower.joined && follower.requests > 0; }, 30'000))
        return 4;
    // Settled: the clock estimate has its first round trips.
    waitFor([] { return false; }, 3000);

    const QStringList parts = qEnvironmentVariable("WP_BENCH_CONDITION").split(QLatin1Char(':'));
    const Condition condition{parts.value(0), parts.value(1).toDouble()};
    wp::test::NetworkCondition network;
    if (condition.kind == QLatin1String("loss"))
        network.dropUdp(int(condition.value));

    // The follower's first request after each of the owner's actions is that action's measure. A request
    // for the owner's state before its latest action, made while that action is still on its way to the
    // requester, answers the earlier action: it is counted apart, and the next request is the measure.
    QList<qint64> afterAction;
    QList<qint64> lateJoiners;
    int joinFailures = 0;
    bool awaiting = false;
    PlayerState ownerBefore = owner.player;
    qint64 ownerActedAt = now();
    int forEarlier = 0;
    qint64 latestActionAge = 0;
    const auto errorOf = [&](const PlayerRequest &r) -> std::optional<qint64> {
        constexpr qint64 kClose = 50;
        const qint64 error = std::abs(r.positionMs - positionAt(owner.player, r.atMs - skew));
        if (error > kClose && std::abs(r.positionMs - positionAt(ownerBefore, r.atMs - skew)) <= kClose) {
            ++forEarlier;
            latestActionAge = std::max(latestActionAge, now() - ownerActedAt);
            return std::nullopt;
        }
        return error;
    };
    follower.onRequest = [&](const PlayerRequest &r) {
        if (!awaiting)
            return;
        if (const std::optional<qint64> error = errorOf(r)) {
            awaiting = false;
            afterAction << *error;
        }
    };
    auto *random = QRandomGenerator::global();
    QElapsedTimer window;
    window.start();
    qint64 nextAction = 0, nextJoiner = 4000;
    std::unique_ptr<Member> joiner;
    while (window.elapsed() < seconds * 1000) {
        if (window.elapsed() >= nextAction) {
            const qint64 position = positionAt(owner.player, now());
            ownerBefore = owner.player;
            switch (random->bounded(3)) {
            case 0: owner.player = {kProgramme, position, !owner.player.isPlaying, 1.0, now()}; break; // play or pause
            case 1: owner.player = {kProgramme, position + random->bounded(5000, 60000), owner.player.isPlaying, 1.0, now()}; break;
            default: owner.player = {kProgramme, std::max<qint64>(0, position - random->bounded(5000, 30000)), owner.player.isPlaying, 1.0, now()}; break;
            }
            awaiting = true;
            ownerActedAt = now();
            owner.report();
            nextAction += 1500 + random->bounded(1000);
        }
        if (window.elapsed() >= nextJoiner && !joiner) {
            joiner = std::make_unique<Member>(false, skew);
            joiner->onRequest = [&, measured = false](const PlayerRequest &r) mutable {
                if (measured)
                    return;
                if (const std::optional<qint64> error = errorOf(r)) {
                    measured = true;
                    lateJoiners << *error;
                }
            };
            joiner->join(room, pin, QStringLiteral("Late %1").arg(lateJoiners.size()));
        }
        if (joiner && joiner->failed) {
            ++joinFailures;
            QTimer::singleShot(1000, [j = joiner.release()] { delete j; });
            nextJoiner = window.elapsed() + 1000;
        }
        if (joiner && joiner->requests > 0 && window.elapsed() >= nextJoiner + 2000) {
            joiner->client->leaveMeeting(CVUserLeftReason::leaveMeeting);
            QTimer::singleShot(1000, [j = joiner.release()] { delete j; });
            nextJoiner = window.elapsed() + 3000;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    network.clear();

    std::printf("%d s, clock skew %lld ms, condition %s\n", seconds, qlonglong(skew),
                condition.kind.isEmpty() ? "clean" : qPrintable(qEnvironmentVariable("WP_BENCH_CONDITION")));
    std::printf("follower's first request after an action: %s\n", qPrintable(percentiles(afterAction)));
    std::printf("late joiner's first request: %s; joins that failed: %d\n", qPrintable(percentiles(lateJoiners)),
                joinFailures);
    std::printf("requests for the owner's state before its latest action, made while that action was on its way: %d"
                " (the action at most %lld ms old)\n",
                forEarlier, qlonglong(latestActionAge));
    std::printf("requests caused by the module's own requests: %d (follower's confirmations sent on %d, owner's host asked %d)\n",
                follower.actionsSent + owner.requests, follower.actionsSent, owner.requests);
    std::printf("follower's requests in all: %d; clock offset estimated %lld ms\n", follower.requests,
                qlonglong(follower.sync->clockOffsetMs()));
    std::fflush(stdout);
    return 0;
}
