import QtQuick
import WatchParty

// The host's media player, playing a looping programme drawn on the spot: a night-time stage with
// sweeping lights, a band on the equaliser and a running time code. `volume` is the level the
// watch party asks for; the picture shows it and the equaliser plays at that level. The user plays,
// pauses and seeks with the buttons; each change is reported to `playback` (the party's PartyPlayback),
// and follow() does what the party asks, then reports it like any player.
Rectangle {
    id: player

    property real volume: 1.0
    property var playback: null
    readonly property string programmeId: "night-session-4"
    readonly property int programmeSeconds: 90
    // Where the programme was at `baseAt` (milliseconds since 1970), going on at `rate` while playing.
    property real baseMs: 0
    property real baseAt: Date.now()
    property bool playing: true
    property real rate: 1.0
    // The time code, refreshed by the timer below; the programme loops on screen.
    property int position: 0

    function currentMs() {
        return player.playing ? player.baseMs + (Date.now() - player.baseAt) * player.rate : player.baseMs
    }
    function report() {
        if (player.playback)
            player.playback.reportPlayer(player.programmeId, player.currentMs(), player.playing, player.rate, false)
    }
    function moveTo(ms, isPlaying, newRate) {
        player.baseMs = Math.max(0, ms)
        player.baseAt = Date.now()
        player.playing = isPlaying
        player.rate = newRate
        player.position = Math.floor(player.currentMs() / 1000) % player.programmeSeconds
    }
    // The user's buttons.
    function togglePlay() {
        player.moveTo(player.currentMs(), !player.playing, player.rate)
        player.report()
    }
    function skip(seconds) {
        player.moveTo(player.currentMs() + seconds * 1000, player.playing, player.rate)
        player.report()
    }
    // A request of the party (see "kt_wp_party_player_sync_request").
    function follow(request) {
        const at = request.jump ? request.positionMs + (request.isPlaying ? (Date.now() - request.atMs) * request.rate : 0)
                                : player.currentMs()
        player.moveTo(at, request.isPlaying, request.rate)
        Qt.callLater(player.report)
    }
    Component.onCompleted: player.report()
    onPlaybackChanged: player.report()

    radius: 14
    clip: true
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#1b0a2e" }
        GradientStop { position: 0.6; color: "#3a0b45" }
        GradientStop { position: 1.0; color: "#0c0610" }
    }

    Timer {
        interval: 200
        running: true
        repeat: true
        onTriggered: player.position = Math.floor(player.currentMs() / 1000) % player.programmeSeconds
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
        Row {
            id: buttons
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Repeater {
                model: [ { name: "playerBack", label: "\u00ab10" }, { name: "playerPlay", label: "" },
                         { name: "playerForward", label: "10\u00bb" } ]
                delegate: Rectangle {
                    id: button
                    required property var modelData
                    objectName: button.modelData.name
                    width: 44
                    height: 30
                    radius: 6
                    color: buttonArea.pressed ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(1, 1, 1, 0.12)
                    Text {
                        anchors.centerIn: parent
                        color: "white"
                        font: Fonts.getMediumFont(13)
                        text: button.modelData.name === "playerPlay" ? (player.playing ? "\u275a\u275a" : "\u25b6")
                                                                      : button.modelData.label
                    }
                    MouseArea {
                        id: buttonArea
                        anchors.fill: parent
                        onClicked: {
                            if (button.modelData.name === "playerPlay")
                                player.togglePlay()
                            else
                                player.skip(button.modelData.name === "playerBack" ? -10 : 10)
                        }
                    }
                }
            }
        }
        Text {
            id: timeCode
            anchors.left: buttons.right
            anchors.leftMargin: 12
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
