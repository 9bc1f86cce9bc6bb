pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// Asks before leaving; only its two buttons close it.
Item {
    id: confirm
    objectName: "LeavePartyConfirmView"

    required property KTWatchPartyViewModel viewModel

    signal clickConfirLeave()
    signal clickCancel()

    VisualEffectView {
        anchors.fill: parent
    }

    RoundedCornersShape {
        objectName: "sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: sheetColumn.implicitHeight
        color: Colors.surface
        radius: 16
        corners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight

        Column {
            id: sheetColumn
            width: parent.width

            Item { width: 1; height: 10 }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 50
                height: 2
                color: "white"
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "primary"
                anchors.horizontalCenter: parent.horizontalCenter
                text: confirm.viewModel.configuration.sdkUIStrings.leavePartyPrimaryMessage
                color: "white"
                font: Fonts.getBoldFont(16)
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "secondary"
                anchors.horizontalCenter: parent.horizontalCenter
                text: confirm.viewModel.configuration.sdkUIStrings.leavePartySecondaryMessage
                color: Qt.rgba(1, 1, 1, 0.8)
                font: Fonts.getMediumFont(14)
            }
            Item { width: 1; height: 30 }
            SimpleTextButton {
                objectName: "leaveButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 48
                text: confirm.viewModel.configuration.sdkUIStrings.leavePartyButtonLabel
                textColor: "white"
                font: Fonts.getBoldFont(16)
                backgroundColor: Colors.themeColor
                cornerRadius: 24
                onClicked: confirm.clickConfirLeave()
            }
            Item { width: 1; height: 5 }
            SimpleTextButton {
                objectName: "cancelButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 48
                text: confirm.viewModel.configuration.sdkUIStrings.cancel
                textColor: Colors.themeColor
                font: Fonts.getBoldFont(16)
                onClicked: confirm.clickCancel()
            }
            Item { width: 1; height: 25 + SafeArea.bottom }
        }
    }
}
