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
            model: live.viewModel.roster.participants
            delegate: Rectangle {
                id: tile
                required property string displayName
                required property bool audioMuted
                required property bool loudest
                width: (live.width - 40) / 2
                height: width * 4 / 3
                radius: 12
                color: Colors.rgb(43, 43, 43)
                border.width: 2
                border.color: tile.loudest ? Colors.themeColor : "transparent"
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: tile.displayName
                    color: "white"
                    font: Fonts.getMediumFont(14)
                }
                PartyImage {
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    width: 18
                    height: 18
                    imageName: tile.audioMuted ? "kt_wp_mic_off" : "kt_wp_mic_on"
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
                model: live.viewModel.media.tabBarItems
                delegate: Rectangle {
                    id: barButton
                    required property tabBarItem modelData
                    objectName: "barButton" + modelData.id
                    width: 44
                    height: 44
                    radius: 22
                    color: modelData.backgroundColor
                    border.width: 1
                    border.color: modelData.borderColor

                    PartyImage {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        imageName: barButton.modelData.icon
                        tintColor: barButton.modelData.iconTintColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: live.viewModel.didPressTabBarItem(barButton.modelData.id)
                    }
                }
            }
        }
    }
}
