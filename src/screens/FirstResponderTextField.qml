pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// A single-line field limited to `textCountLimit` user-perceived characters. It takes its text from
// `text` once, when created; after that its own editing is the only source of the text, which it
// writes back to `text`. It asks for the keyboard focus once, 0.25 s after it first appears.
Item {
    id: field

    property string text
    property real fontSize: 14
    property color textColor: "white"
    property int textCountLimit: 25
    property string placeHolder
    /// Set once the one focus request has run.
    property bool becomeFirstResponder: false

    /// Enter was pressed in the field.
    signal accepted()

    implicitHeight: input.implicitHeight
    implicitWidth: 120

    function didTextFieldValueChange() {
        const limited = TextFormat.limit(input.text, field.textCountLimit)
        if (limited !== input.text)
            input.text = limited
        field.text = limited
    }

    TextInput {
        id: input
        objectName: "input"
        anchors.fill: parent
        verticalAlignment: TextInput.AlignVCenter
        color: field.textColor
        font.pixelSize: field.fontSize
        font.weight: Font.Medium
        clip: true
        selectByMouse: true
        // Names: no autocorrection, no predictive text.
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhPreferLatin
        onTextEdited: field.didTextFieldValueChange()
        onAccepted: field.accepted()
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: field.placeHolder
    }

    Text {
        objectName: "placeholder"
        anchors.fill: parent
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: field.placeHolder
        color: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)
        font: input.font
        elide: Text.ElideRight
    }

    Timer {
        id: focusRequest
        interval: 250
        onTriggered: {
            input.forceActiveFocus()
            field.becomeFirstResponder = true
        }
    }

    Component.onCompleted: {
        input.text = TextFormat.limit(field.text, field.textCountLimit)
        // Assigning drops any binding on `text`: from here on only the field's editing writes it.
        field.text = input.text
        if (!field.becomeFirstResponder)
            focusRequest.start()
    }
}
