/*
 * Recorders subscribe in their constructors and unsubscribe in their destructors, so a test
 * captures only what happens within the recorder's scope; a separate helper clears stored settings
 * between tests.
 */
#include "test_support.h"

#include "platform/log.h"
#include "platform/settings.h"
#include "session/persisted_keys.h"

#include <algorithm>

namespace wp::test {

NotificationRecorder::NotificationRecorder(const QStringList &names)
{
    for (const QString &name : names) {
        // The callback captures this, so the recorder must stay at one address until its
        // destructor runs. A name listed twice is registered twice.
        m_observers.append(NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const Notification &n) { m_received.append(n); }));
    }
}

NotificationRecorder::~NotificationRecorder()
{
    for (const auto &observer : m_observers)
        NotificationCenter::defaultCenter().removeObserver(observer);
}

QList<Notification> NotificationRecorder::named(const QString &name) const
{
    QList<Notification> out;
    for (const auto &n : m_received)
        if (n.name == name)
            out.append(n);
    return out;
}

LogRecorder::LogRecorder()
{
    m_id = addLogListener([this](const QString &line) {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
    });
}

QStringList LogRecorder::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

qsizetype LogRecorder::countStartingWith(const QString &prefix) const
{
    // Counts under its own lock; calling lines() while holding it would deadlock, because QMutex
    // is not recursive.
    QMutexLocker lock(&m_mutex);
    return std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
}

LogRecorder::~LogRecorder()
{
    // Unregisters before m_mutex and m_lines, which the listener uses, are destroyed.
    removeLogListener(m_id);
}

void clearPersistedSettings()
{
    PersistedSettings::remove(kCurrentUserNameKey);
    PersistedSettings::remove(kGuestAccessCountKey);
}

} // namespace wp::test
