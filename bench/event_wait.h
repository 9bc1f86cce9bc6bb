#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace wp::bench {

/// Runs the event loop until `condition` holds or `timeoutMs` have passed; whether it holds.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

} // namespace wp::bench
