#pragma once

#include <QString>

#include <functional>

namespace wp {

/// Writes "LOGS ::: <area> ::: <message>" as one line on standard output.
void logLine(const QString &area, const QString &message);
/// Writes a text as one line (used where a text is logged by itself). Line breaks and other control
/// characters in it, which texts from peers and services may carry, are written as escapes ("\n",
/// "\u001b"), so a logged text never starts a line of its own.
void logPlain(const QString &text);

/// Receives every line written by the module (after it was printed); the demo shows them.
/// Lines come from whichever thread logged them, one at a time and in the order printed; once
/// removeLogListener() has returned, the listener is never called again. Lines are handed out under
/// one lock, so a listener must not wait for another thread that logs.
using LogListener = std::function<void(const QString &line)>;
int addLogListener(LogListener listener);
void removeLogListener(int id);

} // namespace wp
