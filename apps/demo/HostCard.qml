import QtQuick
import WatchParty

// One panel of the demo host: a title and what the host did last.
Rectangle {
    id: card

    property string title
    default property alias content: body.data

    radius: 12
    color: "#15161a"
    border.color: "#26272d"
    border.width: 1

    Text {
        id: heading
        x: 14
        y: 10
        text: card.title.toUpperCase()
        color: "#9a9aa3"
        font: Fonts.getBoldFont(12)
    }
    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 14
        anchors.topMargin: 8
    }
}
