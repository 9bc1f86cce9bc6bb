// Not bound: Qt 6.4 refuses to load a bound inline component through a Loader in a view that is itself
// built by a Loader or a Repeater ("outside its creation context").
import QtQuick
import WatchParty

// One participant's tile: the live picture while the camera is on, otherwise the initials; the mic-off
// mark, the name, the loudest outline and the reaction being shown for this participant. Built from a
// row of the participant model, so a change of one participant updates this tile in place.
Item {
    id: tile
    objectName: "participant_" + participantId

    required property KTWatchPartyViewModel viewModel
    required property string participantId
    required property string displayName
    required property string initials
    required property bool audioMuted
    required property bool videoMuted
    required property bool loudest
    required property bool isLocal
    required property QtObject streamView

    readonly property MediaControls media: viewModel.media
    readonly property bool showsReceivedReaction: media.reactionReceivedUser !== null
                                                  && media.reactionReceivedUser.id === participantId
    // The player keeps its first address: wait for the number, which the send stores after the flag.
    readonly property bool showsSentReaction: media.isReactionSend && isLocal && media.selectedReactionType > 0

    Accessible.role: Accessible.Graphic
    Accessible.name: nameLabel.text

    RoundCornerBackground {
        anchors.fill: parent
        backgroundColor: Colors.raisedSurface
        cornerRadius: 10
    }

    // Under the picture: shown whenever the camera sends nothing.
    Text {
        objectName: "initials"
        anchors.centerIn: parent
        text: tile.initials
        color: "white"
        font: Fonts.getSemiBoldFont(24)
    }

    // Never a frozen frame: no canvas at all while the camera is off.
    Loader {
        anchors.fill: parent
        active: !tile.videoMuted
        sourceComponent: VideoCanvas {
            objectName: "canvas"
            source: tile.streamView
            radius: 10
            maskColor: Colors.background
            fillMode: VideoCanvas.PreserveAspectCrop
        }
    }

    PartyImage {
        objectName: "micOff"
        visible: tile.audioMuted
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 8
        width: 20
        height: 20
        imageName: "kt_wp_mic_off"
        tintColor: "white"
    }

    Text {
        id: nameLabel
        objectName: "name"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: parent.width - 20
        elide: Text.ElideRight
        text: tile.viewModel.roster.tileNameLabel(tile.displayName, tile.isLocal)
        color: "white"
        font: Fonts.getSemiBoldFont(14)
    }

    RoundCornerBackground {
        objectName: "loudestOutline"
        anchors.fill: parent
        visible: tile.loudest
        cornerRadius: 10
        borderColor: Colors.themeColor
        borderWidth: 2
    }

    Loader {
        objectName: "reaction"
        anchors.centerIn: parent
        width: 40
        height: 40
        active: tile.showsReceivedReaction || tile.showsSentReaction
        sourceComponent: RemoteAnimationView {
            urlString: tile.media.reactionAddress(tile.showsReceivedReaction ? tile.media.receivedReactionType
                                                                             : String(tile.media.selectedReactionType))
        }
    }
}
