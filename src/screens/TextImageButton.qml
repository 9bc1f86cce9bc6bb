pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// A button with an optional leading icon (25 x 25, tinted) and a text, centred on a filled shape.
Item {
    id: button

    required property string text
    required property color textColor
    required property font font
    property string imageName: ""
    property color iconTintColor: "white"
    property color borderColor: "transparent"
    property real cornerRadius: 0
    property real borderWidth: 0
    required property color backgroundColor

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

    readonly property bool hasImage: imageName.length > 0

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 25)

    Rectangle {
        anchors.fill: parent
        color: button.backgroundColor
        radius: button.cornerRadius
        border.color: button.borderColor
        border.width: button.borderWidth
    }

    Row {
        id: row
        anchors.centerIn: parent

        PartyImage {
            objectName: "icon"
            visible: button.hasImage
            width: 25
            height: 25
            anchors.verticalCenter: parent.verticalCenter
            imageName: button.imageName
            tintColor: button.iconTintColor
        }
        Item {
            objectName: "iconGap"
            visible: button.hasImage
            width: 8
            height: 1
        }
        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.textColor
            font: button.font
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
