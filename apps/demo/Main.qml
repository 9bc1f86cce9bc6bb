import QtQuick
import QtQuick.Window
import WatchParty
import WatchPartyDemo

// The demo host: its player and what it does for the party on the left, the watch party on the right.
Window {
    id: window

    required property DemoHost host
    required property KTWatchPartyViewModel viewModel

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
