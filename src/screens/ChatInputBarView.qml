import QtQuick
import WatchParty

// The chat's input bar: the message pill (field, placeholder, and the GIF button when GIFs are on)
// and the send button. Enter in the field sends like the button.
Rectangle {
    id: bar
    objectName: "ChatInputBarView"

    required property KTWatchPartyViewModel viewModel
    readonly property alias currentChatText: field.text

    signal sendPressed()
    signal gifPressed()

    function clearText() {
        field.clear()
    }

    implicitHeight: 12.5 + 35
    color: Colors.background

    RoundCornerBackground {
        id: pill
        objectName: "messagePill"
        x: 10
        y: 12.5
        width: sendButton.x - x
        height: 35
        backgroundColor: Colors.surface
        cornerRadius: 16

        Text {
            objectName: "messagePlaceholder"
            anchors.fill: field
            verticalAlignment: Text.AlignVCenter
            visible: field.text.length === 0
            text: bar.viewModel.configuration.sdkUIStrings.messageLabel
            color: Colors.rgb(139, 139, 139)
            font: Fonts.getRegularFont(14)
            elide: Text.ElideRight
        }

        TextInput {
            id: field
            objectName: "chatField"
            anchors.left: parent.left
            anchors.right: gifButton.visible ? gifButton.left : parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            selectByMouse: true
            color: "white"
            font: Fonts.getMediumFont(14)
            // No autocorrection.
            inputMethodHints: Qt.ImhNoPredictiveText
            activeFocusOnTab: true
            Accessible.role: Accessible.EditableText
            Accessible.name: bar.viewModel.configuration.sdkUIStrings.messageLabel
            onAccepted: bar.sendPressed()
        }

        IconButton {
            id: gifButton
            objectName: "gifButton"
            visible: bar.viewModel.chat.isGifEnabled
            anchors.right: parent.right
            anchors.rightMargin: 7
            anchors.verticalCenter: parent.verticalCenter
            width: 35
            height: 30
            iconSize: 25
            imageName: "kt_wp_gif_icon"
            tintColor: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)
            accessibleName: bar.viewModel.configuration.sdkUIStrings.gifsLabel
            onClicked: bar.gifPressed()
        }
    }

    IconButton {
        id: sendButton
        iconSize: 20
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 7.5
        y: pill.y
        width: 32
        height: pill.height
        imageName: "send"
        tintColor: "white"
        accessibleName: qsTr("Send")
        onClicked: bar.sendPressed()
    }
}
