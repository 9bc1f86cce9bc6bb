pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The GIF picker under the chat's input bar: the search button, then the party's GIFs in a grid.
// A tap on a GIF chooses it where it stands; the chosen one is framed.
Rectangle {
    id: picker
    objectName: "GifPickerView"

    required property KTWatchPartyViewModel viewModel

    signal searchPressed()

    implicitHeight: width * 2 / 3
    color: Colors.background
    clip: true

    // Kept above the grid rather than scrolling with it, so that Tab meets it first.
    Item {
        id: searchRow
        width: picker.width
        height: 50

        Item {
            id: searchButton
            objectName: "gifSearchButton"
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.rightMargin: 15
            anchors.topMargin: 5
            anchors.bottomMargin: 5
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: picker.viewModel.configuration.sdkUIStrings.searchGifsLabel
            Accessible.onPressAction: picker.searchPressed()
            Keys.onSpacePressed: picker.searchPressed()
            Keys.onReturnPressed: picker.searchPressed()
            Keys.onEnterPressed: picker.searchPressed()

            RoundCornerBackground {
                anchors.fill: parent
                cornerRadius: 20
                borderColor: searchButton.activeFocus ? Colors.themeColor : "white"
                borderWidth: 0.75
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 15
                anchors.verticalCenter: parent.verticalCenter
                text: picker.viewModel.configuration.sdkUIStrings.searchGifsLabel
                color: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)
                font: Fonts.getMediumFont(12)
            }
            MouseArea {
                anchors.fill: parent
                onClicked: picker.searchPressed()
            }
        }
    }

    GifGridView {
        objectName: "pickerGrid"
        anchors.top: searchRow.bottom
        anchors.bottom: parent.bottom
        availableWidth: picker.width
        accessibleName: picker.viewModel.configuration.sdkUIStrings.gifsLabel
        model: picker.viewModel.chat.gifs
        onGifTapped: (row) => picker.viewModel.chat.selectPickerGIF(row)
    }
}
