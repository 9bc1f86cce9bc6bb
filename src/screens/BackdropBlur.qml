import QtQuick
import Qt5Compat.GraphicalEffects

// The blurred picture of a backdrop region; loaded by VisualEffectView where effects can draw.
Item {
    id: blur

    property Item sourceItem: null
    property rect sourceRect

    ShaderEffectSource {
        id: capture
        anchors.fill: parent
        sourceItem: blur.sourceItem
        sourceRect: blur.sourceRect
        visible: false
    }

    FastBlur {
        anchors.fill: parent
        source: capture
        radius: 48
    }
}
