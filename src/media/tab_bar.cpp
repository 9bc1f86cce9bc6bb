#include "tab_bar.h"

namespace wp {

namespace {
const QColor kButtonsBorderColor = QColor::fromRgb(181, 181, 181);
const QColor kButtonNormalTintColor = QColor::fromRgb(181, 181, 181);
const QColor kHighlightTintColor = QColor::fromRgb(20, 20, 20);
const QColor kExitColor = QColor::fromRgb(245, 0, 49);
const QColor kClear = QColor(Qt::transparent);

TabBarItem normalItem(TabBarItemType type, const QString &icon)
{
    return {int(type), icon, kClear, kButtonsBorderColor, kButtonNormalTintColor, false};
}

/// A device button: outlined while on, white and highlighted while off.
TabBarItem deviceItem(TabBarItemType type, bool isOff, const QString &onIcon, const QString &offIcon)
{
    if (isOff)
        return {int(type), offIcon, QColor(Qt::white), kClear, kHighlightTintColor, true};
    return normalItem(type, onIcon);
}
} // namespace

QList<TabBarItem> createTabBarItems(bool isLocalVideoMuted, bool isLocalMicMuted)
{
    return {
        {int(TabBarItemType::exitParty), QStringLiteral("kt_wp_cross_icon"), kExitColor, kClear, QColor(Qt::white), false},
        deviceItem(TabBarItemType::toggleVideo, isLocalVideoMuted, QStringLiteral("kt_wp_video_on"),
                   QStringLiteral("kt_wp_video_off")),
        deviceItem(TabBarItemType::toggleMic, isLocalMicMuted, QStringLiteral("kt_wp_mic_on"),
                   QStringLiteral("kt_wp_mic_off")),
        normalItem(TabBarItemType::reaction, QStringLiteral("kt_wp_reaction_icon")),
        {int(TabBarItemType::menu), QStringLiteral("kt_wp_menu_icon"), kClear, kClear, kButtonNormalTintColor, false},
    };
}

} // namespace wp
