// The demo host without a display: it walks its tour through a whole party, leaves one picture per
// state (those of GIFs once the GIFs draw), prints the module's log lines, and exits 0 by itself.

#include <QDir>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// Share of the picture taken by its most common colour, sampled on a grid.
double dominantColourShare(const QImage &image)
{
    QHash<QRgb, int> counts;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            ++counts[image.pixel(x, y) & 0xF0F0F0];
            ++samples;
        }
    }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    return samples ? double(most) / samples : 1.0;
}

} // namespace

class TestDemoTour : public QObject
{
    Q_OBJECT

private slots:
    void tourRunsToTheEnd()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pictures = folder.filePath(QStringLiteral("tour"));
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(WP_DEMO_PATH), {QStringLiteral("--tour"), pictures});
        QVERIFY(demo.waitForFinished(150000));
        const QString output = QString::fromUtf8(demo.readAll());
        QVERIFY2(demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0, qPrintable(output.right(2000)));

        QVERIFY(output.contains(QStringLiteral("LOGS ::: WatchParty ::: Initializing View Model")));
        QVERIFY(output.contains(QStringLiteral("tour pictures go to ") + QDir(pictures).absolutePath()));

        const QStringList states = {
            "config-loading", "home-start", "terms-opened", "name-editor", "home-name-error", "permission-prompt",
            "starting", "live", "live-friends-joined", "menu-3-of-8", "live-full-party", "menu-8-of-8",
            "live-camera-off", "live-loudest-moved", "live-own-camera-off", "live-speaking-on-mute",
            "reactions-picker", "reaction-playing", "chat-open", "chat-text-and-gifs", "gif-picker", "gif-search-open",
            "gif-search-spinners", "gif-search-results", "gif-chosen", "chat-gif-sent", "live-friends-left",
            "chat-unread", "no-network", "leave-confirm", "leaving", "home-rejoin-self", "home-join-invitation",
            "joining", "live-at-friend", "home-rejoin-others", "permission-refused", "join-error-expired",
            "home-start-after-error", "join-error-party-full", "create-error-limit", "login-requested"};
        const QStringList files = QDir(pictures).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), states.size());
        for (int i = 0; i < states.size(); ++i) {
            QCOMPARE(files.at(i), QStringLiteral("%1-%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(states.at(i)));
            const QImage image(QDir(pictures).filePath(files.at(i)));
            QVERIFY(!image.isNull());
            QVERIFY(image.width() >= 1000 && image.height() >= 700);
            // Every state shows its texts and controls beside the player: never a blank or one-colour frame.
            QVERIFY2(dominantColourShare(image) < 0.95, qPrintable(files.at(i)));
        }

        // Analytics reached the host's file, one JSON object per line.
        QFile analytics(QDir(pictures).filePath(QStringLiteral("analytics.jsonl")));
        QVERIFY(analytics.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = analytics.readAll().trimmed().split('\n');
        QVERIFY(lines.size() >= 10);
        for (const QByteArray &line : lines)
            QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());

        // The room PIN and the token never reach the output.
        QVERIFY(!output.contains(QStringLiteral("eyJ")));
        QVERIFY(!output.contains(QStringLiteral("975319"))); // the invitation's PIN
        QVERIFY(!output.contains(QStringLiteral("864200"))); // the full party's PIN
        QVERIFY(!output.contains(QStringLiteral("key="))); // the GIF search key travels only in requests
    }
};

QTEST_GUILESS_MAIN(TestDemoTour)
#include "tst_demo_tour.moc"
