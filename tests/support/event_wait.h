#pragma once

// The one wait of the tests and benchmarks: header-only, so a benchmark needs no test library.

#include <QtCore/qtestsupport_core.h>

#include <functional>

namespace wp::test {

/// How long a wait lasts unless told otherwise.
inline constexpr int kDefaultWaitMs = 30'000;

/// Runs the event loop, sleeping briefly between passes, until `condition` holds or `timeoutMs` have
/// passed; whether it holds. `waitFor([] { return false; }, ms)` lets events run for `ms`.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = kDefaultWaitMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace wp::test
