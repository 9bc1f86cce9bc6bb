pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The party menu (title and close for now; the volume sliders and participants come with it later).
Rectangle {
    id: menu
    objectName: "PartyMenuView"

    required property KTWatchPartyViewModel viewModel

    signal clickCloseButton()

    color: Colors.rgb(13, 14, 16)

    MouseArea {
        anchors.fill: parent
    }

    RoundedCornersShape {
        anchors.fill: parent
        color: Colors.rgb(23, 24, 26)
        radius: 26
        corners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight
    }

    Text {
        x: 25
        y: 15 + SafeArea.top
        height: 35
        verticalAlignment: Text.AlignVCenter
        text: menu.viewModel.sdkUIStrings.menuLabel
        color: "white"
        font: Fonts.getBoldFont(18)
    }

    Item {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 15 + SafeArea.top
        width: 35
        height: 35

        PartyImage {
            anchors.centerIn: parent
            width: 15
            height: 15
            imageName: "system_xmark"
            tintColor: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: menu.clickCloseButton()
        }
    }
}
