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
    QString name; ///< what happened; observers register for a name
    QObject *sender = nullptr; ///< who posted it; may be null
    QVariant userInfo; ///< usually a QVariantMap; may be null or of any other type
};

/// Handle of a registration; removing it (or destroying the context object) stops delivery.
class NotificationObserver
{
public:
    NotificationObserver() = default;
    /// Whether the registration still delivers (not removed, its context object alive).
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
    /// Called with each matching notification, on the posting thread.
    using Handler = std::function<void(const Notification &)>;

    /// The centre of the process, through which the module and the host talk.
    static NotificationCenter &defaultCenter();

    /// Registers a handler for `name` (from any sender when `sender` is null). With a context object,
    /// the handler is never called after that object is destroyed.
    NotificationObserver addObserver(const QString &name, QObject *context, Handler handler,
                                     const QObject *sender = nullptr);
    /// Stops the delivery to that registration, at once (also during a post); an invalid handle is ignored.
    void removeObserver(const NotificationObserver &observer);
    /// Delivers to every live observer of `name` (whose sender, if any, is `sender`) before returning.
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
