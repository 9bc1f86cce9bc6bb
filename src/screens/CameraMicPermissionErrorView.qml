pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import WatchParty

// The dialog after camera or microphone access was refused: cancel, or go to the settings.
Item {
    id: dialog
    objectName: "CameraMicPermissionErrorView"

    required property KTWatchPartyViewModel viewModel

    signal pressCancelButton()
    signal pressSettingsButton()

    VisualEffectView {
        anchors.fill: parent
    }

    RoundedCornersShape {
        objectName: "dialog"
        anchors.centerIn: parent
        width: 280
        height: content.implicitHeight
        color: Colors.rgb(60, 64, 67)
        radius: 8
        corners: RoundedCornersShape.AllCorners

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 0

            Text {
                objectName: "message"
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: dialog.viewModel.configuration.sdkUIStrings.micCameraPermissionErrorLabel
                color: "white"
                font: Fonts.getRegularFont(14)
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.preferredHeight: 1
                color: Colors.separator
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                spacing: 0

                SimpleTextButton {
                    objectName: "cancelButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    text: dialog.viewModel.configuration.sdkUIStrings.cancel
                    textColor: Colors.link
                    font: Fonts.getMediumFont(16)
                    onClicked: dialog.pressCancelButton()
                }
                Rectangle {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    color: Colors.separator
                }
                SimpleTextButton {
                    objectName: "settingsButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    text: dialog.viewModel.configuration.sdkUIStrings.settingsLabel
                    textColor: Colors.link
                    font: Fonts.getMediumFont(16)
                    onClicked: dialog.pressSettingsButton()
                }
            }
        }
    }
}
