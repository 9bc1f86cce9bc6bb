import QtQuick
import WatchParty

// A tinted module image in a larger tap area. Reachable with Tab; Space or Enter presses it.
// `accessibleName` says what it does.
Item {
    id: button

    required property string imageName
    required property string accessibleName
    property color tintColor: "white"
    property real iconSize: 20

    signal clicked()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleName
    Accessible.onPressAction: button.clicked()
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    PartyImage {
        anchors.centerIn: parent
        width: button.iconSize
        height: button.iconSize
        imageName: button.imageName
        tintColor: button.tintColor
    }

    // Keyboard focus shows as a thin ring.
    Rectangle {
        anchors.fill: parent
        visible: button.activeFocus
        color: "transparent"
        radius: 4
        border.color: Colors.themeColor
        border.width: 1
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
