#include "notification_center.h"

#include <algorithm>

namespace wp {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationObserver NotificationCenter::addObserver(const QString &name, QObject *context, Handler handler,
                                                     const QObject *sender)
{
    auto alive = std::make_shared<bool>(true);
    std::lock_guard lock(m_mutex);
    prune();
    m_entries.push_back(Entry{name, context, context != nullptr, sender, alive,
                              std::make_shared<Handler>(std::move(handler))});
    return NotificationObserver(alive);
}

void NotificationCenter::removeObserver(const NotificationObserver &observer)
{
    auto alive = observer.m_alive.lock();
    if (!alive)
        return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry &e) { return e.alive == alive; });
}

void NotificationCenter::post(const QString &name, QObject *sender, const QVariant &userInfo)
{
    // Snapshot the matching entries so handlers may add or remove observers while we deliver.
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry &e : m_entries) {
            if (e.name == name && (!e.sender || e.sender == sender))
                targets.push_back(e);
        }
    }
    const Notification notification{name, sender, userInfo};
    for (const Entry &e : targets) {
        if (e.hasContext && e.context.isNull())
            continue;
        {
            std::lock_guard lock(m_mutex);
            const bool stillRegistered = std::any_of(m_entries.begin(), m_entries.end(),
                                                     [&](const Entry &x) { return x.alive == e.alive; });
            if (!stillRegistered)
                continue;
        }
        (*e.handler)(notification);
    }
}

int NotificationCenter::observerCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
        return e.name == name && !(e.hasContext && e.context.isNull());
    }));
}

void NotificationCenter::prune()
{
    std::erase_if(m_entries, [](const Entry &e) { return e.hasContext && e.context.isNull(); });
}

} // namespace wp
