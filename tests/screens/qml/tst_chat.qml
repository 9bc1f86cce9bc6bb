import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The chat overlay: its rows, the scroll rule, sending, the GIF picker and search, keys, and the
// GIF views' lifetime.
TestCase {
    id: testCase
    name: "Chat"
    width: 402
    height: 874
    visible: true
    when: windowShown

    Component {
        id: viewModelComponent
        KTWatchPartyViewModel {}
    }
    Component {
        id: chatComponent
        PartyChatView {
            width: 402
            height: 874
        }
    }

    property KTWatchPartyViewModel vm
    property Item chat

    function open() {
        chat = chatComponent.createObject(testCase, { viewModel: vm })
        verify(chat)
        const list = findChild(chat, "messageList")
        waitForRendering(list)
        return list
    }

    function textMessages(count, prefix) {
        const list = []
        for (let i = 0; i < count; ++i)
            list.push({ id: prefix + i, kind: "text", creatorId: "guest-other", name: "Ada Lovelace", text: "message " + i })
        return list
    }

    // The items of `root`'s tree whose objectName is `name`.
    function childrenNamed(root, name) {
        let found = []
        if (root.objectName === name)
            found.push(root)
        for (let i = 0; i < root.children.length; ++i)
            found = found.concat(childrenNamed(root.children[i], name))
        return found
    }

    function rowWithText(list, text) {
        return childrenNamed(list.contentItem, "bubbleText").find(t => t.text === text)
    }

    // The row is built and lies within the visible part of the list.
    function isShown(list, item) {
        if (!item || !item.visible)
            return false
        const p = item.mapToItem(list, 0, 0)
        return p.y >= 0 && p.y + item.height <= list.height
    }

    // GIF views that have built their animated view (and so may hold an animation).
    function builtGifViews(root) {
        return childrenNamed(root, "gifImage").filter(v => v.shouldShowImage)
    }

    function init() {
        vm = viewModelComponent.createObject(testCase)
        ScreensProbe.assign(vm, "currentUserGuestIDS", ["guest-me"])
        ScreensProbe.assign(vm, "isGifEnabled", true)
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.chat)
        ScreensProbe.clear()
    }

    function cleanup() {
        if (chat)
            chat.destroy()
        vm.destroy()
        chat = null
        wait(0)
    }

    // --- rows ------------------------------------------------------------------------------------

    function test_text_rows_put_the_avatar_outside_data() {
        return [
            { tag: "incoming", creatorId: "guest-other", label: "Ada Lovelace: hello", initials: "AL", color: Colors.surface },
            { tag: "outgoing", creatorId: "guest-me", label: "You: hello", initials: "AL", color: Colors.raisedSurface },
        ]
    }

    function test_text_rows_put_the_avatar_outside(data) {
        ScreensProbe.setChatMessages(vm, [{ id: "m1", kind: "text", creatorId: data.creatorId, name: "Ada Lovelace", text: "hello" }])
        const list = open()
        tryVerify(() => rowWithText(list, data.label) !== undefined)
        const bubble = findChild(list.contentItem, "bubble")
        const avatar = findChild(list.contentItem, "avatar")
        compare(bubble.color, data.color)
        compare(findChild(avatar, "initials").text, data.initials)
        const avatarX = avatar.mapToItem(list, 0, 0).x
        const bubbleX = bubble.mapToItem(list, 0, 0).x
        if (data.tag === "incoming") {
            compare(avatarX, 24)
            verify(bubbleX > avatarX)
        } else {
            compare(avatarX + avatar.width, list.width - 24)
            verify(bubbleX + bubble.width < avatarX)
        }
    }

    function test_system_rows_data() {
        return [
            { tag: "other joined", creatorId: "guest-other", left: false, name: "Grace", secondary: "has joined the party" },
            { tag: "other left", creatorId: "guest-other", left: true, name: "Grace", secondary: "has left the party" },
            // The configured default of the "you" label is empty.
            { tag: "you joined", creatorId: "guest-me", left: false, name: "You", secondary: "have joined the party" },
            { tag: "you joined, label configured", texts: { you: "Moi" }, creatorId: "guest-me", left: false,
              name: "Moi", secondary: "have joined the party" },
        ]
    }

    function test_system_rows(data) {
        ScreensProbe.setTexts(vm, data.texts || {})
        ScreensProbe.setChatMessages(vm, [{ id: "s1", kind: "system", creatorId: data.creatorId, name: "Grace", left: data.left }])
        const list = open()
        const line = findChild(list.contentItem, "systemLine")
        verify(line && line.visible)
        compare(line.text, data.name + " " + data.secondary)
        verify(!findChild(list.contentItem, "bubbleRow").visible)
        // Centred.
        fuzzyCompare(line.mapToItem(list, 0, 0).x + line.width / 2, list.width / 2, 1)
    }

    function test_gif_rows_data() {
        return [
            { tag: "with caption", text: "look", caption: true, fileID: "abc_200x150", width: 220, height: 170 },
            { tag: "empty caption", text: "", caption: false, fileID: "abc_200x150", width: 220, height: 170 },
            { tag: "no size in id", text: "", caption: false, fileID: "abc", width: 240, height: 240 },
            { tag: "caption wider than the GIF", text: "a caption far longer than the small picture under it",
              caption: true, fileID: "abc_40x40", width: 60, height: 60 },
        ]
    }

    function test_gif_rows(data) {
        ScreensProbe.setChatMessages(vm, [{ id: "g1", kind: "gif", creatorId: "guest-other", name: "Ada",
                                           text: data.text, fileID: data.fileID, url: "" }])
        const list = open()
        const caption = findChild(list.contentItem, "caption")
        compare(caption.visible, data.caption)
        if (data.caption)
            compare(caption.text, "Ada: " + data.text)
        // The bubble holds its caption and stays clear of the margin and the avatar.
        const bubble = findChild(list.contentItem, "bubble")
        if (data.caption)
            verify(caption.contentWidth + 20 <= bubble.width + 0.5)
        verify(bubble.mapToItem(list, bubble.width, 0).x <= list.width - 24)
        verify(!findChild(list.contentItem, "bubbleText").visible)
        const gif = findChild(list.contentItem, "gifImage")
        compare(gif.width, data.width)
        compare(gif.height, data.height)
    }

    function test_party_started_header_only_for_the_starter_data() {
        return [
            { tag: "started", joiningCase: WP.PartyJoinCase.startParty, shown: true },
            { tag: "rejoined own", joiningCase: WP.PartyJoinCase.rejoinSelfParty, shown: true },
            { tag: "joined", joiningCase: WP.PartyJoinCase.joinParty, shown: false },
            { tag: "rejoined other's", joiningCase: WP.PartyJoinCase.rejoinOthersParty, shown: false },
        ]
    }

    function test_party_started_header_only_for_the_starter(data) {
        ScreensProbe.assign(vm, "joiningCase", data.joiningCase)
        const list = open()
        compare(list.headerItem !== null, data.shown)
        if (!data.shown)
            return
        const header = list.headerItem
        compare(header.Accessible.name, "You started the party")
        // The loader artwork stands clear of "You", on the same line.
        const image = findChild(header, "loaderImage")
        const you = findChild(header, "youText")
        const imageBox = image.mapToItem(header, 0, 0, image.width, image.height)
        const youBox = you.mapToItem(header, 0, 0, you.width, you.height)
        verify(imageBox.x + imageBox.width + 4 <= youBox.x, `${imageBox.x + imageBox.width} vs ${youBox.x}`)
        fuzzyCompare(imageBox.y + imageBox.height / 2, youBox.y + youBox.height / 2, 1)
        verify(imageBox.y >= 0 && imageBox.y + imageBox.height <= header.height)
    }

    // --- scrolling ---------------------------------------------------------------------------------

    function test_first_show_starts_at_the_newest() {
        ScreensProbe.setChatMessages(vm, textMessages(40, "m"))
        const list = open()
        tryVerify(() => isShown(list, rowWithText(list, "Ada Lovelace: message 39")))
        verify(chat.isAtBottomOfChat)
        verify(!isShown(list, rowWithText(list, "Ada Lovelace: message 0")))
    }

    function test_new_message_at_the_end_scrolls_into_view() {
        ScreensProbe.setChatMessages(vm, textMessages(40, "m"))
        const list = open()
        tryVerify(() => chat.isAtBottomOfChat)
        ScreensProbe.receiveChatMessage(vm, { id: "new", kind: "text", creatorId: "guest-other", name: "Ada Lovelace", text: "fresh" })
        tryVerify(() => isShown(list, rowWithText(list, "Ada Lovelace: fresh")))
        verify(chat.isAtBottomOfChat)
    }

    function test_new_message_leaves_a_reader_who_scrolled_up() {
        ScreensProbe.setChatMessages(vm, textMessages(40, "m"))
        const list = open()
        tryVerify(() => chat.isAtBottomOfChat)
        list.positionViewAtBeginning()
        tryVerify(() => !chat.isAtBottomOfChat)
        const before = list.contentY
        ScreensProbe.receiveChatMessage(vm, { id: "new", kind: "text", creatorId: "guest-other", name: "Ada Lovelace", text: "fresh" })
        // Give a misplaced scroll its chance to happen.
        waitForRendering(list)
        wait(0)
        compare(list.contentY, before)
        verify(!isShown(list, rowWithText(list, "Ada Lovelace: fresh")))
        verify(!chat.isAtBottomOfChat)
    }

    function test_history_load_while_at_the_end_shows_the_newest() {
        const list = open()
        verify(chat.isAtBottomOfChat)
        ScreensProbe.setChatMessages(vm, textMessages(40, "h"))
        tryVerify(() => isShown(list, rowWithText(list, "Ada Lovelace: message 39")))
    }

    // --- input bar -------------------------------------------------------------------------------

    function test_gif_button_only_when_gifs_are_enabled_data() {
        return [ { tag: "enabled", enabled: true }, { tag: "disabled", enabled: false } ]
    }

    function test_gif_button_only_when_gifs_are_enabled(data) {
        ScreensProbe.assign(vm, "isGifEnabled", data.enabled)
        open()
        const button = findChild(chat, "gifButton")
        compare(button.visible, data.enabled)
        if (data.enabled) {
            mouseClick(button)
            verify(chat.showGifSelector)
            verify(findChild(chat, "GifPickerView"))
        }
    }

    function test_send_data() {
        return [
            { tag: "send button", useEnter: false },
            { tag: "Enter in the field", useEnter: true },
        ]
    }

    function test_send(data) {
        open()
        const field = findChild(chat, "chatField")
        mouseClick(field)
        verify(field.activeFocus)
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_I)
        compare(chat.currentChatText, "hi")
        verify(!findChild(chat, "messagePlaceholder").visible)
        if (data.useEnter)
            keyClick(Qt.Key_Return)
        else
            mouseClick(findChild(chat, "sendButton"))
        // The text as written went out, then the field was emptied and the keyboard dismissed.
        compare(ScreensProbe.sentChatTexts(vm), ["hi"])
        compare(chat.currentChatText, "")
        verify(findChild(chat, "messagePlaceholder").visible)
        verify(!field.activeFocus)
    }

    function test_send_with_a_chosen_gif_closes_the_picker() {
        ScreensProbe.setTenorGIFs(vm, ["a", "b", "c"])
        open()
        mouseClick(findChild(chat, "gifButton"))
        const grid = findChild(chat, "pickerGrid")
        tryVerify(() => childrenNamed(grid.contentItem, "gifCell").length === 3)
        mouseClick(childrenNamed(grid.contentItem, "gifCell").find(c => c.index === 1))
        compare(ScreensProbe.selectedGIFId(vm), "b")
        const field = findChild(chat, "chatField")
        mouseClick(field)
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_K)
        keyClick(Qt.Key_Return)
        compare(ScreensProbe.sentGifMessages(vm), [["ok", "b_220x220"]])
        compare(ScreensProbe.sentChatTexts(vm), [])
        compare(ScreensProbe.selectedGIFId(vm), "")
        verify(!chat.showGifSelector)
        compare(findChild(chat, "gifPicker").item, null)
    }

    function test_bottom_strip_only_without_keyboard_and_picker_data() {
        return [
            { tag: "neither", keyboard: 0, picker: false, strip: true },
            { tag: "keyboard", keyboard: 300, picker: false, strip: false },
            { tag: "picker", keyboard: 0, picker: true, strip: false },
        ]
    }

    function test_bottom_strip_only_without_keyboard_and_picker(data) {
        ScreensProbe.assign(vm, "keyboardHeight", data.keyboard)
        open()
        if (data.picker)
            mouseClick(findChild(chat, "gifButton"))
        compare(findChild(chat, "bottomStrip").visible, data.strip)
        const bar = findChild(chat, "ChatInputBarView")
        const barBottom = bar.mapToItem(chat, 0, bar.height).y
        const below = data.strip ? 12 : (data.picker ? chat.width * 2 / 3 : data.keyboard)
        fuzzyCompare(barBottom, chat.height - below, 0.5)
    }

    // --- GIF picker and search ---------------------------------------------------------------------

    function test_picker_frames_the_chosen_gif() {
        ScreensProbe.setTenorGIFs(vm, ["a", "b", "c", "d"])
        open()
        mouseClick(findChild(chat, "gifButton"))
        const grid = findChild(chat, "pickerGrid")
        tryVerify(() => childrenNamed(grid.contentItem, "gifCell").length === 4)
        const cells = () => childrenNamed(grid.contentItem, "gifCell").sort((x, y) => x.index - y.index)
        // Three to a line, squares one point apart.
        const side = (chat.width - 2) / 3
        compare(cells()[0].width, side)
        compare(cells()[1].x - cells()[0].x, side + 1)
        compare(cells()[3].y - cells()[0].y, side + 1)
        mouseClick(cells()[2])
        compare(ScreensProbe.selectedGIFId(vm), "c")
        // Chosen where it stands, and the only one framed.
        compare(ScreensProbe.tenorGIFIds(vm), ["a", "b", "c", "d"])
        compare(cells().map(c => findChild(c, "selectionFrame").visible), [false, false, true, false])
    }

    function test_outside_tap_closes_the_picker_and_drops_the_choice() {
        ScreensProbe.setChatMessages(vm, textMessages(3, "m"))
        ScreensProbe.setTenorGIFs(vm, ["a", "b"])
        const list = open()
        mouseClick(findChild(chat, "gifButton"))
        const grid = findChild(chat, "pickerGrid")
        tryVerify(() => childrenNamed(grid.contentItem, "gifCell").length === 2)
        mouseClick(childrenNamed(grid.contentItem, "gifCell").find(c => c.index === 1))
        compare(ScreensProbe.selectedGIFId(vm), "b")
        mouseClick(list, list.width / 2, 20)
        verify(!chat.showGifSelector)
        compare(ScreensProbe.selectedGIFId(vm), "")
    }

    function openSearch() {
        ScreensProbe.setTenorGIFs(vm, ["a", "b", "c"])
        open()
        mouseClick(findChild(chat, "gifButton"))
        mouseClick(findChild(chat, "gifSearchButton"))
        verify(chat.isGIFSearchViewActive)
        const search = findChild(chat, "GifSearchView")
        verify(search)
        verify(!findChild(chat, "chatPanel").visible)
        return search
    }

    function test_search_shows_spinners_then_results() {
        const search = openSearch()
        compare(findChild(search, "gifSearchTitle").text, "GIFs")
        verify(findChild(search, "defaultGifGrid"))
        const input = findChild(findChild(search, "gifSearchField"), "input")
        tryVerify(() => input.activeFocus, 1000)
        keyClick(Qt.Key_C)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_T)
        keyClick(Qt.Key_Return)
        compare(findChild(search, "gifSearchTitle").text, "Searching GIF - cat")
        verify(!findChild(search, "gifSearchBar").visible)
        // The tests set no GIF key, so the search ends at once as failed: it said so, and stands here for
        // one still on the wire.
        tryVerify(() => vm.chat.gifSearchError !== "")
        ScreensProbe.assign(vm, "gifSearchError", "")
        ScreensProbe.assign(vm, "isSearchingGIFs", true)
        const spinners = findChild(search, "searchSpinnerGrid")
        verify(spinners.visible)
        compare(spinners.count, 29)
        tryVerify(() => childrenNamed(spinners.contentItem, "searchSpinner").length > 0)

        ScreensProbe.setCurrentSearchedGifs(vm, ["s1", "s2"])
        ScreensProbe.assign(vm, "isSearchingGIFs", false)
        verify(!spinners.visible)
        const results = findChild(search, "searchResultGrid")
        verify(results.visible)
        tryVerify(() => childrenNamed(results.contentItem, "gifCell").length === 2)
    }

    function test_failed_search_stops_spinning_and_says_so() {
        const search = openSearch()
        findChild(search, "gifSearchField").text = "cat"
        mouseClick(findChild(search, "gifSearchSubmitButton"))
        verify(findChild(search, "searchSpinnerGrid").visible)
        ScreensProbe.assign(vm, "gifSearchError", "An error occured. Please try again.")
        ScreensProbe.assign(vm, "isSearchingGIFs", false)
        verify(!findChild(search, "searchSpinnerGrid").visible)
        verify(!findChild(search, "searchResultGrid").visible)
        const line = findChild(search, "gifSearchError")
        verify(line.visible)
        compare(line.text, "An error occured. Please try again.")
        compare(findChild(search, "gifSearchTitle").text, "Searching GIF - cat")
    }

    function test_choosing_a_result_returns_with_it_first_and_framed() {
        const search = openSearch()
        findChild(search, "gifSearchField").text = "cat"
        mouseClick(findChild(search, "gifSearchSubmitButton"))
        ScreensProbe.setCurrentSearchedGifs(vm, ["s1", "b"])
        ScreensProbe.assign(vm, "isSearchingGIFs", false)
        const results = findChild(search, "searchResultGrid")
        tryVerify(() => childrenNamed(results.contentItem, "gifCell").length === 2)
        mouseClick(childrenNamed(results.contentItem, "gifCell").find(c => c.index === 1))

        verify(!chat.isGIFSearchViewActive)
        verify(chat.showGifSelector)
        verify(findChild(chat, "chatPanel").visible)
        compare(ScreensProbe.selectedGIFId(vm), "b")
        compare(ScreensProbe.tenorGIFIds(vm), ["b", "a", "c"])
        const grid = findChild(chat, "pickerGrid")
        tryVerify(() => childrenNamed(grid.contentItem, "gifCell").length === 3)
        const first = childrenNamed(grid.contentItem, "gifCell").find(c => c.index === 0)
        compare(first.gifId, "b")
        verify(findChild(first, "selectionFrame").visible)
    }

    function test_closing_the_search_returns_to_the_chat_without_picker() {
        const search = openSearch()
        findChild(search, "gifSearchField").text = "cat"
        mouseClick(findChild(search, "gifSearchSubmitButton"))
        verify(vm.chat.isSearchingGIFs)
        mouseClick(findChild(search, "gifSearchCloseButton"))
        verify(!chat.isGIFSearchViewActive)
        verify(!chat.showGifSelector)
        verify(!vm.chat.isSearchingGIFs)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.chat)
    }

    // --- keys ------------------------------------------------------------------------------------

    function test_escape_closes_the_innermost_data() {
        return [
            { tag: "search", state: "search", searchAfter: false, pickerAfter: false, overlay: WP.OverlayScreen.chat },
            { tag: "picker", state: "picker", searchAfter: false, pickerAfter: false, overlay: WP.OverlayScreen.chat },
            { tag: "chat", state: "chat", searchAfter: false, pickerAfter: false, overlay: WP.OverlayScreen.none },
        ]
    }

    function test_escape_closes_the_innermost(data) {
        ScreensProbe.setTenorGIFs(vm, ["a"])
        open()
        if (data.state !== "chat")
            mouseClick(findChild(chat, "gifButton"))
        if (data.state === "search") {
            mouseClick(findChild(chat, "gifSearchButton"))
            const input = findChild(findChild(chat, "gifSearchField"), "input")
            tryVerify(() => input.activeFocus, 1000)
        }
        keyClick(Qt.Key_Escape)
        compare(chat.isGIFSearchViewActive, data.searchAfter)
        compare(chat.showGifSelector, data.pickerAfter)
        compare(vm.session.currentOverlayScreen, data.overlay)
    }

    Component {
        id: rootComponent
        KTWatchPartyView {
            width: 402
            height: 874
        }
    }

    function test_escape_closes_the_chat_shown_by_the_root_view() {
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.none)
        const root = createTemporaryObject(rootComponent, testCase, { viewModel: vm })
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.chat)
        tryVerify(() => findChild(root, "PartyChatView") !== null)
        tryVerify(() => findChild(root, "PartyChatView").activeFocus)
        keyClick(Qt.Key_Escape)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
    }

    function test_tab_reaches_every_control_in_reading_order() {
        ScreensProbe.setTenorGIFs(vm, ["a", "b"])
        open()
        mouseClick(findChild(chat, "gifButton"))
        const order = ["chatField", "gifButton", "sendButton", "gifSearchButton", "pickerGrid"]
        findChild(chat, order[0]).forceActiveFocus()
        for (let i = 1; i < order.length; ++i) {
            keyClick(Qt.Key_Tab)
            verify(findChild(chat, order[i]).activeFocus, order[i])
        }
        // Enter on the grid chooses its current cell.
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Return)
        compare(ScreensProbe.selectedGIFId(vm), "b")
    }

    function test_controls_are_named_for_assistive_technology() {
        ScreensProbe.setTenorGIFs(vm, ["a"])
        open()
        mouseClick(findChild(chat, "gifButton"))
        for (const name of ["chatField", "gifButton", "sendButton", "gifSearchButton", "pickerGrid"]) {
            const item = findChild(chat, name)
            verify(item.Accessible.name.length > 0, name)
        }
        compare(findChild(chat, "chatField").Accessible.role, Accessible.EditableText)
        compare(findChild(chat, "sendButton").Accessible.role, Accessible.Button)
        mouseClick(findChild(chat, "gifSearchButton"))
        for (const name of ["gifSearchCloseButton", "gifSearchSubmitButton", "defaultGifGrid"])
            verify(findChild(chat, name).Accessible.name.length > 0, name)
        compare(findChild(findChild(chat, "gifSearchField"), "input").Accessible.name, "Search GIFs")
    }

    // --- GIF views -------------------------------------------------------------------------------

    function test_gif_without_an_address_shows_only_the_spinner() {
        ScreensProbe.setChatMessages(vm, [
            { id: "none", kind: "gif", creatorId: "guest-other", name: "Ada", text: "" },
            { id: "cached", kind: "gif", creatorId: "guest-other", name: "Ada", text: "", fileID: "shown_40x40", url: "" },
        ])
        verify(ScreensProbe.cacheGif("shown_40x40"))
        const list = open()
        tryVerify(() => childrenNamed(list.contentItem, "gifImage").length === 2)
        const views = childrenNamed(list.contentItem, "gifImage")
        const missing = views.find(v => v.fileID === "none")
        const cached = views.find(v => v.fileID === "shown_40x40")
        tryVerify(() => cached.holdsAnimation)
        tryVerify(() => cached.showsFrame)
        verify(!findChild(cached, "spinner").visible)
        tryVerify(() => ScreensProbe.logLines().some(l => l.indexOf("GIF none has no web address") >= 0))
        verify(findChild(missing, "spinner").visible)
        verify(!missing.holdsAnimation)
        verify(!missing.showsFrame)
    }

    function test_gif_rows_release_their_animation_off_screen() {
        const messages = []
        for (let i = 0; i < 30; ++i) {
            verify(ScreensProbe.cacheGif("gif" + i + "_100x100"))
            messages.push({ id: "g" + i, kind: "gif", creatorId: "guest-other", name: "Ada", text: "",
                            fileID: "gif" + i + "_100x100", url: "" })
        }
        ScreensProbe.setChatMessages(vm, messages)
        const list = open()
        const newest = () => childrenNamed(list.contentItem, "gifImage").find(v => v.fileID === "gif29_100x100")
        tryVerify(() => newest() !== undefined && newest().holdsAnimation)
        // Only the rows on screen build their views: rows of about 135 points in a list of about 760.
        verify(builtGifViews(list.contentItem).length <= 7)

        list.positionViewAtBeginning()
        const oldest = () => childrenNamed(list.contentItem, "gifImage").find(v => v.fileID === "gif0_100x100")
        tryVerify(() => oldest() !== undefined && oldest().holdsAnimation)
        verify(newest() === undefined || !newest().holdsAnimation)
        verify(builtGifViews(list.contentItem).length <= 7)
    }

    function test_picker_gifs_are_released_under_the_search() {
        for (const id of ["a", "b"])
            verify(ScreensProbe.cacheGif(id))
        ScreensProbe.setTenorGIFs(vm, ["a", "b"])
        open()
        mouseClick(findChild(chat, "gifButton"))
        const grid = findChild(chat, "pickerGrid")
        tryVerify(() => childrenNamed(grid.contentItem, "gifCellImage").filter(v => v.holdsAnimation).length === 2)
        mouseClick(findChild(chat, "gifSearchButton"))
        compare(childrenNamed(grid.contentItem, "gifCellImage").filter(v => v.holdsAnimation).length, 0)
    }
}
