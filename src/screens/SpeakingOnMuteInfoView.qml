pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The hint that the user is speaking with the microphone off.
Item {
    id: banner
    objectName: "SpeakingOnMuteInfoView"

    required property KTWatchPartyViewModel viewModel

    signal pressCloseButton()

    width: 345
    height: 82

    // A blur cannot be clipped to rounded corners by the software renderer: a rounded, dark, translucent
    // card stands in for it everywhere.
    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Qt.rgba(0.05, 0.055, 0.063, 0.9)
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        spacing: 10

        PartyImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            imageName: "kt_wp_mic_on"
            tintColor: "white"
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: banner.width - 16 - 30 - 10 - 10 - 30 - 20

            Text {
                objectName: "primary"
                width: parent.width
                elide: Text.ElideRight
                text: banner.viewModel.configuration.sdkUIStrings.speakingOnMutePrimaryLabel
                color: "white"
                font: Fonts.getBoldFont(16)
            }
            Text {
                objectName: "secondary"
                width: parent.width
                wrapMode: Text.WordWrap
                text: banner.viewModel.configuration.sdkUIStrings.speakingOnMuteSecondaryLabel
                color: "white"
                font: Fonts.getMediumFont(14)
            }
        }
    }

    IconButton {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        iconSize: 30
        imageName: "kt_wp_cross_icon"
        accessibleName: "Close"
        onClicked: banner.pressCloseButton()
    }
}
