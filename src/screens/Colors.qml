pragma Singleton
import QtQuick

// The module's colours. A colour used in more than one place is named here once; rgb() (0-255
// components) is for a colour that appears once.
QtObject {
    readonly property color themeColor: Qt.rgba(0.851, 0, 0.553, 1)
    readonly property color textFieldPlaceHolderColor: Qt.rgba(0.631, 0.631, 0.631, 1)
    /// Behind every screen and sheet.
    readonly property color background: Qt.rgba(13 / 255, 14 / 255, 16 / 255, 1)
    /// Bars, headers and other people's chat bubbles, one step above the background.
    readonly property color surface: Qt.rgba(23 / 255, 24 / 255, 26 / 255, 1)
    /// The user's own chat bubbles, tiles and slider tracks, a step above the surface.
    readonly property color raisedSurface: Qt.rgba(43 / 255, 43 / 255, 43 / 255, 1)
    /// Secondary text and icons: hints, captions, idle controls.
    readonly property color textSecondary: Qt.rgba(181 / 255, 181 / 255, 181 / 255, 1)
    /// The menu's section titles and counts.
    readonly property color menuLabel: Qt.rgba(162 / 255, 162 / 255, 162 / 255, 1)
    /// Lines between the buttons of a prompt.
    readonly property color separator: Qt.rgba(79 / 255, 82 / 255, 86 / 255, 1)
    /// A prompt's action buttons.
    readonly property color link: Qt.rgba(85 / 255, 158 / 255, 248 / 255, 1)
    /// The tooltip's bubble and its arrow.
    readonly property color toolTip: Qt.rgba(20 / 255, 20 / 255, 20 / 255, 1)

    function rgb(red, green, blue, opacity = 1) {
        return Qt.rgba(red / 255, green / 255, blue / 255, opacity)
    }
}
