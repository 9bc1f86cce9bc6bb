pragma ComponentBehavior: Bound
import QtQuick

// A text-only button: the text spans the button, placed by `alignment`, always underlined in
// `underlineColor` (clear by default, so no line shows). `alignment` takes Text.AlignLeft,
// Text.AlignRight or Text.AlignHCenter (the values of Qt's alignment flags): reading a value of the
// `Qt` namespace in a binding builds that whole namespace's type, a cost the first screen does not pay.
Item {
    id: button

    required property string text
    required property color textColor
    required property font font
    property int alignment: Text.AlignHCenter
    property color backgroundColor: "transparent"
    property real cornerRadius: 0
    property color borderColor: "transparent"
    property real borderWidth: 0
    property color underlineColor: "transparent"

    signal clicked()

    // Desktop: reachable with Tab, pressed with Space or Return, announced as a button.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: button.backgroundColor
        radius: button.cornerRadius
        border.color: button.borderColor
        border.width: button.borderWidth
    }

    Text {
        id: label
        objectName: "label"
        anchors.fill: parent
        text: button.text
        color: button.textColor
        font: button.font
        horizontalAlignment: button.alignment & Text.AlignLeft ? Text.AlignLeft
                           : button.alignment & Text.AlignRight ? Text.AlignRight : Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    Rectangle {
        objectName: "underline"
        color: button.underlineColor
        height: 1
        width: Math.min(label.contentWidth, button.width)
        y: label.y + (label.height + label.contentHeight) / 2 - 1
        x: label.horizontalAlignment === Text.AlignLeft ? 0
         : label.horizontalAlignment === Text.AlignRight ? button.width - width
         : (button.width - width) / 2
    }

    FocusRing {
        target: button
        radius: button.cornerRadius
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
