#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace wp {

/// Buttons of the live screen's bottom bar; the raw value is the button's id.
enum class TabBarItemType : int {
    exitParty = 0,
    toggleVideo = 1,
    toggleMic = 2,
    chat = 3,
    menu = 4,
    reaction = 5,
    unknown = 6,
};

/// The type whose raw value is `id`, or nothing for an id that is no raw value.
inline std::optional<TabBarItemType> tabBarItemType(int id)
{
    if (id < int(TabBarItemType::exitParty) || id > int(TabBarItemType::unknown))
        return std::nullopt;
    return TabBarItemType(id);
}

/// One button of the bottom bar; the bar identifies its buttons by `id`.
struct TabBarItem {
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(QColor iconTintColor MEMBER iconTintColor)
    Q_PROPERTY(bool isHighlighted MEMBER isHighlighted)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName)

public:
    int id = int(TabBarItemType::unknown);
    QString icon;
    QColor backgroundColor;
    QColor borderColor;
    QColor iconTintColor;
    bool isHighlighted = false; ///< true while the button shows its off state
    QString accessibleName;     ///< what the button does now, for screen readers (the icon has no text)

    bool operator==(const TabBarItem &) const = default;
};

/// The live screen's five buttons, left to right: exit, camera, microphone, reactions, menu. A camera or
/// microphone that is off shows a white, highlighted button with its off icon.
QList<TabBarItem> createTabBarItems(bool isLocalVideoMuted, bool isLocalMicMuted);

} // namespace wp
