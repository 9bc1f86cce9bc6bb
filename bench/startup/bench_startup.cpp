// Start-up benchmark: the demo host up to the first frame of the watch party's home screen, against a
// bare Qt Quick window, both offscreen, alternating in one run. For each program it measures the wall
// time from launch to its first-frame mark and the peak memory the program reports at that mark.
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
            sample = Sample{double(clock.nsecsElapsed()) / 1e6, match.captured(2).toDouble()};
    }
    process.waitForFinished(10000);
    if (process.state() != QProcess::NotRunning)
        process.kill();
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

    std::vector<double> demoTime, demoMemory, bareTime, bareMemory;
    // One launch of each first, unmeasured, so both start with warm file caches.
    launch(QStringLiteral(WP_BARE_WINDOW_PATH), {}, QStringLiteral("first-frame-ms"));
    launch(QStringLiteral(WP_DEMO_PATH), {QStringLiteral("--bench-first-frame")}, QStringLiteral("first-home-frame-ms"));
    for (int i = 0; i < runs; ++i) {
        const auto bare = launch(QStringLiteral(WP_BARE_WINDOW_PATH), {}, QStringLiteral("first-frame-ms"));
        const auto demo = launch(QStringLiteral(WP_DEMO_PATH), {QStringLiteral("--bench-first-frame")},
                                 QStringLiteral("first-home-frame-ms"));
        if (!bare || !demo) {
            std::fprintf(stderr, "a launch gave no first-frame mark (run %d)\n", i + 1);
            return 1;
        }
        bareTime.push_back(bare->wallMs);
        bareMemory.push_back(bare->peakKiB);
        demoTime.push_back(demo->wallMs);
        demoMemory.push_back(demo->peakKiB);
    }

    const double tBare = median(bareTime), tDemo = median(demoTime);
    const double mBare = median(bareMemory), mDemo = median(demoMemory);
    const double timeRatio = tDemo / tBare, memoryRatio = mDemo / mBare;
    std::printf("start-up to first frame, offscreen, median of %d launches each\n", runs);
    std::printf("  %-34s %9s %12s\n", "", "wall ms", "peak MiB");
    std::printf("  %-34s %9.1f %12.1f\n", "bare Qt Quick window", tBare, mBare / 1024);
    std::printf("  %-34s %9.1f %12.1f\n", "demo, home screen of the party", tDemo, mDemo / 1024);
    std::printf("  ratio time %.2fx (goal <= 2.0x): %s\n", timeRatio, timeRatio <= 2.0 ? "met" : "NOT met");
    std::printf("  ratio memory %.2fx (goal <= 1.5x): %s\n", memoryRatio, memoryRatio <= 1.5 ? "met" : "NOT met");
    return 0;
}
