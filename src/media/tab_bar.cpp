#include "tab_bar.h"

namespace wp {

namespace {
const QColor kButtonsBorderColor = QColor::fromRgb(181, 181, 181);
const QColor kButtonNormalTintColor = QColor::fromRgb(181, 181, 181);
const QColor kHighlightTintColor = QColor::fromRgb(20, 20, 20);
const QColor kExitColor = QColor::fromRgb(245, 0, 49);
const QColor kClear = QColor(Qt::transparent);

TabBarItem normalItem(TabBarItemType type, const QString &icon, const QString &accessibleName)
{
    return {int(type), icon, kClear, kButtonsBorderColor, kButtonNormalTintColor, false, accessibleName};
}

/// A device button: outlined while on, white and highlighted while off; its name says what a press does.
TabBarItem deviceItem(TabBarItemType type, bool isOff, const QString &onIcon, const QString &offIcon,
                      const QString &turnOffName, const QString &turnOnName)
{
    if (isOff)
        return {int(type), offIcon, QColor(Qt::white), kClear, kHighlightTintColor, true, turnOnName};
    return normalItem(type, onIcon, turnOffName);
}
} // namespace

QList<TabBarItem> createTabBarItems(bool isLocalVideoMuted, bool isLocalMicMuted)
{
    return {
        {int(TabBarItemType::exitParty), QStringLiteral("kt_wp_cross_icon"), kExitColor, kClear, QColor(Qt::white), false,
         QStringLiteral("Leave party")},
        deviceItem(TabBarItemType::toggleVideo, isLocalVideoMuted, QStringLiteral("kt_wp_video_on"),
                   QStringLiteral("kt_wp_video_off"), QStringLiteral("Turn camera off"),
                   QStringLiteral("Turn camera on")),
        deviceItem(TabBarItemType::toggleMic, isLocalMicMuted, QStringLiteral("kt_wp_mic_on"),
                   QStringLiteral("kt_wp_mic_off"), QStringLiteral("Mute microphone"),
                   QStringLiteral("Unmute microphone")),
        normalItem(TabBarItemType::reaction, QStringLiteral("kt_wp_reaction_icon"), QStringLiteral("Reactions")),
        {int(TabBarItemType::menu), QStringLiteral("kt_wp_menu_icon"), kClear, kClear, kButtonNormalTintColor, false,
         QStringLiteral("Menu")},
    };
}

} // namespace wp
