#pragma once

#include <QString>

namespace wp {

/// Posted by the platform layer when the on-screen keyboard is about to change its frame.
/// User info: a QVariantMap with the end frame (QRectF, in root-view coordinates) under kKeyboardFrameEndKey.
inline const QString kKeyboardWillChangeFrameNotification = QStringLiteral("kt_wp_keyboard_will_change_frame");
inline const QString kKeyboardFrameEndKey = QStringLiteral("keyboardFrameEnd");

} // namespace wp
