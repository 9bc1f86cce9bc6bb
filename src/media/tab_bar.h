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
    /// The button's id: the raw value of its TabBarItemType.
    Q_PROPERTY(int id MEMBER id)
    /// The icon's name among the module's images.
    Q_PROPERTY(QString icon MEMBER icon)
    /// The button's fill.
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor)
    /// The button's outline.
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    /// The icon's colour.
    Q_PROPERTY(QColor iconTintColor MEMBER iconTintColor)
    /// True while the button shows its off state.
    Q_PROPERTY(bool isHighlighted MEMBER isHighlighted)
    /// What the button does now, for screen readers.
    Q_PROPERTY(QString accessibleName MEMBER accessibleName)

public:
    /// The button's id: the raw value of its TabBarItemType.
    int id = int(TabBarItemType::unknown);
    /// The icon's name among the module's images.
    QString icon;
    /// The button's fill.
    QColor backgroundColor;
    /// The button's outline.
    QColor borderColor;
    /// The icon's colour.
    QColor iconTintColor;
    bool isHighlighted = false; ///< true while the button shows its off state
    QString accessibleName;     ///< what the button does now, for screen readers (the icon has no text)

    /// Field by field.
    bool operator==(const TabBarItem &) const = default;
};

/// The live screen's five buttons, left to right: exit, camera, microphone, reactions, menu. A camera or
/// microphone that is off shows a white, highlighted button with its off icon.
QList<TabBarItem> createTabBarItems(bool isLocalVideoMuted, bool isLocalMicMuted);

} // namespace wp
