import QtQuick
import WatchParty

// The outline a control shows while it holds the keyboard focus.
Rectangle {
    required property Item target

    anchors.fill: parent
    anchors.margins: -2
    visible: target.activeFocus
    color: "transparent"
    border.color: "white"
    border.width: 1
}
