import QtQuick
import WatchParty
import WatchPartyDemo

// What the host application did for the watch party: one card per request it answers.
Grid {
    id: panels

    required property DemoHost host
    readonly property real cardWidth: (width - 2 * spacing) / 3

    columns: 3
    spacing: 12

    HostCard {
        title: "Token signer"
        width: panels.cardWidth
        height: 128
        Column {
            spacing: 4
            Text { text: panels.host.tokensIssued + " token(s) issued"; color: "white"; font: Fonts.getMediumFont(14) }
            Text { text: "Party service: " + panels.host.serviceStatus; color: "#b5b5b5"; font: Fonts.getRegularFont(12); width: panels.cardWidth - 28; elide: Text.ElideRight }
        }
    }
    HostCard {
        title: "Invitation"
        width: panels.cardWidth
        height: 128
        Column {
            spacing: 4
            visible: panels.host.invitationRoom.length > 0
            Text { objectName: "invitationRoom"; text: "Room  " + panels.host.invitationRoom; color: "white"; font: Fonts.getMediumFont(14); elide: Text.ElideRight; width: panels.cardWidth - 28 }
            Text { objectName: "invitationPin"; text: "PIN  " + panels.host.invitationPin; color: "white"; font: Fonts.getBoldFont(14) }
            Text { text: "from " + panels.host.invitationFrom; color: "#b5b5b5"; font: Fonts.getMediumFont(14) }
        }
        Text {
            visible: panels.host.invitationRoom.length === 0
            text: "Nothing shared yet"
            color: "#6d6d75"
            font: Fonts.getMediumFont(14)
        }
    }
    HostCard {
        title: "Player volume"
        width: panels.cardWidth
        height: 128
        Column {
            spacing: 8
            Text { text: Math.round(panels.host.playerVolume * 100) + "%"; color: "white"; font: Fonts.getBlackFont(24) }
            Rectangle {
                width: panels.cardWidth - 28
                height: 6
                radius: 3
                color: "#2b2b30"
                Rectangle { width: parent.width * panels.host.playerVolume; height: parent.height; radius: 3; color: Colors.themeColor }
            }
            Text {
                text: "Sound: " + panels.host.programmeSoundStatus
                color: "#b5b5b5"
                font: Fonts.getMediumFont(12)
                width: panels.cardWidth - 28
                elide: Text.ElideRight
            }
        }
    }
    HostCard {
        title: "Login"
        width: panels.cardWidth
        height: 128
        Column {
            spacing: 8
            Text {
                text: panels.host.loginRequested ? "The party needs a logged-in user." : "Logged in"
                color: panels.host.loginRequested ? "white" : "#b5b5b5"
                font: Fonts.getMediumFont(14)
            }
            Row {
                visible: panels.host.loginRequested
                spacing: 8
                SimpleTextButton {
                    width: 96; height: 32
                    text: "Log in"; textColor: "white"; font: Fonts.getMediumFont(14)
                    backgroundColor: Colors.themeColor; cornerRadius: 16
                    onClicked: panels.host.logIn()
                }
                SimpleTextButton {
                    width: 80; height: 32
                    text: "Later"; textColor: "#b5b5b5"; font: Fonts.getMediumFont(14)
                    onClicked: panels.host.dismissLogin()
                }
            }
        }
    }
    HostCard {
        title: "Terms & conditions"
        width: panels.cardWidth
        height: 128
        Text {
            width: panels.cardWidth - 28
            wrapMode: Text.WrapAnywhere
            text: panels.host.termsLink.length > 0 ? "Opened " + panels.host.termsLink : "Not opened"
            color: panels.host.termsLink.length > 0 ? "white" : "#6d6d75"
            font: Fonts.getMediumFont(14)
        }
    }
    HostCard {
        title: "Analytics (" + panels.host.eventCount + ")"
        width: panels.cardWidth
        height: 128
        Column {
            spacing: 1
            Repeater {
                model: panels.host.recentEvents.slice(0, 4)
                delegate: Text {
                    required property string modelData
                    width: panels.cardWidth - 28
                    elide: Text.ElideRight
                    text: modelData
                    color: "white"
                    font: Fonts.getRegularFont(12)
                }
            }
            Text {
                width: panels.cardWidth - 28
                elide: Text.ElideLeft
                text: panels.host.analyticsPath
                color: "#6d6d75"
                font: Fonts.getRegularFont(12)
            }
        }
    }
}
