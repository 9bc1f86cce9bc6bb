pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The video grid: one tile per participant-model row, placed where the roster's grid layout says.
// Tiles live as long as their rows; a join or a leave only moves them.
Item {
    id: grid
    objectName: "MultiUsersView"

    required property KTWatchPartyViewModel viewModel
    readonly property videoGridLayout layout: viewModel.roster.videoGrid

    implicitHeight: layout.height

    Repeater {
        model: grid.viewModel.roster.participants
        delegate: ParticipantView {
            required property int index
            readonly property rect frame: grid.layout.frameAt(index)
            viewModel: grid.viewModel
            x: frame.x
            y: frame.y
            width: frame.width
            height: frame.height
        }
    }
}
