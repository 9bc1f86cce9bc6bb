#pragma once

#include "platform/notification_center.h"

#include <QList>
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
    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &line) const { return m_lines.contains(line); }

private:
    int m_id;
    QStringList m_lines;
};

/// Removes the module's persisted settings so each test starts from a fresh installation.
void clearPersistedSettings();

} // namespace wp::test
