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

} // namespace wp
