#include "log.h"

#include <QMutex>

#include <algorithm>
#include <cstdio>
#include <map>

namespace wp {
namespace {
// Held while a line is printed and handed to the listeners, so lines from several threads never mix
// and a listener being removed is not in use. Recursive: a listener may log or remove itself.
QRecursiveMutex &outputMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}
std::map<int, LogListener> &listeners()
{
    static std::map<int, LogListener> map;
    return map;
}
bool breaksTheLine(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

QString oneLine(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return breaksTheLine(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (breaksTheLine(c.unicode()))
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}
} // namespace

void logPlain(const QString &text)
{
    const QString line = oneLine(text);
    const QByteArray bytes = line.toUtf8() + '\n';
    QMutexLocker lock(&outputMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    // A copy, so a listener that removes itself does not pull the map from under this loop.
    const std::map<int, LogListener> current = listeners();
    for (const auto &[id, listener] : current)
        if (listeners().count(id) != 0)
            listener(line);
}

void logLine(const QString &area, const QString &message)
{
    logPlain(QStringLiteral("LOGS ::: ") + area + QStringLiteral(" ::: ") + message);
}

int addLogListener(LogListener listener)
{
    static int next = 0;
    QMutexLocker lock(&outputMutex());
    listeners().emplace(++next, std::move(listener));
    return next;
}

void removeLogListener(int id)
{
    QMutexLocker lock(&outputMutex());
    listeners().erase(id);
}

bool RepeatedLine::isWritten(qint64 n)
{
    if (n < 1)
        return false;
    while (n % 10 == 0)
        n /= 10;
    return n == 1;
}

void RepeatedLine::log(const QString &detail)
{
    ++m_count;
    if (!isWritten(m_count))
        return;
    if (m_count == 1)
        logLine(m_area, detail.isEmpty() ? m_message : m_message + QStringLiteral(" (") + detail + QLatin1Char(')'));
    else
        logLine(m_area, QStringLiteral("%1 (%2 times so far; every power of ten is written)").arg(m_message).arg(m_count));
}

} // namespace wp
