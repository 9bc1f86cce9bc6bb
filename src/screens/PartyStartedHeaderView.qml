import QtQuick
import WatchParty

// The first line of the chat for the party's starter: the loader artwork, "You started the party".
Item {
    id: header
    objectName: "PartyStartedHeaderView"

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight + 5

    Accessible.role: Accessible.StaticText
    Accessible.name: you.text + " " + started.text

    // The artwork's dots reach its right edge: a gap keeps them off the "Y".
    Row {
        id: line
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 5

        PartyImage {
            objectName: "loaderImage"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            imageName: "kt_wp_party_loader"
            tintColor: Colors.textSecondary
        }
        Row {
            objectName: "startedText"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Text {
                id: you
                objectName: "youText"
                text: qsTr("You")
                color: "white"
                font: Fonts.getMediumFont(12)
            }
            Text {
                text: " "
                font: Fonts.getMediumFont(12)
            }
            Text {
                id: started
                text: qsTr("started the party")
                color: Colors.rgb(161, 161, 161)
                font: Fonts.getRegularFont(12)
            }
        }
    }
}
