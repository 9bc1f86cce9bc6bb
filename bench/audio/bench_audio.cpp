// The party's sound through a real media server (bench/audio/run): two or three participants, each in a
// simulated room whose speakers its microphone hears again. For one condition of the network it prints
// the echo Ana hears of her own speech, how much of Bea's speech is kept while both speak, the mouth-to-ear
// delay of clicks, how much of Bea's programme reaches Ana, the time anyone is shown talking while silent,
// the CPU of the microphones' pipelines, where the canceller runs, and lip sync: Bea's camera flashes as
// each of her clicks enters her microphone, and at Ana the flash's arrival at Bea's tile is set against
// the click's playing in Ana's speakers.
//
//   bench/audio/run [condition [participants]]     (every condition for 2 and 3 participants, one table)
//   run_in_namespace.sh bench_audio <clean|rtt20|loss5|off> [participants]
//
// "rtt20" runs behind a delaying wire (the caller sets WP_NETWORK_DELAY_MS=10), "loss5" drops 5 % of UDP
// while measuring, "off" runs every participant without its echo canceller. WP_BENCH_VERBOSE=1 prints
// the pieces each room's speakers played after every step.
//
// The programme comes last, and the run then checks that the speakers play on once it has stopped (an
// output that waited for every input would stop with it, and the rooms' microphones, paced by their
// speakers, with it); the party is then left under a short deadline of its own.

#include "meeting/janus/janus_meeting_client.h"
#include "meeting/synthetic_camera.h"
#include "meeting/video_frame_source.h"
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
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace wp;
using wp::test::waitFor;
using wp::test::SimulatedRoom;
using wp::test::decibelsOfEnergy;
using wp::test::energy;
using wp::test::energyAbove;
using wp::test::energySaid;
using wp::test::floorOf;

namespace {

constexpr int kWaitMs = 20'000;
// The whole run, whatever happens (a run takes about 100 s); and the leaving, once measured.
constexpr int kDeadlineMs = 170'000;
constexpr int kLeaveDeadlineMs = 4000;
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
// Lip sync: Bea's clicks, each with a flash of her picture this long (three of the camera's frames, so
// that the encoder's frame rate cannot drop it).
constexpr int kLipClicks = 10;
// Not a multiple of the camera's 50 ms or the sent pictures' 67 ms, so that the clicks fall at every
// point between two pictures rather than at one.
constexpr std::chrono::milliseconds kLipClickSpacing{730};
constexpr std::chrono::milliseconds kFlashLength{150};
// The goal: the sound at most this far behind the picture, or ahead of it.
constexpr double kSoundBehindGoalMs = 125;
constexpr double kSoundAheadGoalMs = 45;
constexpr int kProgrammeMs = 20'000;

qint64 now()
{
    return SimulatedRoom::steadyNs();
}

std::atomic<qint64> g_deadlineNs{0};
std::atomic<bool> g_measured{false};
std::atomic<int> g_exitCode{0};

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

/// A camera for the lip-sync step: a flat picture in the person's colour at the synthetic camera's size
/// and rate, white while it flashes. A flash is handed to the publisher at once, from whichever thread
/// asks for it (the speakers' thread that puts the click into the microphone).
class FlashingCamera : public QObject
{
public:
    explicit FlashingCamera(const QString &name)
        : m_plain(SyntheticCamera::kFrameSize, QImage::Format_ARGB32_Premultiplied),
          m_white(SyntheticCamera::kFrameSize, QImage::Format_ARGB32_Premultiplied)
    {
        m_plain.fill(QColor::fromHsv(SyntheticCamera::colorFor(name).hsvHue(), 190, 90));
        m_white.fill(Qt::white);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            std::lock_guard lock(m_mutex);
            m_source.swapFrame(now() < m_flashUntilNs ? m_white : m_plain);
        });
        m_timer.start(1000 / SyntheticCamera::kFramesPerSecond);
    }

    VideoFrameSource *source() { return &m_source; }

    /// Any thread: white from now until `untilNs`.
    void flash(qint64 untilNs)
    {
        std::lock_guard lock(m_mutex);
        m_flashUntilNs = untilNs;
        m_source.swapFrame(m_white);
    }

    /// Whether `frame` (as received: any format, scaled) is a flash: its centre and corners near white.
    static bool isFlash(const QImage &frame)
    {
        if (frame.isNull())
            return false;
        const int w = frame.width(), h = frame.height();
        for (const QPoint at : {QPoint(w / 2, h / 2), QPoint(w / 8, h / 8), QPoint(w * 7 / 8, h * 7 / 8)}) {
            const QColor colour = frame.pixelColor(at);
            if (colour.red() < 200 || colour.green() < 200 || colour.blue() < 200)
                return false;
        }
        return true;
    }

private:
    VideoFrameSource m_source;
    QImage m_plain;
    QImage m_white;
    std::mutex m_mutex;
    qint64 m_flashUntilNs = 0;
    QTimer m_timer;
};

/// When the flashes began to show in one stream of pictures (a tile, or the sender's own preview).
struct FlashWatch : QObject {
    void watch(VideoFrameSource *watched)
    {
        source = watched;
        connect(watched, &VideoFrameSource::frameChanged, this, [this, watched] {
            const QImage frame = watched->frame();
            if (frame.isNull() || frame.cacheKey() == lastKey)
                return;
            lastKey = frame.cacheKey();
            ++frames;
            const bool flash = FlashingCamera::isFlash(frame);
            if (flash && !flashing)
                flashes.append(now());
            flashing = flash;
        });
    }

    QPointer<VideoFrameSource> source;
    qint64 lastKey = 0;
    int frames = 0;
    bool flashing = false;
    QList<qint64> flashes;
};

// A participant in a room of its own, reaching the party's room on the media server by its name and key.
struct Person : QObject {
    Person(const QString &name, bool echoCancellation) : name(name), room(name), camera(name)
    {
        JanusMeetingClient::Backends backends;
        // The publisher sends this participant's flashing camera, once its camera is turned on.
        backends.peer = [this](WebRtcPeer::Kind kind, WebRtcPeer::Options options, QObject *owner) {
            if (kind == WebRtcPeer::Kind::publisher)
                options.pictures = camera.source();
            auto *peer = new WebRtcPeer(kind, std::move(options), owner);
            if (kind == WebRtcPeer::Kind::publisher)
                publisher = peer;
            return peer;
        };
        backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
            QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
        };
        backends.sound = [this](const PartySound::Options &options) { return room.makeSound(options); };
        client = std::make_unique<JanusMeetingClient>(backends);
        client->setParameters({{JanusMeetingClient::kEchoCancellationParameter, echoCancellation}});
        connect(client.get(), &CVClient::didLocalUserJoinedMeeting, this, [this] { joined = true; });
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, [this](const CVMeeting &, const CVMeetingUserRef &user) {
            ++remotes;
            if (user)
                remoteUsers.insert(user->displayName(), user);
        });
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

    /// The tile of `who` on this participant's screen: its pictures, or null.
    VideoFrameSource *tileOf(const QString &who) const
    {
        const CVMeetingUserRef user = remoteUsers.value(who);
        return user ? qobject_cast<VideoFrameSource *>(user->streamView()) : nullptr;
    }

    QString name;
    SimulatedRoom room;
    FlashingCamera camera;
    QPointer<WebRtcPeer> publisher;
    QHash<QString, CVMeetingUserRef> remoteUsers;
    std::unique_ptr<JanusMeetingClient> client;
    bool joined = false;
    int remotes = 0;
    bool speaking = false;
    QList<Change> loudest;
    QList<Change> speakingChanges;
};

/// `heard` (energy above the floor over `pieces` pieces) relative to `reference` in dB, as text; a sound
/// lost in the floor reads "<" the floor's own level over those pieces.
QString relativeText(double heard, double floor, qsizetype pieces, double reference, double *value)
{
    if (heard > 0) {
        *value = decibelsOfEnergy(heard) - decibelsOfEnergy(reference);
        return QString::number(*value, 'f', 1);
    }
    *value = decibelsOfEnergy(floor * double(pieces)) - decibelsOfEnergy(reference);
    return QStringLiteral("<") + QString::number(*value, 'f', 1);
}

qsizetype piecesIn(const QList<SimulatedRoom::Piece> &pieces, qint64 fromNs, qint64 toNs)
{
    return std::count_if(pieces.begin(), pieces.end(),
                         [&](const SimulatedRoom::Piece &piece) { return piece.steadyNs >= fromNs && piece.steadyNs < toNs; });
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

// The rooms whose speakers have played nothing for a second: their microphones, paced by the speakers,
// have stopped too.
QStringList silentRooms(const QList<Person *> &people)
{
    QStringList silent;
    for (const Person *person : people) {
        const QList<SimulatedRoom::Piece> pieces = person->room.pieces();
        if (pieces.isEmpty() || now() - pieces.last().steadyNs > 1'000'000'000)
            silent.append(person->name);
    }
    return silent;
}

// Runs the event loop for `ms`, or until `done`; false as soon as a room falls silent.
bool keepPlaying(const QList<Person *> &people, int ms, const std::function<bool()> &done = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 checkedAt = 0;
    while (clock.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (clock.elapsed() - checkedAt >= 500) {
            checkedAt = clock.elapsed();
            if (!silentRooms(people).isEmpty())
                return false;
        }
    }
    return true;
}

// Said into the rooms; the event loop runs until it is said and `tailMs` more for its echo to return.
bool sayAndWait(const QList<Person *> &people, const QList<std::pair<Person *, QList<qint16>>> &speeches, int tailMs)
{
    for (const auto &[person, samples] : speeches)
        person->room.say(samples);
    const auto saidAll = [&] {
        for (const auto &speech : speeches)
            if (speech.first->room.isSaying())
                return false;
        return true;
    };
    return keepPlaying(people, kWaitMs + 10'000, saidAll) && saidAll() && keepPlaying(people, tailMs);
}

/// The figures of a run for bench/audio/run's table, "-" until measured.
struct Row {
    QString echo = QStringLiteral("-");      ///< dB, "<x" when lost in the floor
    QString echoValue = QStringLiteral("-"); ///< the same as a number, for ERLE against the "off" run
    QString erleRoom = QStringLiteral("-");
    QString doubleTalk = QStringLiteral("-");
    QString delayMedian = QStringLiteral("-");
    QString delayMax = QStringLiteral("-");
    QString programme = QStringLiteral("-");
    QString shownSpeech = QStringLiteral("-");
    QString shownProgramme = QStringLiteral("-");
    QString micCpu = QStringLiteral("-");
    QString processCpu = QStringLiteral("-");
    QString lipMedian = QStringLiteral("-"); ///< ms, the sound ahead of the picture > 0
    QString lipMin = QStringLiteral("-");
    QString lipMax = QStringLiteral("-");

    void print(const QString &condition, int participants) const
    {
        std::printf("row %s %d %s %s %s %s %s %s %s %s %s %s %s %s %s %s\n", qPrintable(condition), participants,
                    qPrintable(echo), qPrintable(echoValue), qPrintable(erleRoom), qPrintable(doubleTalk),
                    qPrintable(delayMedian), qPrintable(delayMax), qPrintable(programme), qPrintable(shownSpeech),
                    qPrintable(shownProgramme), qPrintable(micCpu), qPrintable(processCpu), qPrintable(lipMedian),
                    qPrintable(lipMin), qPrintable(lipMax));
        std::fflush(stdout);
    }
};

QString fixed(double value, int decimals = 1)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("-");
}

// With WP_BENCH_VERBOSE=1: how many pieces each room's speakers have played by the end of `phase`.
void progress(const char *phase, const QList<Person *> &people)
{
    if (!qEnvironmentVariableIsSet("WP_BENCH_VERBOSE"))
        return;
    std::fprintf(stderr, "%8.1f s %-14s", double(now()) / 1e9, phase);
    for (const Person *person : people)
        std::fprintf(stderr, " %s %lld", qPrintable(person->name), qlonglong(person->room.pieces().size()));
    std::fprintf(stderr, "\n");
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
    // Not a timer: a pipeline that hangs the main thread would hold it back.
    g_deadlineNs = now() + qint64(kDeadlineMs) * 1'000'000;
    std::thread([] {
        while (now() < g_deadlineNs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (g_measured)
            std::printf("  (the party's sound did not stop within %d s of leaving: ended here)\n", kLeaveDeadlineMs / 1000);
        else
            std::printf("  (not done within %d s: ended here)\n", kDeadlineMs / 1000);
        std::fflush(stdout);
        std::_Exit(g_measured ? g_exitCode.load() : 5);
    }).detach();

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
    QList<Person *> others = people.mid(1);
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

    std::printf("condition %s, %d participants (canceller %s, one-way wire delay %s ms)\n", qPrintable(condition),
                participants, cancelling ? "on" : "off", qPrintable(qEnvironmentVariable("WP_NETWORK_DELAY_MS", QStringLiteral("0"))));
    std::fflush(stdout);
    Row row;
    wp::test::NetworkCondition network;
    // What could not be measured says why; the figures so far stand.
    const auto stop = [&](const char *step) {
        const QStringList silent = silentRooms(people);
        if (!silent.isEmpty())
            std::printf("  stopped %s: the party's output stopped (%s: the speakers played nothing for a second)\n",
                        step, qPrintable(silent.join(QStringLiteral(", "))));
        else
            std::printf("  stopped %s: not said within %d s\n", step, (kWaitMs + 10'000) / 1000);
        row.print(condition, participants);
        network.clear();
        g_exitCode = 7;
        g_measured = true;
        g_deadlineNs = now() + qint64(kLeaveDeadlineMs) * 1'000'000;
        return 7;
    };
    if (!keepPlaying(people, 2000)) // the connections settle
        return stop("before measuring");
    if (condition == QLatin1String("loss5") && !network.dropUdp(5)) {
        std::fprintf(stderr, "the loss could not be set up (nft)\n");
        return 4;
    }

    // The floor: everyone silent.
    if (!keepPlaying(people, 1000))
        return stop("before the floor");
    const qint64 quietFrom = now();
    if (!keepPlaying(people, 2000))
        return stop("measuring the floor");
    const qint64 quietTo = now();
    QHash<const Person *, double> floors;
    for (const Person *person : people)
        floors[person] = floorOf(person->room.pieces(), quietFrom, quietTo);
    const double anaFloor = floors[&ana];
    const int beaFloorPeak = loudestPeak(bea.room.pieces(), quietFrom, quietTo);
    progress("floor", people);

    // 1. Ana alone, once for the cancellers to learn the rooms, then measured.
    if (!sayAndWait(people, {{&ana, anaSpeech}}, 1000))
        return stop("while the cancellers learned");
    progress("learning", people);
    int threads = 0;
    const double micCpuFrom = microphoneCpuSeconds(threads);
    const double processCpuFrom = processCpuSeconds();
    const qint64 singleFrom = now();
    if (!sayAndWait(people, {{&ana, anaSpeech}}, 1000))
        return stop("during Ana's single talk");
    const qint64 singleTo = now();
    progress("single talk", people);
    const QList<SimulatedRoom::Piece> anaSingle = ana.room.pieces();
    const double anaSaid = energySaid(anaSingle, singleFrom, singleTo);
    const double anaEcho = energyAbove(anaSingle, singleFrom, singleTo, anaFloor);
    double echoDb = 0;
    row.echo = relativeText(anaEcho, anaFloor, piecesIn(anaSingle, singleFrom, singleTo), anaSaid, &echoDb);
    row.echoValue = fixed(echoDb);
    // The echo that entered the others' microphones (what their speakers played, at the rooms' gain) against
    // what of it reached Ana: each canceller's own enhancement, whatever the loop around the party does.
    const double echoGain = SimulatedRoom::Settings{}.echoGain;
    double echoIn = 0;
    for (const Person *person : std::as_const(others))
        echoIn += echoGain * echoGain * energyAbove(person->room.pieces(), singleFrom, singleTo, floors[person]);
    const bool echoLost = anaEcho <= 0; // in the floor: the enhancement is at least what the floor allows
    const double residual = echoLost ? anaFloor * double(piecesIn(anaSingle, singleFrom, singleTo)) : anaEcho;
    row.erleRoom = (echoLost ? QStringLiteral(">") : QString()) + fixed(decibelsOfEnergy(echoIn) - decibelsOfEnergy(residual));
    // Nobody but Ana speaks: Ana sees nobody else loudest, the others never see themselves speaking.
    const double anaSawOthers = secondsWhere(ana.loudest, singleFrom, singleTo,
                                             [](const QString &who) { return !who.isEmpty() && who != QLatin1String("Ana"); });
    double othersSpeaking = 0;
    for (const Person *person : std::as_const(others))
        othersSpeaking += secondsWhere(person->speakingChanges, singleFrom, singleTo,
                                       [](const QString &who) { return !who.isEmpty(); });
    row.shownSpeech = fixed(anaSawOthers + othersSpeaking, 2);
    std::printf("  echo Ana hears of her speech, single talk: %7s dB   (goal <= -35 dB)\n", qPrintable(row.echo));
    std::printf("  ERLE, the echo in the others' microphones against what reaches Ana: %s dB (goal >= 25 dB; the\n"
                "    table also gives ERLE against the 'off' run)\n",
                qPrintable(row.erleRoom));
    if (echoDb > 0)
        std::printf("  (the echo is louder than the speech: it goes round the party again and again, and this run's\n"
                    "   double talk and mouth-to-ear figures measure that loop)\n");
    std::printf("  shown talking while silent, 13 s of Ana's speech: %.2f s (goal 0 s): Ana saw another loudest "
                "%.2f s, the others saw themselves speaking %.2f s\n",
                anaSawOthers + othersSpeaking, anaSawOthers, othersSpeaking);
    std::fflush(stdout);

    // 2. Bea alone, then Ana and Bea at once. What Ana hears of her own echo meanwhile is taken out as
    // measured alone: energies of unrelated sounds add.
    const qint64 beaFrom = now();
    if (!sayAndWait(people, {{&bea, beaSpeech}}, 1000))
        return stop("while Bea spoke alone");
    const double beaAlone = energyAbove(ana.room.pieces(), beaFrom, now(), anaFloor);
    progress("Bea alone", people);
    const qint64 bothFrom = now();
    if (!sayAndWait(people, {{&ana, anaSpeech}, {&bea, beaSpeech}}, 1000))
        return stop("during double talk");
    const double beaInDoubleTalk = std::max(0.0, energyAbove(ana.room.pieces(), bothFrom, now(), anaFloor) - anaEcho);
    const double doubleTalkDb = decibelsOfEnergy(beaInDoubleTalk) - decibelsOfEnergy(beaAlone);
    row.doubleTalk = fixed(doubleTalkDb);
    progress("double talk", people);
    // The canceller's CPU window: Ana's measured speech, Bea's alone and both at once.
    int threadsAfter = 0;
    const double cpuSeconds = double(now() - singleFrom) / 1e9;
    const double micCpu = (microphoneCpuSeconds(threadsAfter) - micCpuFrom) / cpuSeconds / participants * 100;
    const double processCpu = (processCpuSeconds() - processCpuFrom) / cpuSeconds / participants * 100;
    row.micCpu = fixed(micCpu, 2);
    row.processCpu = fixed(processCpu, 2);
    std::printf("  Bea's speech kept in double talk:          %7.1f dB   (goal >= -6 dB)\n", doubleTalkDb);
    std::printf("  microphone pipelines' CPU: %.2f %% of a core per participant (%d threads); the process %.2f %% per "
                "participant (the table gives the canceller's share against the 'off' run; goal <= 3 %%)\n",
                micCpu, threadsAfter, processCpu);
    if (threadsAfter != participants)
        std::printf("  warning: %d microphone threads found for %d participants\n", threadsAfter, participants);
    std::fflush(stdout);

    // 3. Clicks said in Ana's room, found in Bea's speakers: the first piece after each whose peak stands
    // well above the floor's.
    QList<qint16> clicks;
    for (int i = 0; i < kClicks; ++i)
        clicks += wp::test::click(kClickSpacing);
    const qint64 clicksFrom = now();
    if (!sayAndWait(people, {{&ana, clicks}}, 1000))
        return stop("during the clicks");
    const qint64 clicksTo = now();
    progress("clicks", people);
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
    const double delayMedian = median(delays);
    const double delayMax = delays.isEmpty() ? NAN : *std::max_element(delays.begin(), delays.end());
    row.delayMedian = fixed(delayMedian, 0);
    row.delayMax = fixed(delayMax, 0);
    std::printf("  mouth-to-ear, Ana to Bea: median %.0f ms, max %.0f ms, %lld of %lld clicks found (goal <= 150 ms at a "
                "20 ms round trip)\n",
                delayMedian, delayMax, qlonglong(delays.size()), qlonglong(clickTimes.size()));
    std::fflush(stdout);

    // 4 and 5. Bea's host plays its programme through the party, as a player does: what plays by now, in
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
    if (!keepPlaying(people, kProgrammeLearnMs))
        return stop("while the cancellers learned the programme");
    const qint64 programmeFrom = now();
    if (!keepPlaying(people, kProgrammeMs))
        return stop("during the programme");
    const qint64 programmeTo = now();
    player.stop();
    progress("programme", people);
    const QList<SimulatedRoom::Piece> anaProgramme = ana.room.pieces();
    const double programmeInRoom = energyAbove(bea.room.pieces(), programmeFrom, programmeTo, floors[&bea]);
    double programmeDb = 0;
    row.programme = relativeText(energyAbove(anaProgramme, programmeFrom, programmeTo, anaFloor), anaFloor,
                                 piecesIn(anaProgramme, programmeFrom, programmeTo), programmeInRoom, &programmeDb);
    double shownDuringProgramme = 0;
    for (const Person *person : people)
        shownDuringProgramme += person->secondsShownTalking(programmeFrom, programmeTo);
    row.shownProgramme = fixed(shownDuringProgramme, 2);
    std::printf("  Bea's programme at Ana:                    %7s dB   (goal <= -35 dB)%s\n", qPrintable(row.programme),
                written ? "" : "; the programme was refused");
    std::printf("  shown talking while silent, 20 s of programme:    %.2f s (goal <= 1 s), summed over every screen\n",
                shownDuringProgramme);
    // Whether the speakers go on once the programme stops (a second: 100 pieces each).
    const qint64 stoppedAt = now();
    waitFor([] { return false; }, 1000);
    qsizetype playedAfter = 0;
    for (const Person *person : people)
        playedAfter += piecesIn(person->room.pieces(), stoppedAt, now());
    std::printf("  speakers in the second after the programme stopped: %lld pieces of %lld%s\n", qlonglong(playedAfter),
                qlonglong(100 * people.size()), playedAfter < 50 * people.size() ? " (the party's output stopped)" : "");
    std::fflush(stdout);

    // 6. Lip sync: Bea turns her camera on; each of her clicks flashes her picture as it enters her
    // microphone. At Ana, the click is heard when her speakers play its loudest sample, and seen when
    // the first white picture reaches Bea's tile.
    bea.client->muteLocalVideo(false);
    FlashWatch anaTile;
    FlashWatch beaPreview;
    const auto tileShows = [&] {
        if (!anaTile.source && ana.tileOf(bea.name))
            anaTile.watch(ana.tileOf(bea.name));
        return anaTile.frames >= 2 * SyntheticCamera::kFramesPerSecond; // two seconds of pictures
    };
    if (!keepPlaying(people, kWaitMs, tileShows) || !tileShows()) {
        std::printf("  lip sync: Bea's picture did not reach Ana (%d pictures)\n", anaTile.frames);
        return stop("waiting for Bea's picture");
    }
    if (bea.publisher)
        beaPreview.watch(bea.publisher->localPreview());
    std::mutex saidMutex;
    QList<qint64> lipSaid;
    const QList<qint16> lipClick = wp::test::click(kLipClickSpacing);
    const qint64 lipFrom = now();
    for (int i = 0; i < kLipClicks; ++i)
        bea.room.say(lipClick, [&bea, &saidMutex, &lipSaid](qint64 atNs) {
            bea.camera.flash(atNs + qint64(kFlashLength.count()) * 1'000'000);
            std::lock_guard lock(saidMutex);
            lipSaid.append(atNs);
        });
    if (!keepPlaying(people, kWaitMs + 10'000, [&] { return !bea.room.isSaying(); }) || !keepPlaying(people, 1000))
        return stop("during the lip-sync clicks");
    progress("lip sync", people);
    QList<qint64> said;
    {
        std::lock_guard lock(saidMutex);
        said = lipSaid;
    }
    const int anaFloorPeak = loudestPeak(ana.room.pieces(), quietFrom, quietTo);
    const int anaThreshold = std::max(2000, 4 * anaFloorPeak);
    const QList<SimulatedRoom::Piece> anaHeard = ana.room.pieces();
    const auto firstAfter = [](const QList<qint64> &times, qint64 fromNs, qint64 withinNs) -> qint64 {
        for (const qint64 at : times)
            if (at >= fromNs && at < fromNs + withinNs)
                return at;
        return -1;
    };
    QList<double> lipSync, soundDelays, pictureDelays, senderDelays;
    for (const qint64 saidNs : std::as_const(said)) {
        qint64 heardNs = -1;
        for (const SimulatedRoom::Piece &piece : anaHeard)
            if (piece.steadyNs > saidNs && piece.steadyNs < saidNs + 600'000'000 && piece.peak > anaThreshold) {
                heardNs = piece.steadyNs + qint64(piece.peakAt) * 1'000'000'000 / SimulatedRoom::kRate;
                break;
            }
        const qint64 seenNs = firstAfter(anaTile.flashes, saidNs, 1'000'000'000);
        if (const qint64 sentNs = firstAfter(beaPreview.flashes, saidNs, 1'000'000'000); sentNs >= 0)
            senderDelays.append(double(sentNs - saidNs) / 1e6);
        if (heardNs < 0 || seenNs < 0)
            continue;
        soundDelays.append(double(heardNs - saidNs) / 1e6);
        pictureDelays.append(double(seenNs - saidNs) / 1e6);
        lipSync.append(double(seenNs - heardNs) / 1e6);
    }
    const double lipMedian = median(lipSync);
    const double lipMin = lipSync.isEmpty() ? NAN : *std::min_element(lipSync.begin(), lipSync.end());
    const double lipMax = lipSync.isEmpty() ? NAN : *std::max_element(lipSync.begin(), lipSync.end());
    row.lipMedian = fixed(lipMedian, 0);
    row.lipMin = fixed(lipMin, 0);
    row.lipMax = fixed(lipMax, 0);
    std::printf("  lip sync, Bea's picture against her voice at Ana: median %.0f ms, range [%.0f, %.0f] (sound ahead > 0; "
                "goal %.0f..+%.0f)%s\n",
                lipMedian, lipMin, lipMax, -kSoundBehindGoalMs, kSoundAheadGoalMs,
                lipSync.isEmpty() ? "" : (lipMin >= -kSoundBehindGoalMs && lipMax <= kSoundAheadGoalMs ? "" : ": outside the goal"));
    std::printf("    %lld of %lld clicks seen and heard (%d pictures at Ana in %.1f s); from Bea's click: heard at Ana median "
                "%.0f ms, flash in Bea's own pipeline median %.0f ms, shown at Ana median %.0f ms\n",
                qlonglong(lipSync.size()), qlonglong(said.size()), anaTile.frames, double(now() - lipFrom) / 1e9,
                median(soundDelays), median(senderDelays), median(pictureDelays));
    std::fflush(stdout);
    network.clear();
    row.print(condition, participants);

    g_measured = true;
    g_deadlineNs = now() + qint64(kLeaveDeadlineMs) * 1'000'000;
    bea.client->setProgrammeSound(nullptr);
    for (Person *person : people)
        person->client->leaveMeeting(CVUserLeftReason::leaveMeeting);
    waitFor([] { return false; }, 500);
    return 0;
}
