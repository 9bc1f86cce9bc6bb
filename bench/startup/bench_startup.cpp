// Start-up benchmark: the example host (examples/host, built against an installed prefix) and the demo
// host, each up to the first frame of the watch party's home screen, against a bare Qt Quick window, all
// offscreen, alternating in one run. For each program it measures the wall time from launch to its
// first-frame mark and the peak memory the program reports at that mark. The example host also reports
// which libraries that only a live party needs were loaded by then.
//
// Usage: bench_startup [--runs N]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct Sample {
    double wallMs = 0;
    double peakKiB = 0;
    QString output;
};

std::optional<Sample> launch(const QString &program, const QStringList &arguments, const QString &mark)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);

    const QRegularExpression pattern(QRegularExpression::escape(mark) + QStringLiteral(R"( (\d+) peak-rss-kib (\d+))"));
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;

    QByteArray output;
    std::optional<Sample> sample;
    while (!sample && clock.elapsed() < 30000) {
        if (!process.waitForReadyRead(30000 - int(clock.elapsed())))
            break;
        output += process.readAllStandardOutput();
        const auto match = pattern.match(QString::fromUtf8(output));
        if (match.hasMatch())
            sample = Sample{double(clock.nsecsElapsed()) / 1e6, match.captured(2).toDouble(), QString()};
    }
    process.waitForFinished(10000);
    if (process.state() != QProcess::NotRunning)
        process.kill();
    if (sample)
        sample->output = QString::fromUtf8(output + process.readAllStandardOutput());
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Launches of each program."),
                                  QStringLiteral("N"), QStringLiteral("7"));
    parser.addOption(runsOption);
    parser.addHelpOption();
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());

    struct Program {
        const char *label;
        QString path;
        QStringList arguments;
        QString mark;
        double timeGoal = 0, memoryGoal = 0;
    };
    struct Samples {
        std::vector<double> time, memory;
        QString liveLibraries;
    };
    const std::vector<Program> programs{
        {"bare Qt Quick window", QStringLiteral(WP_BARE_WINDOW_PATH), {}, QStringLiteral("first-frame-ms"), 0, 0},
        {"example host, home screen", QStringLiteral(WP_EXAMPLE_HOST_PATH), {QStringLiteral("--first-frame")},
         QStringLiteral("first-home-frame-ms"), 1.5, 1.2},
        {"demo, home screen", QStringLiteral(WP_DEMO_PATH), {QStringLiteral("--bench-first-frame")},
         QStringLiteral("first-home-frame-ms"), 2.0, 1.5},
    };
    std::vector<Samples> samples(programs.size());
    // One launch of each first, unmeasured, so all start with warm file caches.
    for (const Program &program : programs)
        launch(program.path, program.arguments, program.mark);
    const QRegularExpression livePattern(QStringLiteral(R"(live-party-libraries (\S+))"));
    for (int i = 0; i < runs; ++i) {
        for (size_t p = 0; p < programs.size(); ++p) {
            const auto sample = launch(programs[p].path, programs[p].arguments, programs[p].mark);
            if (!sample) {
                std::fprintf(stderr, "%s gave no first-frame mark (run %d)\n", programs[p].label, i + 1);
                return 1;
            }
            samples[p].time.push_back(sample->wallMs);
            samples[p].memory.push_back(sample->peakKiB);
            const auto live = livePattern.match(sample->output);
            if (live.hasMatch())
                samples[p].liveLibraries = live.captured(1);
        }
    }

    const double tBare = median(samples[0].time), mBare = median(samples[0].memory);
    std::printf("start-up to first frame, offscreen, median of %d launches each, %s build\n", runs,
                *WP_BUILD_TYPE ? WP_BUILD_TYPE : "unnamed");
    const QString buildType = QStringLiteral(WP_BUILD_TYPE);
    const bool releaseBuild = buildType == QLatin1String("Release") || buildType == QLatin1String("RelWithDebInfo")
                           || buildType == QLatin1String("MinSizeRel");
    std::printf("  %-34s %9s %12s %11s %13s\n", "", "wall ms", "peak MiB", "time ratio", "memory ratio");
    for (size_t p = 0; p < programs.size(); ++p) {
        const double t = median(samples[p].time), m = median(samples[p].memory);
        std::printf("  %-34s %9.1f %12.1f %10.2fx %12.2fx\n", programs[p].label, t, m / 1024, t / tBare, m / mBare);
    }
    bool met = true;
    for (size_t p = 0; p < programs.size(); ++p) {
        const Program &program = programs[p];
        if (program.timeGoal <= 0)
            continue;
        const double timeRatio = median(samples[p].time) / tBare, memoryRatio = median(samples[p].memory) / mBare;
        std::printf("  %s: time %.2fx (goal <= %.1fx) %s, memory %.2fx (goal <= %.1fx) %s\n", program.label, timeRatio,
                    program.timeGoal, timeRatio <= program.timeGoal ? "met" : "NOT met", memoryRatio, program.memoryGoal,
                    memoryRatio <= program.memoryGoal ? "met" : "NOT met");
        met = met && timeRatio <= program.timeGoal && memoryRatio <= program.memoryGoal;
        if (!samples[p].liveLibraries.isEmpty())
            std::printf("  %s: libraries only a live party needs, loaded at the first frame: %s\n", program.label,
                        qPrintable(samples[p].liveLibraries));
    }
    std::printf("  goals: %s\n", met ? "all met" : "NOT all met");
    if (!releaseBuild)
        std::printf("  the goals are set for a release build (scripts/build release): unoptimised libraries map more code,\n"
                    "  about 1 MiB here\n");
    return 0;
}
