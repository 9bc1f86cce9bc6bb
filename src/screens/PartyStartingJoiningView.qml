pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// While the party is being created and/or joined.
Item {
    id: starting
    objectName: "PartyStartingJoiningView"

    required property KTWatchPartyViewModel viewModel
    required property bool isStarting

    Column {
        anchors.centerIn: parent
        width: Math.min(300, parent.width)
        spacing: 35

        PartyImage {
            objectName: "loader"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 90
            height: 90
            imageName: "kt_wp_party_loader"
            tintColor: Colors.rgb(200, 200, 200)
        }

        Text {
            objectName: "label"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: starting.isStarting ? starting.viewModel.configuration.sdkUIStrings.startingPartyLabel
                                      : starting.viewModel.configuration.sdkUIStrings.joiningPartyLabel
            color: Colors.textSecondary
            font: Fonts.getMediumFont(16)
        }
    }
}
