import QtQuick
import QtQuick.Window
import WatchParty
import ExampleHost

// The host's window: its own player on the left, the watch party in a panel on the right.
Window {
    id: window

    required property KTWatchPartyViewModel viewModel
    required property ExampleHost host

    width: 1280
    height: 820
    visible: true
    color: "#08090b"
    title: "Watch party \u2014 example host"

    // The player stand-in: a programme that plays, at the volume the party asks for.
    Rectangle {
        id: player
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
            anchors.bottom: parent.bottom
            height: 4
            color: "#e50914"
            NumberAnimation on width {
                from: 0
                to: player.width
                duration: 60000
                loops: Animation.Infinite
            }
        }

        Text {
            anchors.right: parent.right
            anchors.bottom: progress.top
            anchors.margins: 12
            text: "volume " + Math.round(window.host.playerVolume * 100) + " %"
            color: "#b5b5b5"
            font.pixelSize: 14
        }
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
        }
    }
}
