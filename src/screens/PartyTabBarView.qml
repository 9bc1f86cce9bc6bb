pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The live screen's bottom bar: one round button per item of the media controls' bar, each passing its
// id to the view model.
RoundedCornersShape {
    id: bar
    objectName: "PartyTabBarView"

    required property KTWatchPartyViewModel viewModel

    color: Colors.rgb(23, 24, 26)
    radius: 16
    corners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 15
        spacing: 30

        Repeater {
            model: bar.viewModel.media.tabBarItems
            delegate: Rectangle {
                id: barButton
                required property tabBarItem modelData
                objectName: "barButton" + modelData.id
                width: 44
                height: 44
                radius: 22
                color: modelData.backgroundColor
                border.width: 1
                border.color: modelData.borderColor

                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.accessibleName
                Accessible.focusable: true
                Accessible.onPressAction: bar.viewModel.media.didPressTabBarItem(barButton.modelData.id)
                Keys.onSpacePressed: bar.viewModel.media.didPressTabBarItem(barButton.modelData.id)
                Keys.onReturnPressed: bar.viewModel.media.didPressTabBarItem(barButton.modelData.id)
                Keys.onEnterPressed: bar.viewModel.media.didPressTabBarItem(barButton.modelData.id)

                PartyImage {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    imageName: barButton.modelData.icon
                    tintColor: barButton.modelData.iconTintColor
                }
                FocusRing {
                    target: barButton
                    radius: 24
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: bar.viewModel.media.didPressTabBarItem(barButton.modelData.id)
                }
            }
        }
    }
}
