import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The live party screen inside the root view: invitation card, tiles, top bar, bottom bar, banner and
// reactions picker, driven by meeting events as the meeting reports them.
TestCase {
    id: testCase
    name: "LiveScreen"
    width: 402
    height: 874
    visible: true
    when: windowShown

    Component {
        id: viewModelComponent
        KTWatchPartyViewModel {}
    }
    Component {
        id: rootComponent
        KTWatchPartyView { width: 402; height: 874 }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    property KTWatchPartyViewModel vm
    property Item root

    function init() {
        ScreensProbe.setMediaAccess(true)
        vm = viewModelComponent.createObject(testCase)
        root = rootComponent.createObject(testCase, { viewModel: vm })
    }

    function cleanup() {
        root.destroy()
        vm.destroy()
        wait(0)
    }

    function person(id, name, extra) {
        return Object.assign({ id: id, name: name === undefined ? id : name, audioMuted: false, videoMuted: false },
                             extra || {})
    }
    // Joins a party of these people (the first is the local user) and waits for their tiles.
    function join(people) {
        ScreensProbe.joinParty(vm, people)
        tryVerify(() => live() !== null && tile(people[people.length - 1].id) !== null)
        ScreensProbe.clear()
    }
    function joinParty(count) {
        const people = [person("me", "Ada Lovelace")]
        for (let i = 1; i < count; ++i)
            people.push(person("p" + i, "Person " + i))
        join(people)
    }
    function live() {
        const loader = findChild(root, "mainScreen")
        const item = loader && loader.item ? loader.item : null
        return item && item.objectName === "" ? item.item : item
    }
    function part(name) { return findChild(live(), name) }
    function tile(id) { return findChild(live(), "participant_" + id) }
    function spy(signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: root, signalName: signalName })
    }

    function test_invitation_card_only_while_alone() {
        joinParty(1)
        const card = part("ShareInviteView")
        verify(card.visible)
        verify(card.height > 0)
        const share = spy("requestToShareInvite")
        mouseClick(findChild(card, "shareInviteButton"))
        compare(share.count, 1)

        ScreensProbe.remoteJoins(vm, person("bo", "Bo"))
        tryVerify(() => tile("bo") !== null)
        verify(!card.visible)
        compare(card.height, 0)
        // The grid follows right under the top bar.
        compare(tile("me").mapToItem(live(), 0, 0).y, 52 + 10)
    }

    function test_camera_state_data() {
        return [
            { tag: "camera on", videoMuted: false },
            { tag: "camera off", videoMuted: true },
        ]
    }

    function test_camera_state(data) {
        join([person("me", "Ada Lovelace", { videoMuted: data.videoMuted }), person("bo", "Bo Diddley")])
        const mine = tile("me")
        compare(findChild(mine, "initials").text, "AL")
        const canvas = findChild(mine, "canvas")
        compare(canvas !== null, !data.videoMuted)
        if (canvas)
            verify(canvas.source !== null)

        const flip = part("switchCameraButton")
        compare(flip.enabled, !data.videoMuted)
        compare(findChild(flip, "icon").tintColor, data.videoMuted ? Colors.rgb(80, 81, 82) : Colors.textSecondary)
        mouseClick(flip)
        compare(ScreensProbe.clientCalls(vm).includes("switchCamera"), !data.videoMuted)

        const cameraButton = part("barButton1")
        compare(cameraButton.color, data.videoMuted ? Qt.rgba(1, 1, 1, 1) : Qt.rgba(0, 0, 0, 0))
    }

    // A camera turned off shows the initials at once, never the last picture it sent.
    function test_camera_turned_off_drops_the_picture() {
        join([person("me"), person("bo", "Bo Diddley")])
        const before = tile("bo")
        verify(findChild(before, "canvas").source !== null)
        ScreensProbe.setMuted(vm, "bo", "video", true)
        compare(tile("bo"), before)
        tryVerify(() => findChild(before, "canvas") === null)
        verify(findChild(before, "initials").visible)
        compare(findChild(before, "initials").text, "BD")
    }

    function test_names_under_tiles() {
        join([person("me", "Ada Lovelace"), person("bo", ""), person("gh", "Grace Brewster Hopper")])
        compare(findChild(tile("me"), "name").text, "You")
        compare(findChild(tile("bo"), "name").text, "")
        compare(findChild(tile("gh"), "name").text, "Grace")
    }

    // In a full party a mute touches one tile; no tile is built again.
    function test_mute_repaints_one_tile_and_recreates_none() {
        joinParty(8)
        const ids = ["me", "p1", "p2", "p3", "p4", "p5", "p6", "p7"]
        const tiles = ids.map(tile)
        ids.forEach((id) => compare(findChild(tile(id), "micOff").visible, false))

        ScreensProbe.setMuted(vm, "p5", "audio", true)
        ScreensProbe.setMuted(vm, "me", "audio", true)
        ids.forEach((id, i) => {
            compare(tile(id), tiles[i], id)
            compare(findChild(tiles[i], "micOff").visible, id === "p5" || id === "me", id)
        })
        // The grid: four rows of two, inside the panel.
        compare(tiles[6].y, tiles[7].y)
        verify(tiles[7].x > tiles[6].x)
        verify(tiles[7].x + tiles[7].width <= live().width)
    }

    function test_loudest_outline_moves() {
        joinParty(3)
        const outline = (id) => findChild(tile(id), "loudestOutline")
        ScreensProbe.setLoudest(vm, "p1")
        compare([outline("me").visible, outline("p1").visible, outline("p2").visible], [false, true, false])
        compare(outline("p1").border.color, Colors.themeColor)
        ScreensProbe.setLoudest(vm, "p2")
        compare([outline("me").visible, outline("p1").visible, outline("p2").visible], [false, false, true])
    }

    function test_reaction_plays_on_the_right_tile_data() {
        return [
            { tag: "received from a participant", from: "p2" },
            { tag: "sent by the local user", from: "me" },
        ]
    }

    function test_reaction_plays_on_the_right_tile(data) {
        joinParty(3)
        ScreensProbe.assign(vm, "reactionsCount", 3)
        if (data.from === "me")
            vm.media.sendReaction(2)
        else
            ScreensProbe.receiveReaction(vm, data.from, "2")
        for (const id of ["me", "p1", "p2"]) {
            const reaction = findChild(tile(id), "reaction")
            compare(reaction.active, id === data.from, id)
            if (reaction.active) {
                compare(reaction.width, 40)
                compare(reaction.item.urlString, vm.media.reactionAddress("2"))
            }
        }
    }

    function test_speaking_on_mute_banner() {
        joinParty(2)
        compare(part("SpeakingOnMuteInfoView"), null)
        ScreensProbe.assign(vm, "isUserSpeakingOnMute", true)
        const banner = part("SpeakingOnMuteInfoView")
        verify(banner)
        compare(banner.mapToItem(live(), 0, 0).y, 180)
        mouseClick(findChild(banner, "closeButton"))
        compare(vm.roster.isUserSpeakingOnMute, false)
        tryVerify(() => part("SpeakingOnMuteInfoView") === null)
    }

    // The picker closes on a tap on the dimmed layer, on Escape and by sending; nothing else closes it.
    function test_reactions_picker_closing_data() {
        return [
            { tag: "tap on the dimmed layer", action: "dim", closes: true },
            { tag: "tap over the bottom bar", action: "bar", closes: true },
            { tag: "Escape", action: "escape", closes: true },
            { tag: "send", action: "send", closes: true },
            { tag: "tap between two reactions", action: "gap", closes: false },
            { tag: "someone joins", action: "join", closes: false },
            { tag: "a reaction arrives", action: "receive", closes: false },
        ]
    }

    function test_reactions_picker_closing(data) {
        joinParty(2)
        ScreensProbe.assign(vm, "reactionsCount", 3)
        mouseClick(part("barButton5"))
        verify(vm.media.isReactionsClicked)
        tryVerify(() => part("reaction3") !== null)
        const first = part("reaction1")
        const second = part("reaction2")
        compare(first.width, 30)
        // 84 points above the bottom edge, so the bottom bar stays in sight.
        compare(first.mapToItem(live(), 0, 0).y + 30, live().height - 84)

        switch (data.action) {
        case "dim": mouseClick(live(), 200, 300); break
        case "bar": mouseClick(part("barButton4")); break
        case "escape": keyClick(Qt.Key_Escape); break
        case "send": mouseClick(second); break
        case "gap": {
            const gap = first.mapToItem(live(), first.width + 4, 15)
            mouseClick(live(), gap.x, gap.y)
            break
        }
        case "join": ScreensProbe.remoteJoins(vm, person("cy")); break
        case "receive": ScreensProbe.receiveReaction(vm, "p1", "1"); break
        }
        compare(vm.media.isReactionsClicked, !data.closes)
        if (data.closes)
            tryVerify(() => part("ReactionsListView") === null)
        else
            verify(part("ReactionsListView").visible)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
        if (data.action === "send") {
            verify(vm.media.isReactionSend)
            compare(vm.media.selectedReactionType, 2)
            verify(ScreensProbe.clientCalls(vm).includes("sendReactionType"))
        }
    }

    function test_unread_count_on_the_chat_segment_only() {
        joinParty(2)
        ScreensProbe.assign(vm, "unreadMessageCount", 3)
        const chatSegment = part("chatSegment")
        verify(findChild(chatSegment, "badge").visible)
        compare(findChild(chatSegment, "badgeCount").text, "3")
        compare(findChild(part("PartyTabBarView"), "badge"), null)
        compare(findChild(part("videoSegment"), "badge"), null)
        compare(part("videoSegment").backgroundColor, Colors.themeColor)

        mouseClick(chatSegment)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.chat)
        compare(vm.chat.unreadMessageCount, 0)
        verify(!findChild(chatSegment, "badge").visible)
        compare(chatSegment.backgroundColor, Colors.themeColor)

        // Back through the video segment (keyboard: the chat overlay lies over the rest of the screen).
        part("videoSegment").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
        compare(part("videoSegment").backgroundColor, Colors.themeColor)
    }

    // Tab walks the controls in reading order; each is announced with a name and a role.
    function test_tab_reaches_every_control_in_reading_order() {
        joinParty(1)
        const order = ["videoSegment", "chatSegment", "switchCameraButton", "addParticipantButton",
                       "shareInviteButton", "barButton0", "barButton1", "barButton2", "barButton5", "barButton4"]
        part("videoSegment").forceActiveFocus()
        for (let i = 0; i < order.length; ++i) {
            const focused = testCase.Window.window.activeFocusItem
            compare(focused.objectName, order[i])
            verify(focused.Accessible.name.length > 0, order[i])
            compare(focused.Accessible.role, Accessible.Button, order[i])
            keyClick(Qt.Key_Tab)
        }
        compare(testCase.Window.window.activeFocusItem.objectName, order[0])

        // Keyboard press on a bar button acts as a click.
        part("barButton4").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.partyMenu)
    }
}
