pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The live screen's top bar: the video/chat switch, then the switch-camera and add-participant buttons.
// It stays above the chat overlay, whose only way back is the video segment.
RoundedCornersShape {
    id: bar
    objectName: "PartyTopBarView"

    required property KTWatchPartyViewModel viewModel

    color: "black"
    radius: 16
    corners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight

    Rectangle {
        objectName: "switchTrack"
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 180
        height: 40
        radius: 24
        color: Colors.rgb(255, 255, 255, 0.12)

        Row {
            anchors.centerIn: parent

            TextImageButton {
                objectName: "videoSegment"
                width: 90
                height: 34
                text: "Video"
                textColor: "white"
                font: Fonts.getBoldFont(16)
                cornerRadius: 24
                backgroundColor: bar.viewModel.session.isChatViewShown ? "transparent" : Colors.themeColor
                Accessible.checkable: true
                Accessible.checked: !bar.viewModel.session.isChatViewShown
                onClicked: bar.viewModel.session.chooseVideoSegment()
            }
            ChatBadgeButton {
                objectName: "chatSegment"
                width: 90
                height: 34
                text: bar.viewModel.configuration.sdkUIStrings.chatLabel
                textColor: "white"
                font: Fonts.getBoldFont(16)
                cornerRadius: 24
                backgroundColor: bar.viewModel.session.isChatViewShown ? Colors.themeColor : "transparent"
                unreadMessageCount: bar.viewModel.chat.unreadMessageCount
                Accessible.checkable: true
                Accessible.checked: bar.viewModel.session.isChatViewShown
                onClicked: bar.viewModel.session.chooseChatSegment()
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        IconButton {
            objectName: "switchCameraButton"
            width: 41
            height: 50
            imageName: "kt_wp_camera_flip_on"
            accessibleName: "Switch camera"
            // Dark and inert while the camera is off.
            enabled: !bar.viewModel.media.isLocalUserVideoMuted
            tintColor: enabled ? Colors.textSecondary : Colors.rgb(80, 81, 82)
            onClicked: bar.viewModel.media.switchCamera()
        }
        IconButton {
            objectName: "addParticipantButton"
            width: 41
            height: 50
            imageName: "kt_wp_add_participant"
            accessibleName: "Add participants"
            tintColor: Colors.textSecondary
            onClicked: bar.viewModel.session.sendShareInvitationNotification(WP.OverlayScreen.chat)
        }
    }
}
