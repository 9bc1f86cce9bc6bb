pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// Covers everything while the network is gone.
Rectangle {
    id: banner
    objectName: "NoNetworkInfoView"

    required property KTWatchPartyViewModel viewModel

    color: Qt.rgba(0, 0, 0, 0.8)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 10

        Text {
            objectName: "primary"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: banner.viewModel.configuration.sdkUIStrings.noInternetPrimaryLabel
            color: "white"
            font: Fonts.getMediumFont(16)
        }
        Text {
            objectName: "secondary"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: banner.viewModel.configuration.sdkUIStrings.noInternetSecondaryLabel
            color: "white"
            font: Fonts.getRegularFont(16)
        }
    }
}
