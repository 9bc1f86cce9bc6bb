#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace wp::fuzz {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/wp-fuzz-XXXXXX"));
    const QByteArray root = sandbox.path().toUtf8();
    QDir(sandbox.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(sandbox.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("WP_TENOR_HOST", "127.0.0.1:1"); // nothing leaves the machine
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "wp-fuzz";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives for the whole run
}

void processEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

QList<QByteArray> fields(const uint8_t *data, size_t size, int count)
{
    QList<QByteArray> out;
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype start = 0;
    while (out.size() < count - 1) {
        const qsizetype end = all.indexOf('\0', start);
        if (end < 0)
            break;
        out.append(all.mid(start, end - start));
        start = end + 1;
    }
    out.append(all.mid(start));
    while (out.size() < count)
        out.append(QByteArray());
    return out;
}

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QString utf16Text(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

} // namespace wp::fuzz
