pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// A medium spinner: eight spokes fading round the centre, in the theme colour by default.
// It spins while visible.
Item {
    id: indicator

    property color color: Colors.themeColor

    implicitWidth: 20
    implicitHeight: 20

    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Loading")

    Item {
        id: spokes
        anchors.centerIn: parent
        width: Math.min(indicator.width, indicator.height)
        height: width

        Repeater {
            model: 8
            Rectangle {
                id: spoke
                required property int index
                x: (spokes.width - width) / 2
                width: Math.max(2, spokes.width * 0.12)
                height: spokes.height * 0.28
                radius: width / 2
                color: indicator.color
                opacity: 0.25 + 0.75 * spoke.index / 7
                transform: Rotation {
                    origin.x: spoke.width / 2
                    origin.y: spokes.height / 2
                    angle: spoke.index * 45
                }
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
            running: indicator.visible
        }
    }
}
