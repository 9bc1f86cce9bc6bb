pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// A tinted module image in a tap area: the small buttons of the bars, banners and sheets. The image has
// no text, so `accessibleName` says what the button does.
Item {
    id: button

    required property string imageName
    required property string accessibleName
    property color tintColor: "white"
    property real iconSize: 25
    property real cornerRadius: 0

    signal clicked()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    PartyImage {
        objectName: "icon"
        anchors.centerIn: parent
        width: button.iconSize
        height: button.iconSize
        imageName: button.imageName
        tintColor: button.tintColor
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
