#pragma once

// Shared by the harnesses: a sandboxed application, input splitting and invariant checks.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace wp::fuzz {

/// Creates the application once, offscreen, with HOME and the XDG folders in a fresh temporary
/// folder, so a harness never touches the user's files.
void ensureApplication();

/// Runs posted events and zero-delay timers.
void processEvents();

/// Stops the run with `what` when `condition` is false: a broken invariant is a finding.
void check(bool condition, const char *what);

/// The input cut at NUL bytes into at most `count` fields (the last takes the rest).
QList<QByteArray> fields(const uint8_t *data, size_t size, int count);

/// Text decoded from UTF-8 as a peer's JSON would give it; odd bytes become replacement characters.
QString text(const QByteArray &bytes);

/// Text made of the raw UTF-16 units in `bytes`, lone surrogates included.
QString utf16Text(const QByteArray &bytes);

} // namespace wp::fuzz
