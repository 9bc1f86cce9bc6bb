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

/// A line that others can make the module write again and again (a hostile server's announcements, a
/// member's stray messages): the first is written, then only the 10th, the 100th, the 1,000th, … each
/// with its count, so that a flood of a million costs seven lines. One per kind of line; one thread.
class RepeatedLine
{
public:
    /// A line of `area` saying `message`.
    RepeatedLine(QString area, QString message) : m_area(std::move(area)), m_message(std::move(message)) {}
    /// Counts one more; writes the line when its count is 1 or a power of ten (`detail` after the first).
    void log(const QString &detail = {});
    /// How many have come so far.
    qint64 count() const { return m_count; }
    /// Whether the `n`th of a kind is written: the first and every power of ten.
    static bool isWritten(qint64 n);

private:
    QString m_area;
    QString m_message;
    qint64 m_count = 0;
};

/// Receives every line written by the module (after it was printed); the demo shows them.
/// Lines come from whichever thread logged them, one at a time and in the order printed; once
/// removeLogListener() has returned, the listener is never called again. Lines are handed out under
/// one lock, so a listener must not wait for another thread that logs.
using LogListener = std::function<void(const QString &line)>;
/// Adds a listener; the number it returns removes it.
int addLogListener(LogListener listener);
/// Removes the listener `addLogListener` numbered `id`.
void removeLogListener(int id);

} // namespace wp
