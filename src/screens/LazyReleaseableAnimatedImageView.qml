// Not ComponentBehavior: Bound: Qt 6.4 Loaders refuse to build bound inline components.
import QtQuick
import WatchParty

// One animated GIF that holds its animation only while it is shown. Hidden (its row pooled, or
// anything above it hidden) or destroyed, it lets the animation go; shown again, it builds a new
// view, which finds the file in the cache. The spinner stands in until the animation is ready, and
// stays when there is nothing to load (no usable address and nothing cached).
Item {
    id: lazy

    required property string fileID
    required property string urlString
    property real cornerRadius: 0
    readonly property bool shouldShowImage: lazy.visible

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("GIF")
    /// The decoded animation is held (for checks of what is kept).
    readonly property bool holdsAnimation: gif.item !== null && (gif.item as GifView).hasAnimation
    /// A decoded frame is drawn, not only the spinner.
    readonly property bool showsFrame: gif.item !== null && (gif.item as GifView).showsFrame

    Loader {
        id: gif
        objectName: "gifView"
        anchors.fill: parent
        active: lazy.shouldShowImage
        sourceComponent: GifView {
            fileID: lazy.fileID
            urlString: lazy.urlString
            cornerRadius: lazy.cornerRadius
        }
    }

    ActivityIndicator {
        objectName: "spinner"
        anchors.centerIn: parent
        width: 20
        height: 20
        visible: gif.item === null || (gif.item as GifView).awaitingImage
    }
}
