pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// Shown until the configuration arrives.
Rectangle {
    id: loading
    objectName: "ConfigLoadingView"

    required property KTWatchPartyViewModel viewModel
    property bool isImageDownloaded: false

    color: Colors.background

    PartyImage {
        objectName: "loader"
        anchors.centerIn: parent
        width: 120
        height: 120
        imageName: "kt_wp_party_loader"
        tintColor: "white"
    }

    Text {
        objectName: "initialising"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 + SafeArea.bottom
        text: "Initialising..."
        color: "white"
        font: Fonts.getBoldFont(12)
    }
}
