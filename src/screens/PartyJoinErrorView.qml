pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The sheet over the screens while the last create or join failed.
Item {
    id: sheet
    objectName: "PartyJoinErrorView"

    required property KTWatchPartyViewModel viewModel

    signal clickCloseButton()

    /// [primary, secondary] for the current error.
    function getErrorMessage() {
        return sheet.viewModel.session.errorMessage
    }

    readonly property var errorMessage: sheet.viewModel.session.errorMessage

    VisualEffectView {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 50
        spacing: 10

        Text {
            objectName: "primary"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: sheet.errorMessage[0]
            color: "white"
            font: Fonts.getBoldFont(18)
        }
        Text {
            objectName: "secondary"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: sheet.errorMessage[1]
            color: Qt.rgba(1, 1, 1, 0.8)
            font: Fonts.getMediumFont(14)
        }
    }

    Item {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10 + SafeArea.top
        width: 45
        height: 45

        PartyImage {
            anchors.centerIn: parent
            width: 20
            height: 20
            imageName: "system_xmark"
            tintColor: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.clickCloseButton()
        }
    }
}
