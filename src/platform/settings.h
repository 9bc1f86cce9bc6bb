#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace wp {

/// The application's persisted key-value settings (QSettings under the application's name).
namespace PersistedSettings {
QVariant value(const QString &key);
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
/// The stored text, or nothing when the entry is missing or not a text.
std::optional<QString> text(const QString &key);
/// The stored integer, or nothing when the entry is missing or not an integer.
std::optional<int> integer(const QString &key);
} // namespace PersistedSettings

/// Writes `bytes` to a new file at `path` that only its owner can read or write, from its first byte:
/// whatever was at `path` (a file others could read, a link elsewhere) is removed, not written through.
/// False, with `error`, when the file cannot be made or written.
bool writeOwnerOnlyFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace wp
