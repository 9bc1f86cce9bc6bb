pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The name error: a pointer up at the name line, then the message in red on a near-black box.
Column {
    id: tip

    required property string message

    PartyImage {
        x: 8
        width: 24
        height: 8
        imageName: "kt_tool_tip_arrow"
        tintColor: Colors.toolTip
    }

    RoundedCornersShape {
        width: label.implicitWidth + 32
        height: label.implicitHeight + 12
        color: Colors.toolTip
        radius: 8
        corners: RoundedCornersShape.AllCorners

        Text {
            id: label
            objectName: "message"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: tip.message
            color: Colors.rgb(245, 0, 49)
            font: Fonts.getMediumFont(12)
        }
    }
}
