// The reference for the start-up benchmark: the barest Qt Quick window of the same size as the demo,
// with one rectangle and one text. Prints the time to its first frame and its peak memory, then exits.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            width: 1280; height: 820; visible: true; color: "#08090b"
            Rectangle { anchors.centerIn: parent; width: 402; height: 400; radius: 24; color: "#550059" }
            Text { anchors.centerIn: parent; text: "Hello"; color: "white"; font.pixelSize: 24 }
        }
    )");
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        std::printf("first-frame-ms %lld peak-rss-kib %ld\n", static_cast<long long>(sinceStart.elapsed()),
                    peakResidentKiB());
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    }, Qt::SingleShotConnection);
    return app.exec();
}
