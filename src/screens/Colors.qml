pragma Singleton
import QtQuick

// The module's colours. Every other colour of the screens is made with rgb() from 0-255 components.
QtObject {
    readonly property color themeColor: Qt.rgba(0.851, 0, 0.553, 1)
    readonly property color textFieldPlaceHolderColor: Qt.rgba(0.631, 0.631, 0.631, 1)

    function rgb(red, green, blue, opacity = 1) {
        return Qt.rgba(red / 255, green / 255, blue / 255, opacity)
    }
}
