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
    // The invitation shared last, as a link to copy and send; and a link received, pasted to open it.
    HostCard {
        title: "Invitation"
        width: panels.cardWidth
        height: 128
        Column {
            spacing: 4
            Text {
                objectName: "invitationLink"
                width: panels.cardWidth - 28
                elide: Text.ElideMiddle
                text: panels.host.invitationLink.length > 0 ? panels.host.invitationLink : "Nothing shared yet"
                color: panels.host.invitationLink.length > 0 ? "white" : "#6d6d75"
                font: Fonts.getMediumFont(12)
            }
            Row {
                spacing: 8
                SimpleTextButton {
                    objectName: "copyInvitation"
                    visible: panels.host.invitationLink.length > 0
                    width: 88; height: 24
                    text: "Copy link"; textColor: "white"; font: Fonts.getMediumFont(12)
                    backgroundColor: Colors.themeColor; cornerRadius: 12
                    onClicked: panels.host.copyInvitation()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: panels.cardWidth - 124
                    elide: Text.ElideRight
                    text: panels.host.invitationNote
                    color: "#b5b5b5"
                    font: Fonts.getRegularFont(12)
                }
            }
            Row {
                spacing: 8
                Rectangle {
                    width: panels.cardWidth - 100; height: 24
                    radius: 6
                    color: "#2b2b30"
                    TextInput {
                        id: pastedLink
                        objectName: "pastedInvitation"
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        color: "white"
                        font: Fonts.getRegularFont(12)
                        onAccepted: panels.host.openInvitation(pastedLink.text)
                    }
                    Text {
                        anchors.fill: pastedLink
                        verticalAlignment: Text.AlignVCenter
                        visible: pastedLink.text.length === 0 && !pastedLink.activeFocus
                        text: "Paste a link to join"
                        color: "#6d6d75"
                        font: Fonts.getRegularFont(12)
                    }
                }
                SimpleTextButton {
                    objectName: "openInvitation"
                    width: 64; height: 24
                    text: "Join"; textColor: "white"; font: Fonts.getMediumFont(12)
                    backgroundColor: "#3a3a42"; cornerRadius: 12
                    onClicked: panels.host.openInvitation(pastedLink.text)
                }
            }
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
