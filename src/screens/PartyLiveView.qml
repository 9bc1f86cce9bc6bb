pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The live party (participants as tiles and the bottom bar for now; the full screen comes later).
Item {
    id: live
    objectName: "PartyLiveView"

    required property KTWatchPartyViewModel viewModel

    Grid {
        id: tiles
        anchors.top: parent.top
        anchors.topMargin: 16 + SafeArea.top
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 2
        spacing: 8

        Repeater {
            model: live.viewModel.allUsers
            delegate: Rectangle {
                id: tile
                required property QtObject modelData
                width: (live.width - 40) / 2
                height: width * 4 / 3
                radius: 12
                color: Colors.rgb(43, 43, 43)
                border.width: 2
                border.color: tile.modelData.id === live.viewModel.loudestUserUid ? Colors.themeColor
                                                                                  : "transparent"
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: tile.modelData.displayName
                    color: "white"
                    font: Fonts.getMediumFont(14)
                }
                PartyImage {
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    width: 18
                    height: 18
                    imageName: tile.modelData.isAudioMuted ? "kt_wp_mic_off" : "kt_wp_mic_on"
                    tintColor: "white"
                }
            }
        }
    }

    RoundedCornersShape {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 74 + SafeArea.bottom
        color: Colors.rgb(23, 24, 26)
        radius: 16
        corners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 15
            spacing: 30

            Repeater {
                model: [
                    { name: live.viewModel.isLocalUserVideoMuted ? "kt_wp_video_off" : "kt_wp_video_on", action: "video" },
                    { name: live.viewModel.isLocalUserMicMuted ? "kt_wp_mic_off" : "kt_wp_mic_on", action: "mic" },
                    { name: "kt_wp_cross_icon", action: "exit" },
                    { name: "kt_wp_menu_icon", action: "menu" }
                ]
                delegate: Rectangle {
                    id: barButton
                    required property var modelData
                    objectName: "bar_" + modelData.action
                    width: 44
                    height: 44
                    radius: 22
                    color: modelData.action === "exit" ? Colors.rgb(245, 0, 49) : "transparent"
                    border.width: modelData.action === "exit" ? 0 : 1
                    border.color: Colors.rgb(181, 181, 181)

                    PartyImage {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        imageName: barButton.modelData.name
                        tintColor: barButton.modelData.action === "exit" ? "white" : Colors.rgb(181, 181, 181)
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            switch (barButton.modelData.action) {
                            case "video": live.viewModel.muteUnmuteLocalVideo(); break
                            case "mic": live.viewModel.muteUnmuteLocalMic(); break
                            case "exit": live.viewModel.openLeavePartyConfirmView(); break
                            case "menu": live.viewModel.openPartyMenuView(); break
                            }
                        }
                    }
                }
            }
        }
    }
}
