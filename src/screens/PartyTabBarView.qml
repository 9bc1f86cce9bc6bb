pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The live screen's bottom bar: one round button per item of the media controls' bar, each passing its
// id to the session (which takes exit and menu, and hands the rest to the media controls).
RoundedCornersShape {
    id: bar
    objectName: "PartyTabBarView"

    required property KTWatchPartyViewModel viewModel

    color: Colors.surface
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
                // A tap, a key and a screen reader's press are one press.
                function press() {
                    bar.viewModel.session.didPressTabBarItem(barButton.modelData.id)
                }
                Accessible.onPressAction: barButton.press()
                Keys.onSpacePressed: barButton.press()
                Keys.onReturnPressed: barButton.press()
                Keys.onEnterPressed: barButton.press()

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
                    onClicked: barButton.press()
                }
            }
        }
    }
}
