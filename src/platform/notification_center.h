#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wp {

/// One posted notification: a name, an optional sender and optional user info.
struct Notification {
    QString name;
    QObject *sender = nullptr;
    QVariant userInfo; ///< usually a QVariantMap; may be null or of any other type
};

/// Handle of a registration; removing it (or destroying the context object) stops delivery.
class NotificationObserver
{
public:
    NotificationObserver() = default;
    bool isValid() const { return !m_alive.expired(); }

private:
    friend class NotificationCenter;
    explicit NotificationObserver(std::weak_ptr<bool> alive) : m_alive(std::move(alive)) {}
    std::weak_ptr<bool> m_alive;
};

/// Process-wide bus of named notifications, delivered synchronously on the posting thread.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    /// Registers a handler for `name` (from any sender when `sender` is null). With a context object,
    /// the handler is never called after that object is destroyed.
    NotificationObserver addObserver(const QString &name, QObject *context, Handler handler,
                                     const QObject *sender = nullptr);
    void removeObserver(const NotificationObserver &observer);
    void post(const QString &name, QObject *sender = nullptr, const QVariant &userInfo = {});

    /// Number of live registrations for `name`; for diagnostics.
    int observerCount(const QString &name) const;

private:
    struct Entry {
        QString name;
        QPointer<QObject> context;
        bool hasContext = false;
        const QObject *sender = nullptr;
        std::shared_ptr<bool> alive;
        std::shared_ptr<Handler> handler;
    };
    void prune();

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace wp
