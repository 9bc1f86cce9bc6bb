import QtQuick
import QtQuick.Window
import WatchParty
import ExampleHost

// The host's window: its own player on the left, the watch party in a panel on the right.
Window {
    id: window

    required property KTWatchPartyViewModel viewModel
    required property ExampleHost host
    required property ExamplePlayer player

    width: 1280
    height: 820
    visible: true
    color: "#08090b"
    title: "Watch party \u2014 example host"

    // The player stand-in: a programme that plays, pauses and seeks, at the volume the party asks for.
    Rectangle {
        id: screen
        anchors.left: parent.left
        anchors.right: panel.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        height: width * 9 / 16
        color: "#1b1d24"

        Text {
            anchors.centerIn: parent
            text: "The programme"
            color: "white"
            font.pixelSize: 28
        }

        Rectangle {
            id: progress
            anchors.left: parent.left
            anchors.bottom: controls.top
            height: 4
            width: screen.width * window.player.progress
            color: "#e50914"
        }

        Row {
            id: controls
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 8
            Repeater {
                model: [ { name: "back", label: "\u00ab 10 s" }, { name: "play", label: "" }, { name: "forward", label: "10 s \u00bb" } ]
                delegate: Rectangle {
                    id: button
                    required property var modelData
                    objectName: "player_" + button.modelData.name
                    width: 64
                    height: 30
                    radius: 6
                    color: area.pressed ? "#3a3d48" : "#2b2d35"
                    Text {
                        anchors.centerIn: parent
                        color: "white"
                        font.pixelSize: 13
                        text: button.modelData.name === "play" ? (window.player.playing ? "Pause" : "Play") : button.modelData.label
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        onClicked: {
                            if (button.modelData.name === "play")
                                window.player.togglePlay()
                            else
                                window.player.skip(button.modelData.name === "back" ? -10 : 10)
                        }
                    }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: window.player.timeText
                color: "white"
                font.pixelSize: 14
            }
        }

        Text {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            text: "volume " + Math.round(window.host.playerVolume * 100) + " %"
            color: "#b5b5b5"
            font.pixelSize: 14
        }
    }

    // The host's own line about the party: why the last create or join failed.
    Text {
        anchors.left: screen.left
        anchors.top: screen.bottom
        anchors.topMargin: 12
        visible: text.length > 0
        text: window.host.partyStatus
        color: "#ff8a8a"
        font.pixelSize: 16
    }

    Rectangle {
        id: panel
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 402
        color: "#26272d"

        KTWatchPartyView {
            anchors.fill: parent
            viewModel: window.viewModel
            onRequestToGetJwtToken: window.host.fetchToken()
            onPressTermsAndConditionLink: (url) => Qt.openUrlExternally(url)
            onRequestToShareInvite: (meetingID, meetingPIN, userName) => window.host.share(meetingID, meetingPIN, userName)
            onRequiredToChangeMediaPlayerVolume: (level) => window.host.playerVolume = level
            onRequestForUserLogin: window.host.showLogin()
            onRequestToSendAnalyticsEvent: (event) => window.host.track(event)
            onRequiredToFollowParty: (request) => window.player.follow(request)
        }
    }
}
