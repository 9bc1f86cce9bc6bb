pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import WatchParty

// Bottom banner while the camera and microphone prompts are up. Whoever places it caps its
// height at 110; whatever does not fit is clipped.
Item {
    id: banner
    objectName: "CameraMicPermissionInfoView"

    required property KTWatchPartyViewModel viewModel

    implicitHeight: row.implicitHeight + 16 + 25
    clip: true

    VisualEffectView {
        anchors.fill: parent
    }

    RowLayout {
        id: row
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        spacing: 15

        PartyImage {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            imageName: "error"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 0

            Text {
                objectName: "header"
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                verticalAlignment: Text.AlignVCenter
                text: banner.viewModel.configuration.sdkUIStrings.micCameraPermissionHeaderLabel
                color: "white"
                font: Fonts.getBoldFont(16)
            }
            Text {
                objectName: "message"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: banner.viewModel.configuration.sdkUIStrings.micCameraPermissionMessageLabel
                color: "white"
                font: Fonts.getMediumFont(14)
            }
        }
    }
}
