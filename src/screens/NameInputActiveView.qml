pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import WatchParty

// The full-screen name editor. The typed text lives only while the editor is open.
// Sending (the send button, or a tap anywhere outside the field) hands the text to `pressSendButton`.
Item {
    id: editor
    objectName: "NameInputActiveView"

    required property KTWatchPartyViewModel viewModel
    /// The text the field starts with.
    required property string initialName
    readonly property alias currentNameText: field.text

    signal pressSendButton(string name)

    function send() {
        editor.pressSendButton(editor.currentNameText)
        ViewExtensions.hideKeyboard()
    }

    VisualEffectView {
        anchors.fill: parent
        blocksInput: false
    }

    // The blurred backdrop submits like the send button.
    MouseArea {
        objectName: "backdrop"
        anchors.fill: parent
        onClicked: editor.send()
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 0

        Text {
            objectName: "label"
            Layout.fillWidth: true
            Layout.preferredHeight: 22
            Layout.leftMargin: 15
            verticalAlignment: Text.AlignVCenter
            text: editor.viewModel.configuration.sdkUIStrings.confirmInputNameLabel
            color: "white"
            font: Fonts.getMediumFont(12)
        }

        Item {
            objectName: "inputBar"
            Layout.fillWidth: true
            // The bar rides on top of the on-screen keyboard.
            Layout.preferredHeight: 56 + editor.viewModel.keyboard.keyboardHeight

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 56
                color: Colors.background

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 5
                    spacing: 0

                    RoundCornerBackground {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 36
                        backgroundColor: Colors.surface
                        cornerRadius: 18

                        FirstResponderTextField {
                            id: field
                            objectName: "nameField"
                            anchors.left: parent.left
                            anchors.right: counter.left
                            anchors.leftMargin: 16
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            height: parent.height
                            text: editor.initialName
                            fontSize: 14
                            textColor: "white"
                            textCountLimit: 25
                            placeHolder: editor.viewModel.configuration.sdkUIStrings.enterYourNameLabel
                        }
                        Text {
                            id: counter
                            objectName: "counter"
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: TextFormat.length(editor.currentNameText) + "/25"
                            color: "grey"
                            font: Fonts.getRegularFont(10)
                        }
                    }

                    Item {
                        objectName: "sendButton"
                        Layout.preferredWidth: 35
                        Layout.fillHeight: true

                        PartyImage {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            imageName: "send"
                            tintColor: Colors.themeColor
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: editor.send()
                        }
                    }
                }
            }
        }
    }
}
