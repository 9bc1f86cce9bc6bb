// Not ComponentBehavior: Bound: Qt 6.4 Loaders refuse to build bound inline components.
import QtQuick
import WatchParty

// The chat overlay. Below the live screen's top bar (left uncovered, so its video/chat switch still
// works): the messages, the input bar, and the GIF picker when open; the GIF search replaces all of it.
// The view state lives only while the overlay is shown: reopened, it starts empty at the newest message.
// A user who scrolled up to read is never moved; at the end, a new message scrolls into view.
FocusScope {
    id: chat
    objectName: "PartyChatView"

    required property KTWatchPartyViewModel viewModel
    readonly property alias currentChatText: inputBar.currentChatText
    /// The end marker of the list is on screen.
    readonly property bool isAtBottomOfChat: messageList.footerItem !== null
                                             && messageList.footerItem.y < messageList.contentY + messageList.height
                                             && messageList.footerItem.y + messageList.footerItem.height > messageList.contentY
    property bool showGifSelector: false
    property bool isGIFSearchViewActive: false

    function sendMessage() {
        chat.viewModel.chat.sendChatMessage(chat.currentChatText)
        ViewExtensions.hideKeyboard()
        inputBar.clearText()
        chat.showGifSelector = false
    }
    function openGifPicker() {
        chat.showGifSelector = true
        ViewExtensions.hideKeyboard()
    }
    // A tap outside the controls, or Escape with the picker open.
    function closeGifPicker() {
        chat.showGifSelector = false
        ViewExtensions.hideKeyboard()
        chat.viewModel.chat.closeGifPicker()
    }
    function closeGifSearch() {
        chat.isGIFSearchViewActive = false
        chat.showGifSelector = false
        chat.viewModel.chat.cancelGifSearch()
        chat.forceActiveFocus()
    }
    // The chosen GIF is first in the picker, which opens to show it before sending.
    function returnFromGifSearch() {
        chat.isGIFSearchViewActive = false
        chat.showGifSelector = true
        chat.forceActiveFocus()
    }

    Keys.onEscapePressed: {
        if (chat.isGIFSearchViewActive)
            chat.closeGifSearch()
        else if (chat.showGifSelector)
            chat.closeGifPicker()
        else
            chat.viewModel.session.closeChat()
    }
    Component.onCompleted: chat.forceActiveFocus()

    Rectangle {
        id: panel
        objectName: "chatPanel"
        anchors.fill: parent
        anchors.topMargin: 52
        // Hidden rather than destroyed under the search, so the typed text and the scroll position stay.
        visible: !chat.isGIFSearchViewActive
        color: Colors.background

        MouseArea {
            objectName: "outside"
            anchors.fill: parent
            onClicked: chat.closeGifPicker()
        }

        ListView {
            id: messageList
            objectName: "messageList"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: inputBar.top
            clip: true
            spacing: 5
            // Only the rows on screen are built, so only their GIFs play.
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            model: chat.viewModel.chat.messages
            Accessible.role: Accessible.List
            Accessible.name: chat.viewModel.configuration.sdkUIStrings.chatLabel

            /// Whether the list was at its end when the model began to change.
            property bool followsNewMessages: true
            property bool startedAtNewest: false

            function startAtNewest() {
                if (messageList.startedAtNewest || messageList.height <= 0)
                    return
                messageList.startedAtNewest = true
                messageList.positionViewAtEnd()
            }

            header: chat.viewModel.session.shouldShowPartyStartedHeader() ? startedHeader : null
            delegate: ChatMessageRowView {
                width: messageList.width
            }
            footer: Item {
                objectName: "last_element"
                width: messageList.width
                height: 65
            }

            onHeightChanged: messageList.startAtNewest()
            Component.onCompleted: messageList.startAtNewest()

            TapHandler {
                onTapped: chat.closeGifPicker()
            }

            Connections {
                target: chat.viewModel.chat.messages
                function onRowsAboutToBeInserted() {
                    messageList.followsNewMessages = chat.isAtBottomOfChat
                }
                function onModelAboutToBeReset() {
                    messageList.followsNewMessages = chat.isAtBottomOfChat
                }
                // Later, once the list has taken the change in.
                function onRowsInserted() {
                    if (messageList.followsNewMessages)
                        Qt.callLater(messageList.positionViewAtEnd)
                }
                function onModelReset() {
                    if (messageList.followsNewMessages)
                        Qt.callLater(messageList.positionViewAtEnd)
                }
            }
        }

        ChatInputBarView {
            id: inputBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: strip.visible ? strip.top : (picker.active ? picker.top : parent.bottom)
            anchors.bottomMargin: strip.visible || picker.active ? 0 : chat.viewModel.keyboard.keyboardHeight
            viewModel: chat.viewModel
            onSendPressed: chat.sendMessage()
            onGifPressed: chat.openGifPicker()
        }

        // A margin under the bar, only while neither the keyboard nor the picker is up.
        Rectangle {
            id: strip
            objectName: "bottomStrip"
            visible: chat.viewModel.keyboard.keyboardHeight === 0 && !chat.showGifSelector
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 12
            color: Colors.background
        }

        Loader {
            id: picker
            objectName: "gifPicker"
            active: chat.showGifSelector && chat.viewModel.chat.isGifEnabled
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: chat.viewModel.keyboard.keyboardHeight
            height: active ? width * 2 / 3 : 0
            sourceComponent: GifPickerView {
                viewModel: chat.viewModel
                onSearchPressed: chat.isGIFSearchViewActive = true
            }
        }
    }

    Loader {
        id: gifSearch
        objectName: "gifSearch"
        anchors.fill: parent
        active: chat.isGIFSearchViewActive
        focus: true
        sourceComponent: GifSearchView {
            viewModel: chat.viewModel
            onClickCloseButton: chat.closeGifSearch()
            onGifSelected: chat.returnFromGifSearch()
        }
    }

    Component {
        id: startedHeader
        PartyStartedHeaderView {
            width: messageList.width
        }
    }
}
