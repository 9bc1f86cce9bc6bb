pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The dark, ultra-thin blur behind dimmed overlays. It blurs the nearest enclosing layer that
// declares `wpBackdrop`. Where the scene graph cannot run effects (the software renderer), a dark
// translucent layer takes the same role. It takes the taps that fall on it unless told otherwise.
Item {
    id: effect

    property bool blocksInput: true
    property Item backdrop: null
    readonly property bool blurs: blurLoader.status === Loader.Ready

    Component.onCompleted: {
        for (let p = effect.parent; p; p = p.parent) {
            if (p.wpBackdrop !== undefined && p.wpBackdrop !== null) {
                effect.backdrop = p.wpBackdrop
                break
            }
        }
    }

    Loader {
        id: blurLoader
        anchors.fill: parent
        active: effect.backdrop !== null && effect.GraphicsInfo.api !== GraphicsInfo.Software
                && effect.GraphicsInfo.api !== GraphicsInfo.Unknown
        // Loaded by address so the effects plugin is only brought in where it can draw.
        source: active ? "BackdropBlur.qml" : ""
        onLoaded: {
            item.sourceItem = effect.backdrop
            item.sourceRect = Qt.binding(() => effect.mapToItem(effect.backdrop, 0, 0, effect.width, effect.height))
        }
    }

    Rectangle {
        objectName: "dimLayer"
        anchors.fill: parent
        color: effect.blurs ? Qt.rgba(0.05, 0.055, 0.063, 0.45) : Qt.rgba(0.05, 0.055, 0.063, 0.85)
    }

    MouseArea {
        anchors.fill: parent
        enabled: effect.blocksInput
        hoverEnabled: effect.blocksInput
        onWheel: (wheel) => wheel.accepted = true
    }
}
