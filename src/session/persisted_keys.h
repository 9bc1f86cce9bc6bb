#pragma once

#include <QString>

namespace wp {

/// Entries of the persisted settings shared by all view models of the application.
inline const QString kCurrentUserNameKey = QStringLiteral("kt_wp_current_user_name");
inline const QString kGuestAccessCountKey = QStringLiteral("kt_wp_guest_user_access_count");

} // namespace wp
