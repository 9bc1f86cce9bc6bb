import QtQuick
import WatchParty

// The host's media player, playing a looping programme drawn on the spot: a night-time stage with
// sweeping lights, a band on the equaliser and a running time code. `volume` is the level the
// watch party asks for; the picture shows it and the equaliser plays at that level.
Rectangle {
    id: player

    property real volume: 1.0
    readonly property int programmeSeconds: 90
    property int position: 0

    radius: 14
    clip: true
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#1b0a2e" }
        GradientStop { position: 0.6; color: "#3a0b45" }
        GradientStop { position: 1.0; color: "#0c0610" }
    }

    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: player.position = (player.position + 1) % player.programmeSeconds
    }

    // Stage lights.
    Repeater {
        model: [ { x: 0.18, hue: "#ff4fb8", from: -28, to: 18, ms: 5200 },
                 { x: 0.5, hue: "#8f6bff", from: 22, to: -22, ms: 6100 },
                 { x: 0.82, hue: "#ff7ad9", from: 30, to: -14, ms: 4700 } ]
        delegate: Rectangle {
            id: beam
            required property var modelData
            x: player.width * beam.modelData.x - width / 2
            y: -20
            width: 90
            height: player.height * 0.95
            transformOrigin: Item.Top
            opacity: 0.35
            gradient: Gradient {
                GradientStop { position: 0.0; color: beam.modelData.hue }
                GradientStop { position: 1.0; color: "transparent" }
            }
            SequentialAnimation on rotation {
                loops: Animation.Infinite
                NumberAnimation { from: beam.modelData.from; to: beam.modelData.to; duration: beam.modelData.ms; easing.type: Easing.InOutSine }
                NumberAnimation { from: beam.modelData.to; to: beam.modelData.from; duration: beam.modelData.ms; easing.type: Easing.InOutSine }
            }
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.2
        spacing: 6

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TOURNEXA LIVE"
            color: "white"
            font: Fonts.getBlackFont(24)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Night Session \u00b7 Episode 4"
            color: "#e8c9ff"
            font: Fonts.getMediumFont(14)
        }
    }

    // The band, loud or soft as the volume says. One running phase drives every bar.
    property real phase: 0
    NumberAnimation on phase {
        from: 0
        to: 2 * Math.PI
        duration: 2400
        loops: Animation.Infinite
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: controls.top
        anchors.bottomMargin: 18
        spacing: 5

        Repeater {
            model: 36
            delegate: Rectangle {
                id: bar
                required property int index
                anchors.bottom: parent.bottom
                width: 12
                radius: 3
                height: 8 + 150 * player.volume
                        * (0.2 + 0.7 * Math.abs(Math.sin(player.phase * (1 + bar.index % 3) + bar.index * 0.7)))
                color: Qt.hsla(0.86 - bar.index * 0.006, 0.85, 0.62, 1)
            }
        }
    }

    Item {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 52

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.45)
        }
        Text {
            id: timeCode
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font: Fonts.getMediumFont(14)
            text: player.clock(player.position) + " / " + player.clock(player.programmeSeconds)
        }
        Rectangle {
            anchors.left: timeCode.right
            anchors.right: volumeLabel.left
            anchors.margins: 16
            anchors.verticalCenter: parent.verticalCenter
            height: 4
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.2)
            Rectangle {
                width: parent.width * player.position / player.programmeSeconds
                height: parent.height
                radius: 2
                color: "#d9008d"
            }
        }
        Text {
            id: volumeLabel
            objectName: "playerVolume"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font: Fonts.getMediumFont(14)
            text: "Volume " + Math.round(player.volume * 100) + "%"
        }
    }

    function clock(seconds) {
        const m = Math.floor(seconds / 60)
        const s = seconds % 60
        return (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
    }
}
