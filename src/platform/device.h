#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace wp {

/// The per-vendor device identifier: the same UUID for every run on this installation,
/// or nothing when the machine offers no stable identity.
std::optional<QUuid> identifierForVendor();

/// The user's documents folder (created when missing).
QString documentsDirectory();

/// Whether the platform has a settings page for this application that can be opened.
bool canOpenAppSettings();

} // namespace wp
