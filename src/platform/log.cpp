#include "log.h"

#include <QMutex>

#include <cstdio>
#include <map>

namespace wp {
namespace {
QMutex &listenerMutex()
{
    static QMutex mutex;
    return mutex;
}
std::map<int, LogListener> &listeners()
{
    static std::map<int, LogListener> map;
    return map;
}
} // namespace

void logPlain(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::map<int, LogListener> copy;
    {
        QMutexLocker lock(&listenerMutex());
        copy = listeners();
    }
    for (auto &[id, listener] : copy)
        listener(line);
}

void logLine(const QString &area, const QString &message)
{
    logPlain(QStringLiteral("LOGS ::: ") + area + QStringLiteral(" ::: ") + message);
}

int addLogListener(LogListener listener)
{
    static int next = 0;
    QMutexLocker lock(&listenerMutex());
    listeners().emplace(++next, std::move(listener));
    return next;
}

void removeLogListener(int id)
{
    QMutexLocker lock(&listenerMutex());
    listeners().erase(id);
}

} // namespace wp
