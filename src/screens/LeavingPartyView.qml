pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// Shown from the confirmed leave until the meeting reports the departure.
Item {
    id: leaving
    objectName: "LeavingPartyView"

    required property KTWatchPartyViewModel viewModel

    VisualEffectView {
        anchors.fill: parent
    }

    Text {
        objectName: "label"
        anchors.centerIn: parent
        text: leaving.viewModel.configuration.sdkUIStrings.leavingPartyLabel
        color: "white"
        font: Fonts.getMediumFont(16)
    }
}
