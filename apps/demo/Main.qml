import QtQuick
import QtQuick.Window
import WatchParty
import WatchPartyDemo

// The demo host: its player and what it does for the party on the left, the watch party on the right.
Window {
    id: window

    required property DemoHost host
    required property KTWatchPartyViewModel viewModel
    // The in-process friends (windowed runs without a party server); null otherwise.
    property QtObject friends: null

    width: 1280
    height: 820
    minimumWidth: 1000
    minimumHeight: 700
    visible: true
    color: "#08090b"
    title: "Watch party \u2014 demo host"

    Item {
        id: stage
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: panel.left
        anchors.margins: 16

        ProgrammePlayer {
            id: player
            width: parent.width
            height: Math.min(parent.height - panels.height - 16, width * 9 / 16)
            volume: window.host.playerVolume
            playback: window.viewModel.playback
        }

        // The in-process friends' players, which follow the party as their hosts would.
        Text {
            id: friendsPlayers
            objectName: "friendsPlayers"
            anchors.left: player.left
            anchors.bottom: player.bottom
            anchors.margins: 10
            visible: text.length > 0
            color: "white"
            style: Text.Outline
            styleColor: "#80000000"
            font: Fonts.getMediumFont(12)
            Timer {
                interval: 500
                running: window.friends !== null
                repeat: true
                onTriggered: friendsPlayers.text = window.friends.playersText
            }
        }

        HostPanels {
            id: panels
            anchors.top: player.bottom
            anchors.topMargin: 16
            width: parent.width
            host: window.host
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
            id: partyView
            objectName: "partyView"
            anchors.fill: parent
            anchors.leftMargin: 1
            viewModel: window.viewModel
            onRequestToGetJwtToken: window.host.requestToGetJwtToken()
            onPressTermsAndConditionLink: (url) => window.host.pressTermsAndConditionLink(url)
            onRequestToShareInvite: (meetingID, meetingPIN, userName) => window.host.requestToShareInvite(meetingID, meetingPIN, userName)
            onRequiredToChangeMediaPlayerVolume: (level) => window.host.requiredToChangeMediaPlayerVolume(level)
            onRequestForUserLogin: window.host.requestForUserLogin()
            onRequestToSendAnalyticsEvent: (event) => window.host.requestToSendAnalyticsEvent(event)
            onRequiredToFollowParty: (request) => player.follow(request)
        }
    }
}
