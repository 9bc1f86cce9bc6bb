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

    Row {
        id: line
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0

        Item {
            width: 20
            height: 23
            PartyImage {
                width: 20
                height: 20
                imageName: "kt_wp_party_loader"
                tintColor: Colors.rgb(181, 181, 181)
            }
        }
        Text {
            id: you
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("You")
            color: "white"
            font: Fonts.getMediumFont(12)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: " "
            font: Fonts.getMediumFont(12)
        }
        Text {
            id: started
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("started the party")
            color: Colors.rgb(161, 161, 161)
            font: Fonts.getRegularFont(12)
        }
    }
}
