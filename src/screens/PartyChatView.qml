pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The chat panel (the panel itself for now; its message list and input come with it later).
Rectangle {
    id: chat
    objectName: "PartyChatView"

    required property KTWatchPartyViewModel viewModel
    property bool isAtBottom: false
    property bool showGIFSelector: false
    property bool showGIFSearch: false

    signal clickCloseButton()

    color: Colors.rgb(13, 14, 16)

    MouseArea {
        anchors.fill: parent
    }
}
