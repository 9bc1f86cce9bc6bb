// The party's sound through a real media server (bench/audio/run): two or three participants, each in a
// simulated room whose speakers its microphone hears again. For one condition of the network it prints
// the echo Ana hears of her own speech, how much of Bea's speech is kept while both speak, how much of
// Bea's programme reaches Ana, the time anyone is shown talking while silent, the mouth-to-ear delay of
// clicks, and the CPU of the microphones' pipelines, where the canceller runs.
//
//   bench/audio/run [condition [participants]]     (every condition for 2 and 3 participants, one table)
//   run_in_namespace.sh bench_audio <clean|rtt20|loss5|off> [participants]
//
// "rtt20" runs behind a delaying wire (the caller sets WP_NETWORK_DELAY_MS=10), "loss5" drops 5 % of UDP
// while measuring, "off" runs every participant without its echo canceller.

#include "meeting/janus/janus_meeting_client.h"
#include "meeting/programme_sound.h"
#include "media/programme_soundtrack.h"
#include "bench_room.h"
#include "event_wait.h"
#include "network_condition.h"
#include "simulated_room.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace wp;
using wp::bench::waitFor;
using wp::test::SimulatedRoom;

namespace {

constexpr int kWaitMs = 20'000;
// The whole run, whatever happens: a run takes about 100 s.
constexpr int kDeadlineMs = 170'000;
// Speech stands far above the rooms' noise, as a person's does.
constexpr double kSpeechDbfs = -20.0;
// About 13 s for Ana, 8 s for Bea, in different voices so that double talk is two people.
const QString kAnaText = QStringLiteral(
    "We are watching the match together tonight. Did you see that goal? It was the best move of the whole "
    "season. The keeper never saw it coming, and the whole stadium stood up at once. I still cannot believe "
    "they won it in the very last minute.");
const QString kBeaText = QStringLiteral(
    "I think the referee got that one wrong, honestly. Look at the replay, he was clearly offside before the "
    "pass, and everybody in the ground could see it.");
constexpr int kClicks = 10;
constexpr std::chrono::milliseconds kClickSpacing{700};
constexpr int kProgrammeLearnMs = 4000;
constexpr int kProgrammeMs = 20'000;

qint64 now()
{
    return SimulatedRoom::steadyNs();
}

/// An indicator's changes on the steady clock: `who` is the loudest shown (empty: nobody), or "1" while
/// the local user counts as speaking.
struct Change {
    qint64 atNs = 0;
    QString who;
};

/// Seconds within [fromNs, toNs) during which `shown` held for the indicator's state.
double secondsWhere(const QList<Change> &changes, qint64 fromNs, qint64 toNs, const std::function<bool(const QString &)> &shown)
{
    QString state;
    qint64 since = fromNs;
    double ns = 0;
    for (const Change &change : changes) {
        if (change.atNs >= toNs)
            break;
        if (change.atNs > since) {
            if (shown(state))
                ns += double(change.atNs - since);
            since = change.atNs;
        }
        state = change.who;
    }
    if (shown(state))
        ns += double(toNs - since);
    return ns / 1e9;
}

// A participant in a room of its own, reaching the party's room on the media server by its name and key.
struct Person : QObject {
    Person(const QString &name, bool echoCancellation) : name(name), room(name)
    {
        JanusMeetingClient::Backends backends;
        backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
            QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
        };
        backends.sound = [this](const PartySound::Options &options) { return room.makeSound(options); };
        client = std::make_unique<JanusMeetingClient>(backends);
        client->setParameters({{JanusMeetingClient::kEchoCancellationParameter, echoCancellation}});
        connect(client.get(), &CVClient::didLocalUserJoinedMeeting, this, [this] { joined = true; });
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, [this] { ++remotes; });
        connect(client.get(), &CVClient::didLoudestSpeakerUpdated, this, [this](const CVMeeting &, const CVMeetingUserRef &user) {
            loudest.append({now(), user ? user->displayName() : QString()});
        });
        connect(client.get(), &CVClient::didLocalSpeakerVolumeChanges, this, [this](const CVMeeting &, int, bool talking) {
            // A level arrives every 100 ms: only its changes are kept.
            if (talking != speaking) {
                speaking = talking;
                speakingChanges.append({now(), talking ? QStringLiteral("1") : QString()});
            }
        });
    }

    void join(const QString &party, const QString &pin)
    {
        CVJoinMeetingConfig config;
        config.isInitialVideoOn = false;
        client->joinMeeting({party, pin, name}, config, nullptr);
    }

    /// Seconds this participant's screen showed anyone talking (the loudest, or itself speaking).
    double secondsShownTalking(qint64 fromNs, qint64 toNs) const
    {
        const auto someone = [](const QString &who) { return !who.isEmpty(); };
        return secondsWhere(loudest, fromNs, toNs, someone) + secondsWhere(speakingChanges, fromNs, toNs, someone);
    }

    QString name;
    SimulatedRoom room;
    std::unique_ptr<JanusMeetingClient> client;
    bool joined = false;
    int remotes = 0;
    bool speaking = false;
    QList<Change> loudest;
    QList<Change> speakingChanges;
};

double energy(double rms)
{
    return rms * rms;
}

double decibelsOfEnergy(double value)
{
    return value <= 1e-12 ? -120.0 : 10.0 * std::log10(value);
}

// The level of the room while nobody spoke: an energy per piece.
double floorOf(const QList<SimulatedRoom::Piece> &heard, qint64 fromNs, qint64 toNs)
{
    double sum = 0;
    int count = 0;
    for (const SimulatedRoom::Piece &piece : heard)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs) {
            sum += energy(piece.heard);
            ++count;
        }
    return count ? sum / count : 0;
}

// What the speakers played beyond the room's floor: only what was sent to them counts.
double energyAbove(const QList<SimulatedRoom::Piece> &heard, qint64 fromNs, qint64 toNs, double floor)
{
    double sum = 0;
    for (const SimulatedRoom::Piece &piece : heard)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs)
            sum += energy(piece.heard) - floor;
    return std::max(sum, 0.0);
}

double energySaid(const QList<SimulatedRoom::Piece> &pieces, qint64 fromNs, qint64 toNs)
{
    double sum = 0;
    for (const SimulatedRoom::Piece &piece : pieces)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs)
            sum += energy(piece.said);
    return sum;
}

int loudestPeak(const QList<SimulatedRoom::Piece> &pieces, qint64 fromNs, qint64 toNs)
{
    int peak = 0;
    for (const SimulatedRoom::Piece &piece : pieces)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs)
            peak = std::max(peak, piece.peak);
    return peak;
}

// CPU seconds of the microphones' pipelines. Each room's microphone is a source with a streaming thread of
// its own that runs everything up to the cleaned sound, the canceller included (it takes the speakers'
// reference from its probe there too); GStreamer names the thread after the source's pad, cut to 15
// characters. Measured per thread rather than for the process, so that a condition's network and
// codecs do not blur the canceller's share.
double microphoneCpuSeconds(int &threads)
{
    threads = 0;
    double ticks = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/stat")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = file.readAll();
        // The name may hold spaces: the fields are counted from its closing bracket.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open || !line.mid(open + 1, close - open - 1).startsWith("wp-room-microph"))
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        ticks += fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
        ++threads;
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Said into the room, then the event loop runs until it is said and `tailMs` more for its echo to return.
bool sayAndWait(const QList<std::pair<Person *, QList<qint16>>> &speeches, int tailMs)
{
    for (const auto &[person, samples] : speeches)
        person->room.say(samples);
    const bool said = waitFor(
        [&] {
            for (const auto &speech : speeches)
                if (speech.first->room.isSaying())
                    return false;
            return true;
        },
        kWaitMs + 10'000);
    waitFor([] { return false; }, tailMs);
    return said;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return NAN;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString condition = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("clean");
    const int participants = argc > 2 ? std::clamp(QByteArray(argv[2]).toInt(), 2, 3) : 2;
    if (!QStringList{QStringLiteral("clean"), QStringLiteral("rtt20"), QStringLiteral("loss5"), QStringLiteral("off")}.contains(condition)) {
        std::fprintf(stderr, "conditions: clean, rtt20, loss5, off\n");
        return 2;
    }
    if (condition == QLatin1String("rtt20") && qEnvironmentVariableIntValue("WP_NETWORK_DELAY_MS") != 10) {
        std::fprintf(stderr, "rtt20 runs behind the delaying wire: WP_NETWORK_DELAY_MS=10 (bench/audio/run sets it)\n");
        return 2;
    }
    QTimer::singleShot(kDeadlineMs, [] {
        std::fprintf(stderr, "bench_audio: not done within %d s\n", kDeadlineMs / 1000);
        std::fflush(stderr);
        std::_Exit(5);
    });

    const QList<qint16> anaSpeech = wp::test::synthesisedSpeech(kAnaText, kSpeechDbfs, QStringLiteral("en+m3"));
    const QList<qint16> beaSpeech = wp::test::synthesisedSpeech(kBeaText, kSpeechDbfs, QStringLiteral("en+f3"));
    if (anaSpeech.isEmpty() || beaSpeech.isEmpty()) {
        std::fprintf(stderr, "the speech synthesiser (espeak-ng) is needed\n");
        return 2;
    }
    auto made = makeBenchRoom("bench/audio/run");
    if (const int *exitCode = std::get_if<int>(&made))
        return *exitCode;
    BenchRoom &bench = std::get<BenchRoom>(made);

    const bool cancelling = condition != QLatin1String("off");
    Person ana(QStringLiteral("Ana"), cancelling);
    Person bea(QStringLiteral("Bea"), cancelling);
    std::unique_ptr<Person> cleo;
    if (participants == 3)
        cleo = std::make_unique<Person>(QStringLiteral("Cleo"), cancelling);
    QList<Person *> people{&ana, &bea};
    if (cleo)
        people.append(cleo.get());
    // The host hands its programme to the party from the start; nothing plays until it writes.
    ProgrammeSound programme;
    bea.client->setProgrammeSound(&programme);
    for (Person *person : people)
        person->join(bench.room, bench.pin);
    const bool together = waitFor(
        [&] {
            for (Person *person : people)
                if (!person->joined || person->remotes < people.size() - 1)
                    return false;
            return true;
        },
        30'000);
    if (!together || !waitFor([&] { return programme.isTaken(); }, kWaitMs)) {
        std::fprintf(stderr, "the party did not come together\n");
        return 3;
    }
    waitFor([] { return false; }, 2000); // the connections settle

    wp::test::NetworkCondition network;
    if (condition == QLatin1String("loss5") && !network.dropUdp(5)) {
        std::fprintf(stderr, "the loss could not be set up (nft)\n");
        return 4;
    }

    // The floor: everyone silent.
    waitFor([] { return false; }, 1000);
    const qint64 quietFrom = now();
    waitFor([] { return false; }, 2000);
    const qint64 quietTo = now();
    const double anaFloor = floorOf(ana.room.pieces(), quietFrom, quietTo);
    const double beaFloor = floorOf(bea.room.pieces(), quietFrom, quietTo);
    const int beaFloorPeak = loudestPeak(bea.room.pieces(), quietFrom, quietTo);

    // 1. Ana alone, once for the cancellers to learn the rooms, then measured.
    bool said = sayAndWait({{&ana, anaSpeech}}, 1000);
    int threads = 0;
    const double micCpuFrom = microphoneCpuSeconds(threads);
    const double processCpuFrom = processCpuSeconds();
    const qint64 cpuFrom = now();
    const qint64 singleFrom = now();
    said = sayAndWait({{&ana, anaSpeech}}, 1000) && said;
    const qint64 singleTo = now();
    const double anaSaid = energySaid(ana.room.pieces(), singleFrom, singleTo);
    const double anaEcho = energyAbove(ana.room.pieces(), singleFrom, singleTo, anaFloor);
    const double echoDb = decibelsOfEnergy(anaEcho) - decibelsOfEnergy(anaSaid);
    // Nobody but Ana speaks: Ana sees nobody else loudest, the others never see themselves speaking.
    double shownDuringSpeech = secondsWhere(ana.loudest, singleFrom, singleTo,
                                            [](const QString &who) { return !who.isEmpty() && who != QLatin1String("Ana"); });
    for (Person *person : people)
        if (person != &ana)
            shownDuringSpeech += secondsWhere(person->speakingChanges, singleFrom, singleTo,
                                              [](const QString &who) { return !who.isEmpty(); });

    // 2. Bea alone, then Ana and Bea at once. What Ana hears of her own echo meanwhile is taken out as
    // measured alone: energies of unrelated sounds add.
    const qint64 beaFrom = now();
    said = sayAndWait({{&bea, beaSpeech}}, 1000) && said;
    const double beaAlone = energyAbove(ana.room.pieces(), beaFrom, now(), anaFloor);
    const qint64 bothFrom = now();
    said = sayAndWait({{&ana, anaSpeech}, {&bea, beaSpeech}}, 1000) && said;
    const double beaInDoubleTalk = std::max(0.0, energyAbove(ana.room.pieces(), bothFrom, now(), anaFloor) - anaEcho);
    const double doubleTalkDb = decibelsOfEnergy(beaInDoubleTalk) - decibelsOfEnergy(beaAlone);
    int threadsAfter = 0;
    const double cpuSeconds = double(now() - cpuFrom) / 1e9;
    const double micCpu = (microphoneCpuSeconds(threadsAfter) - micCpuFrom) / cpuSeconds / participants * 100;
    const double processCpu = (processCpuSeconds() - processCpuFrom) / cpuSeconds / participants * 100;

    // 3 and 4. Bea's host plays its programme through the party, as a player does: what plays by now, in
    // pieces of 20 ms. Everyone is silent.
    qint64 frame = 0;
    bool written = true;
    QElapsedTimer playing;
    playing.start();
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
        const qint64 due = playing.nsecsElapsed() * ProgrammeSoundtrack::kSampleRate / 1'000'000'000;
        if (due > frame) {
            written = programme.write(ProgrammeSoundtrack::render(frame, int(due - frame), 1.0),
                                      ProgrammeSoundtrack::kSampleRate, ProgrammeSoundtrack::kChannels)
                      && written;
            frame = due;
        }
    });
    player.start(20);
    waitFor([] { return false; }, kProgrammeLearnMs);
    const qint64 programmeFrom = now();
    waitFor([] { return false; }, kProgrammeMs);
    const qint64 programmeTo = now();
    player.stop();
    const double programmeInRoom = energyAbove(bea.room.pieces(), programmeFrom, programmeTo, beaFloor);
    const double programmeDb = decibelsOfEnergy(energyAbove(ana.room.pieces(), programmeFrom, programmeTo, anaFloor))
                               - decibelsOfEnergy(programmeInRoom);
    double shownDuringProgramme = 0;
    for (Person *person : people)
        shownDuringProgramme += person->secondsShownTalking(programmeFrom, programmeTo);
    waitFor([] { return false; }, 1500); // the programme's tail leaves the mix

    // 5. Clicks said in Ana's room, found in Bea's speakers: the first piece after each whose peak stands
    // well above the floor's.
    QList<qint16> clicks;
    for (int i = 0; i < kClicks; ++i)
        clicks += wp::test::click(kClickSpacing);
    const qint64 clicksFrom = now();
    said = sayAndWait({{&ana, clicks}}, 1000) && said;
    const qint64 clicksTo = now();
    const int threshold = std::max(2000, 4 * beaFloorPeak);
    QList<qint64> clickTimes;
    for (const SimulatedRoom::Piece &piece : ana.room.pieces())
        if (piece.steadyNs >= clicksFrom && piece.steadyNs < clicksTo && piece.said > 0.05
            && (clickTimes.isEmpty() || piece.steadyNs - clickTimes.last() > 300'000'000))
            clickTimes.append(piece.steadyNs);
    QList<double> delays;
    const QList<SimulatedRoom::Piece> beaHeard = bea.room.pieces();
    for (const qint64 clickNs : std::as_const(clickTimes))
        for (const SimulatedRoom::Piece &piece : beaHeard)
            if (piece.steadyNs > clickNs && piece.steadyNs < clickNs + 600'000'000 && piece.peak > threshold) {
                delays.append(double(piece.steadyNs - clickNs) / 1e6);
                break;
            }
    network.clear();

    const double delayMedian = median(delays);
    const double delayMax = delays.isEmpty() ? NAN : *std::max_element(delays.begin(), delays.end());
    const QString delayText = qEnvironmentVariable("WP_NETWORK_DELAY_MS", QStringLiteral("0"));
    std::printf("condition %s, %d participants (canceller %s, one-way wire delay %s ms)\n", qPrintable(condition),
                participants, cancelling ? "on" : "off", qPrintable(delayText));
    std::printf("  echo Ana hears of her speech, single talk:  %7.1f dB      (goal <= -35 dB; ERLE >= 25 dB against 'off')\n", echoDb);
    std::printf("  Bea's speech kept in double talk:           %7.1f dB      (goal >= -6 dB)\n", doubleTalkDb);
    std::printf("  Bea's programme at Ana:                     %7.1f dB      (goal <= -35 dB)\n", programmeDb);
    std::printf("  shown talking while silent, 13 s of Ana's speech: %5.2f s (goal 0 s)\n", shownDuringSpeech);
    std::printf("  shown talking while silent, 20 s of programme:    %5.2f s (goal <= 1 s)\n", shownDuringProgramme);
    std::printf("  mouth-to-ear, Ana to Bea: median %.0f ms, max %.0f ms, %lld of %lld clicks found (goal <= 150 ms at 20 ms round trip)\n",
                delayMedian, delayMax, qlonglong(delays.size()), qlonglong(clickTimes.size()));
    std::printf("  microphone pipeline CPU: %.2f %% of a core per participant (%d threads), process %.2f %% per participant\n",
                micCpu, threadsAfter, processCpu);
    if (!said || !written)
        std::printf("  warning: %s\n", !said ? "a speech was not fully said in time" : "the programme was refused");
    if (threadsAfter != participants)
        std::printf("  warning: %d microphone threads found for %d participants\n", threadsAfter, participants);
    // One line for bench/audio/run's table.
    std::printf("row %s %d %.1f %.1f %.1f %.2f %.2f %.0f %.0f %.2f %.2f %d\n", qPrintable(condition), participants, echoDb,
                doubleTalkDb, programmeDb, shownDuringSpeech, shownDuringProgramme, delayMedian, delayMax, micCpu,
                processCpu, threadsAfter);
    std::fflush(stdout);

    bea.client->setProgrammeSound(nullptr);
    for (Person *person : people)
        person->client->leaveMeeting(CVUserLeftReason::leaveMeeting);
    waitFor([] { return false; }, 500);
    return 0;
}
