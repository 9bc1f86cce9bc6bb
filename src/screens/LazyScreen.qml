import QtQuick

// A screen of this module that is compiled and built only when it is first shown, so start-up pays
// only for what the first picture draws. `screen` names the view; `properties` are handed to it at
// creation (its required properties among them).
Loader {
    id: lazy

    required property string screen
    property var properties: ({})

    Component.onCompleted: lazy.setSource(lazy.screen + ".qml", lazy.properties)
}
