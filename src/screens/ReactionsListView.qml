pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The reactions on offer, one animation each; a tap sends that reaction (which also closes the picker).
Row {
    id: list
    objectName: "ReactionsListView"

    required property KTWatchPartyViewModel viewModel

    spacing: 8

    Repeater {
        model: list.viewModel.media.reactionNumbers
        delegate: Item {
            id: cell
            required property int modelData
            objectName: "reaction" + modelData
            width: 30
            height: 30

            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Reaction " + modelData
            Accessible.focusable: true
            Accessible.onPressAction: list.viewModel.media.sendReaction(cell.modelData)
            Keys.onSpacePressed: list.viewModel.media.sendReaction(cell.modelData)
            Keys.onReturnPressed: list.viewModel.media.sendReaction(cell.modelData)
            Keys.onEnterPressed: list.viewModel.media.sendReaction(cell.modelData)

            RemoteAnimationView {
                anchors.fill: parent
                urlString: list.viewModel.media.reactionAddress(String(cell.modelData))
            }
            FocusRing {
                target: cell
                radius: 6
            }
            MouseArea {
                anchors.fill: parent
                onClicked: list.viewModel.media.sendReaction(cell.modelData)
            }
        }
    }
}
