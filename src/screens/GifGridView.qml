pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// A grid of GIF previews in three columns one point apart, each cell square. The chosen GIF is
// darkened and framed in the theme colour. A tap on a cell, or Enter on the current cell, reports
// its row. One Tab stop: the arrow keys move between cells.
GridView {
    id: grid

    // Three squares and two gaps across the width the grid was given.
    readonly property real side: Math.max(1, (grid.availableWidth - 2) / 3)
    required property real availableWidth
    required property string accessibleName

    signal gifTapped(int row)

    // One point wider than given, so three cells with their trailing gap fit on a line.
    width: availableWidth + 1
    cellWidth: side + 1
    cellHeight: side + 1
    // Only the cells on screen are built and play.
    cacheBuffer: 0
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    currentIndex: -1
    keyNavigationEnabled: true
    Accessible.role: Accessible.List
    Accessible.name: grid.accessibleName
    Keys.onReturnPressed: if (grid.currentIndex >= 0) grid.gifTapped(grid.currentIndex)
    Keys.onEnterPressed: if (grid.currentIndex >= 0) grid.gifTapped(grid.currentIndex)
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

    delegate: Item {
        id: cell
        objectName: "gifCell"

        required property int index
        required property string gifId
        required property string nanoGifUrl
        required property bool isSelected

        width: grid.side
        height: grid.side

        Accessible.role: Accessible.ListItem
        Accessible.name: qsTr("GIF %1").arg(cell.index + 1)
        Accessible.selected: cell.isSelected
        Accessible.onPressAction: grid.gifTapped(cell.index)

        LazyReleaseableAnimatedImageView {
            objectName: "gifCellImage"
            anchors.fill: parent
            fileID: cell.gifId
            urlString: cell.nanoGifUrl
        }

        Rectangle {
            objectName: "selectionFrame"
            anchors.fill: parent
            visible: cell.isSelected
            color: Qt.rgba(0, 0, 0, 0.4)
            border.color: Colors.themeColor
            border.width: 3
        }

        // The keyboard's current cell.
        Rectangle {
            anchors.fill: parent
            visible: grid.activeFocus && grid.currentIndex === cell.index
            color: "transparent"
            border.color: "white"
            border.width: 1
        }

        MouseArea {
            anchors.fill: parent
            onClicked: grid.gifTapped(cell.index)
        }
    }
}
