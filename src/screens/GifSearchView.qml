pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The full-screen GIF search. It opens on the party's GIFs with the search field focused; once a
// term is submitted it shows the results under "Searching GIF - <term>", with spinners while the
// search runs, or the chat's line for a failed search. Choosing a GIF or closing reports back to the chat.
Rectangle {
    id: search
    objectName: "GifSearchView"

    required property KTWatchPartyViewModel viewModel
    property string searchTerm: ""
    property bool isInputFieldActive: true
    readonly property bool hasFailed: !search.isInputFieldActive && search.viewModel.chat.gifSearchError !== ""
    readonly property string title: search.isInputFieldActive
                                    ? search.viewModel.configuration.sdkUIStrings.gifsLabel
                                    : TextFormat.fill(search.viewModel.configuration.sdkUIStrings.searchingGifsLabel, [search.searchTerm])

    signal clickCloseButton()
    /// A GIF was chosen (and put first in the picker).
    signal gifSelected()

    function submit() {
        ViewExtensions.hideKeyboard()
        search.viewModel.chat.searchGIFs(search.searchTerm)
        search.isInputFieldActive = false
    }

    color: Colors.background

    // Swallows taps that miss the controls.
    MouseArea {
        anchors.fill: parent
    }

    RoundCornerBackground {
        id: header
        objectName: "gifSearchHeader"
        width: search.width
        height: 52
        backgroundColor: Colors.surface
        cornerRadius: 16

        Text {
            objectName: "gifSearchTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: search.title
            color: "white"
            font: Fonts.getBlackFont(16)
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        IconButton {
            id: closeButton
            iconSize: 20
            objectName: "gifSearchCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: 12.5 - (width - 20) / 2
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            imageName: "kt_wp_cross_icon"
            accessibleName: qsTr("Close")
            onClicked: search.clickCloseButton()
        }
    }

    // Before a search: the party's GIFs. After: the results, or a spinner per cell while it runs.
    GifGridView {
        objectName: search.isInputFieldActive ? "defaultGifGrid" : "searchResultGrid"
        visible: search.isInputFieldActive || (!search.viewModel.chat.isSearchingGIFs && !search.hasFailed)
        anchors.top: header.bottom
        anchors.topMargin: 1
        anchors.bottom: search.isInputFieldActive ? searchBar.top : search.bottom
        availableWidth: search.width
        accessibleName: search.title
        model: search.isInputFieldActive ? search.viewModel.chat.gifs : search.viewModel.chat.searchedGifs
        onGifTapped: (row) => {
            if (search.isInputFieldActive)
                search.viewModel.chat.selectPickerGIFFirst(row)
            else
                search.viewModel.chat.selectSearchedGIF(row)
            search.gifSelected()
        }
    }

    Text {
        objectName: "gifSearchError"
        visible: search.hasFailed
        anchors.top: header.bottom
        anchors.topMargin: 24
        anchors.horizontalCenter: search.horizontalCenter
        width: search.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: search.viewModel.chat.gifSearchError
        color: Colors.textSecondary
        font: Fonts.getMediumFont(14)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    GridView {
        objectName: "searchSpinnerGrid"
        visible: !search.isInputFieldActive && search.viewModel.chat.isSearchingGIFs
        anchors.top: header.bottom
        anchors.topMargin: 1
        anchors.bottom: search.bottom
        width: search.width + 1
        readonly property real side: Math.max(1, (search.width - 2) / 3)
        cellWidth: side + 1
        cellHeight: side + 1
        interactive: false
        model: visible ? 29 : 0
        delegate: Item {
            width: (search.width - 2) / 3
            height: width
            ActivityIndicator {
                objectName: "searchSpinner"
                anchors.centerIn: parent
            }
        }
    }

    Rectangle {
        id: searchBar
        objectName: "gifSearchBar"
        visible: search.isInputFieldActive
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: search.viewModel.keyboard.keyboardHeight
        height: 56
        color: Colors.background

        RoundCornerBackground {
            id: searchPill
            x: 16
            y: 10
            width: submitButton.x - 5 - x
            height: 36
            backgroundColor: Colors.background
            cornerRadius: 18
            borderColor: "white"
            borderWidth: 0.75

            FirstResponderTextField {
                id: searchField
                objectName: "gifSearchField"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height
                fontSize: 14
                textColor: "white"
                textCountLimit: 50
                placeHolder: search.viewModel.configuration.sdkUIStrings.searchGifsLabel
                onTextChanged: search.searchTerm = searchField.text
                onAccepted: search.submit()
            }
        }
        IconButton {
            id: submitButton
            iconSize: 20
            objectName: "gifSearchSubmitButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: searchPill.y + (searchPill.height - height) / 2
            width: 30
            height: 30
            imageName: "system_arrow_right_circle_fill"
            accessibleName: qsTr("Search")
            onClicked: search.submit()
        }
    }
}
