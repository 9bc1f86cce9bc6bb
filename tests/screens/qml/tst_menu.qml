import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The party menu, the leave confirmation and the leaving screen, as the root view shows them over the
// live party.
TestCase {
    id: testCase
    name: "MenuAndLeave"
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
        ScreensProbe.assign(vm, "mixpanelEventsEnabled", true)
        root = rootComponent.createObject(testCase, { viewModel: vm })
    }

    function cleanup() {
        root.destroy()
        vm.destroy()
        wait(0)
    }

    function joinParty(count) {
        const people = []
        for (let i = 0; i < count; ++i)
            people.push({ id: "p" + i, name: "Person " + i })
        ScreensProbe.joinParty(vm, people)
        compare(vm.session.currentScreen, WP.PartyCurrentScreen.live)
    }
    function overlay() {
        const loader = findChild(root, "overlay")
        const item = loader && loader.item ? loader.item : null
        return item && item.objectName === "" ? item.item : item
    }
    function openMenu() {
        vm.session.didPressTabBarItem(4)
        tryVerify(() => overlay() !== null && overlay().objectName === "PartyMenuView")
        ScreensProbe.clear()
        return overlay()
    }
    function spy(signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: root, signalName: signalName })
    }
    // Presses a slider's track at `fraction` of its travel, drags to `to`, and releases there.
    function drag(slider, fraction, to) {
        const travel = slider.availableWidth - slider.handle.width
        const at = (f) => slider.leftPadding + slider.handle.width / 2 + f * travel
        mousePress(slider, at(fraction), slider.height / 2)
        mouseMove(slider, at((fraction + to) / 2), slider.height / 2)
        mouseMove(slider, at(to), slider.height / 2)
        return () => mouseRelease(slider, at(to), slider.height / 2)
    }

    function test_participants_data() {
        return [
            { tag: "three", count: 3, text: "3/8", full: false },
            { tag: "seven", count: 7, text: "7/8", full: false },
            { tag: "eight: full", count: 8, text: "8/8", full: true },
        ]
    }

    function test_participants(data) {
        ScreensProbe.setTexts(vm, { menu_add_participants_message: "Invite up to 8",
                                   menu_add_participants_full_error: "The party is full" })
        joinParty(data.count)
        const menu = openMenu()
        compare(findChild(menu, "participantCount").text, data.text)
        compare(findChild(menu, "participantInfo").text, data.full ? "The party is full" : "Invite up to 8")
        const button = findChild(menu, "addParticipantsButton")
        compare(button.enabled, !data.full)
        compare(button.opacity, data.full ? 0.6 : 1)

        const share = spy("requestToShareInvite")
        mouseClick(button)
        compare(share.count, data.full ? 0 : 1)
        compare(ScreensProbe.analyticsEventNames(), data.full ? [] : ["watchPartyMenuAddPartcipants"])
        // Inviting leaves the menu open.
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.partyMenu)
    }

    function test_titles_follow_the_configuration() {
        ScreensProbe.setTexts(vm, { settings: "Party settings", participants: "Guests here" })
        joinParty(2)
        const menu = openMenu()
        compare(findChild(menu, "settingsTitle").text, "PARTY SETTINGS")
        compare(findChild(menu, "participantsTitle").text, "Guests here")
    }

    // One report per release, with the level where the thumb was let go; none while dragging.
    function test_sliders_report_on_release_data() {
        return [
            { tag: "media player", slider: "mediaVolumeSlider", from: 1.0, to: 0.3, event: "watchPartyMediaVolume" },
            { tag: "party", slider: "partyVolumeSlider", from: 0.25, to: 0.6, event: "watchPartyPartyVolume" },
        ]
    }

    function test_sliders_report_on_release(data) {
        joinParty(2)
        const menu = openMenu()
        const slider = findChild(menu, data.slider)
        fuzzyCompare(slider.value, data.from, 0.001)
        const hostVolume = spy("requiredToChangeMediaPlayerVolume")
        const callsBefore = ScreensProbe.clientCalls(vm).length

        const release = drag(slider, data.from, data.to)
        compare(ScreensProbe.analyticsEventNames(), [])
        compare(hostVolume.count, 0)
        compare(ScreensProbe.clientCalls(vm).length, callsBefore)
        release()

        compare(ScreensProbe.analyticsEventNames(), [data.event])
        const level = data.slider === "partyVolumeSlider" ? vm.media.currentPartyVolume : vm.media.currentMediaPlayerVolume
        fuzzyCompare(level, data.to, 0.02)
        fuzzyCompare(slider.value, level, 0.0001)
        if (data.slider === "partyVolumeSlider") {
            compare(ScreensProbe.clientCalls(vm).slice(callsBefore), ["setRemoteUsersPlaybackVolumeLevel"])
            compare(hostVolume.count, 0)
        } else {
            compare(hostVolume.count, 1)
            fuzzyCompare(hostVolume.signalArguments[0][0], level, 0.0001)
        }

        // Closed and opened again, the menu shows the level last set.
        mouseClick(findChild(menu, "closeButton"))
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
        fuzzyCompare(findChild(openMenu(), data.slider).value, level, 0.0001)
    }

    function test_slider_keys_report_each_step() {
        joinParty(2)
        const slider = findChild(openMenu(), "partyVolumeSlider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        fuzzyCompare(vm.media.currentPartyVolume, 0.35, 0.0001)
        compare(ScreensProbe.analyticsEventNames(), ["watchPartyPartyVolume"])
    }

    function test_escape_closes_the_menu() {
        joinParty(2)
        openMenu()
        keyClick(Qt.Key_Escape)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
    }

    // Tab stays in the menu, walking its controls in reading order.
    function test_tab_walks_the_menu() {
        joinParty(2)
        openMenu()
        const order = ["closeButton", "mediaVolumeSlider", "partyVolumeSlider", "addParticipantsButton"]
        keyClick(Qt.Key_Tab)
        for (let i = 0; i < order.length; ++i) {
            const focused = testCase.Window.window.activeFocusItem
            compare(focused.objectName, order[i])
            verify(focused.Accessible.name.length > 0, order[i])
            keyClick(Qt.Key_Tab)
        }
        compare(testCase.Window.window.activeFocusItem.objectName, order[0])
    }

    // Only Leave and Cancel close the confirmation.
    function test_leave_confirmation_closing_data() {
        return [
            { tag: "tap on the blurred area", action: "outside", overlay: WP.OverlayScreen.leaveConfirm },
            { tag: "Escape", action: "escape", overlay: WP.OverlayScreen.leaveConfirm },
            { tag: "cancel", action: "cancelButton", overlay: WP.OverlayScreen.none },
            { tag: "leave", action: "leaveButton", overlay: WP.OverlayScreen.leavingParty },
        ]
    }

    function test_leave_confirmation_closing(data) {
        joinParty(2)
        vm.session.didPressTabBarItem(0)
        tryVerify(() => overlay() !== null && overlay().objectName === "LeavePartyConfirmView")
        const confirm = overlay()
        if (data.action === "outside") {
            mouseClick(root, 200, 200)
        } else if (data.action === "escape") {
            findChild(confirm, "cancelButton").forceActiveFocus()
            keyClick(Qt.Key_Escape)
        } else {
            mouseClick(findChild(confirm, data.action))
        }
        compare(vm.session.currentOverlayScreen, data.overlay)
        compare(ScreensProbe.clientCalls(vm).includes("leaveMeeting"), data.action === "leaveButton")
    }

    // After Leave the leaving screen stays until the meeting reports the departure.
    function test_leaving_screen_until_the_meeting_reports() {
        joinParty(2)
        vm.session.didPressTabBarItem(0)
        tryVerify(() => overlay() !== null && overlay().objectName === "LeavePartyConfirmView")
        mouseClick(findChild(overlay(), "leaveButton"))
        tryVerify(() => overlay() !== null && overlay().objectName === "LeavingPartyView")
        compare(vm.session.currentScreen, WP.PartyCurrentScreen.live)
        mouseClick(root, 200, 437)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.leavingParty)

        ScreensProbe.localLeaves(vm)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
        compare(vm.session.currentScreen, WP.PartyCurrentScreen.nameInput)
    }
}
