#pragma once

#include "platform/notification_center.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace wp::test {

/// Records every notification of the given names posted while it lives.
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QStringList &names);
    ~NotificationRecorder();
    const QList<Notification> &all() const { return m_received; }
    QList<Notification> named(const QString &name) const;
    int count(const QString &name) const { return int(named(name).size()); }
    void clear() { m_received.clear(); }

private:
    QList<NotificationObserver> m_observers;
    QList<Notification> m_received;
};

/// Records the module's log lines while it lives.
class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();
    /// Lines may arrive from worker threads, so readers get a copy.
    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    qsizetype countStartingWith(const QString &prefix) const;

private:
    int m_id;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

/// Removes the module's persisted settings so each test starts from a fresh installation.
void clearPersistedSettings();

} // namespace wp::test
