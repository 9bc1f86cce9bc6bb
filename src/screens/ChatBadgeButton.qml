pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The chat toggle: its text, then a red circle with the unread count (shown in full, from 1 up).
Item {
    id: button

    required property string text
    required property color textColor
    required property font font
    property real cornerRadius: 24
    required property color backgroundColor
    property int unreadMessageCount: 0

    signal clicked()

    // Desktop: reachable with Tab, pressed with Space or Return, announced as a button.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 18)

    Rectangle {
        anchors.fill: parent
        color: button.backgroundColor
        radius: Math.min(button.cornerRadius, Math.min(width, height) / 2)
    }

    Row {
        id: row
        anchors.centerIn: parent

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            // The trailing spaces keep room for the badge.
            text: button.text + "   "
            color: button.textColor
            font: button.font
        }
        Rectangle {
            objectName: "badge"
            visible: button.unreadMessageCount >= 1
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: "red"

            Text {
                objectName: "badgeCount"
                anchors.centerIn: parent
                text: String(button.unreadMessageCount)
                color: "white"
                font: Fonts.getMediumFont(12)
            }
        }
    }

    FocusRing {
        target: button
        radius: button.cornerRadius
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
