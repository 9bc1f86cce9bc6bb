pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import WatchParty

// A level from 0 to 1. The thumb follows the pointer while dragging; the new level is reported once, when
// the pointer (or the arrow key) is released, even where it started. The shown level comes from `level`,
// so a level changed elsewhere moves the thumb.
T.Slider {
    id: slider

    required property real level
    property color thumbColor: "white"
    property color minTrackColor: Colors.themeColor
    property color maxTrackColor: Colors.raisedSurface

    signal levelReported(real level)

    from: 0
    to: 1
    value: level
    live: false
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    implicitWidth: 200
    implicitHeight: 31

    onPressedChanged: if (!pressed) slider.levelReported(slider.value)

    background: Item {
        x: slider.leftPadding
        y: slider.topPadding
        width: slider.availableWidth
        height: slider.availableHeight

        Rectangle {
            objectName: "maxTrack"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: slider.maxTrackColor
        }
        Rectangle {
            objectName: "minTrack"
            anchors.verticalCenter: parent.verticalCenter
            width: slider.handle.x - slider.leftPadding + slider.handle.width / 2
            height: 4
            radius: 2
            color: slider.minTrackColor
        }
    }

    handle: Rectangle {
        objectName: "thumb"
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 28
        height: 28
        radius: 14
        color: slider.thumbColor
        border.width: slider.activeFocus ? 2 : 0
        border.color: Colors.themeColor
    }
}
