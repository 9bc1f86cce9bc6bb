#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>

namespace wp {

/// Runs `fn` later on the main thread (always queued, also when called from the main thread).
/// With a context object, nothing runs if the object is gone by then.
inline void dispatchToMain(QObject *context, std::function<void()> fn)
{
    QObject *target = context ? context : QCoreApplication::instance();
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

/// One-shot timer on the context's thread; never fires into a destroyed context.
inline void runAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(delay, context, std::move(fn));
}

inline bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace wp
