import QtQuick

// A card or pill placed behind content: filled, rounded, optionally outlined with the same radius.
Rectangle {
    property color backgroundColor: "transparent"
    property real cornerRadius: 0
    property color borderColor: "transparent"
    property real borderWidth: 0

    color: backgroundColor
    radius: cornerRadius
    border.color: borderColor
    border.width: borderWidth
}
