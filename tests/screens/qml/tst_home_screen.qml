import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The home screen: its four variants, texts, dimmed states and actions.
TestCase {
    id: testCase
    name: "HomeScreen"
    width: 402
    height: 874
    visible: true
    when: windowShown

    Component {
        id: viewModelComponent
        KTWatchPartyViewModel {}
    }
    Component {
        id: homeComponent
        PartyHomeScreenView {
            width: 402
            height: 874
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    property KTWatchPartyViewModel vm
    property Item home

    function init() {
        ScreensProbe.setMediaAccess(false)
        vm = viewModelComponent.createObject(testCase)
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.nameInput)
        ScreensProbe.assign(vm, "currentUserName", "Ada Lovelace")
        ScreensProbe.assign(vm, "mixpanelEventsEnabled", true)
        home = homeComponent.createObject(testCase, { viewModel: vm })
        ScreensProbe.clear()
    }

    // The screen goes before its view model, as in the root view.
    function cleanup() {
        home.destroy()
        vm.destroy()
        wait(0)
    }

    function item(name) {
        return findChild(home, name)
    }

    // The start ran: the permission check (or the join after it) is under way.
    function started() {
        return vm.session.currentOverlayScreen !== WP.OverlayScreen.none || vm.session.currentScreen === WP.PartyCurrentScreen.joining
    }

    function spy(signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: home, signalName: signalName })
    }

    function test_variants_data() {
        const startSecondary = "Now video call, chat and watch TOURNEXA with your friends and family from anywhere!"
        return [
            { tag: "start", joiningCase: WP.PartyJoinCase.startParty, owner: "",
              primary: "Let\u2019s start the party", secondary: startSecondary, helper: "Confirm Your Name",
              button: "Start the Party", startNew: false, cancel: false, terms: true },
            { tag: "join", joiningCase: WP.PartyJoinCase.joinParty, owner: "Grace Brewster Hopper",
              primary: "Join Grace\u2019s Party", secondary: startSecondary, helper: "Confirm Your Name",
              button: "Join the Party", startNew: false, cancel: true, terms: true },
            { tag: "join, no owner", joiningCase: WP.PartyJoinCase.joinParty, owner: "",
              primary: "Join \u2019s Party", secondary: startSecondary, helper: "Confirm Your Name",
              button: "Join the Party", startNew: false, cancel: true, terms: true },
            { tag: "join, owner after spaces", joiningCase: WP.PartyJoinCase.joinParty, owner: "  Grace Hopper",
              primary: "Join Grace\u2019s Party", secondary: startSecondary, helper: "Confirm Your Name",
              button: "Join the Party", startNew: false, cancel: true, terms: true },
            { tag: "rejoin self", joiningCase: WP.PartyJoinCase.rejoinSelfParty, owner: "",
              primary: "Rejoin your party", secondary: "Hey, welcome back! Proceed to rejoin", helper: "Your Name",
              button: "Rejoin the Party", startNew: true, cancel: false, terms: false },
            { tag: "rejoin others", joiningCase: WP.PartyJoinCase.rejoinOthersParty, owner: "Grace Hopper",
              primary: "Rejoin the party", secondary: "Welcome back to Grace's party!\nPlease proceed below to rejoin.",
              helper: "Your Name", button: "Rejoin the Party", startNew: true, cancel: false, terms: false },
        ]
    }

    function test_variants(data) {
        ScreensProbe.assign(vm, "partyOwnerName", data.owner)
        ScreensProbe.assign(vm, "joiningCase", data.joiningCase)
        compare(item("primaryMessage").text, data.primary)
        compare(item("secondaryMessage").text, data.secondary)
        compare(item("nameHelperLabel").text, data.helper)
        compare(item("mainButton").text, data.button)
        compare(item("nameButton").text, "Ada Lovelace")
        compare(item("startNewPartyButton").visible, data.startNew)
        compare(item("cancelButton").visible, data.cancel)
        compare(item("termsButton").visible, data.terms)
        compare(item("nameToolTip").visible, false)
        compare(item("mainButton").opacity, 1)
        if (data.cancel)
            verify(item("cancelButton").mapToItem(home, 0, 0).y < item("termsButton").mapToItem(home, 0, 0).y)
    }

    function test_sizes_follow_the_view() {
        compare(item("header").width, 402)
        fuzzyCompare(item("header").height, 402 * 228 / 402, 0.01)
        verify(item("inputCard").height >= 402 * 292 / 360 - 0.5)
        compare(item("mainButton").width, 220)
        compare(item("mainButton").height, 48)
    }

    function test_name_error_dims_data() {
        return [
            { tag: "join", joiningCase: WP.PartyJoinCase.joinParty },
            { tag: "rejoin", joiningCase: WP.PartyJoinCase.rejoinSelfParty },
        ]
    }

    function test_name_error_dims(data) {
        ScreensProbe.assign(vm, "joiningCase", data.joiningCase)
        ScreensProbe.assign(vm, "nameInputErrorMessage", "Special Characters are not allowed")
        ScreensProbe.assign(vm, "isErrorInCurrentUserName", true)
        const tip = item("nameToolTip")
        verify(tip.visible)
        compare(findChild(tip, "message").text, "Special Characters are not allowed")

        const main = item("mainButton")
        compare(main.opacity, 0.6)
        compare(main.enabled, false)
        mouseClick(main)
        verify(!started(), "a disabled button started the party")

        if (data.joiningCase === WP.PartyJoinCase.rejoinSelfParty) {
            const startNew = item("startNewPartyButton")
            compare(startNew.opacity, 0.6)
            compare(startNew.enabled, false)
            mouseClick(startNew)
            compare(vm.session.joiningCase, WP.PartyJoinCase.rejoinSelfParty)
        } else {
            // Cancel and the terms link stay active.
            compare(item("termsButton").enabled, true)
            compare(item("termsButton").opacity, 1)
            compare(item("cancelButton").enabled, true)
            mouseClick(item("cancelButton"))
            compare(vm.session.joiningCase, WP.PartyJoinCase.startParty)
        }
    }

    function test_invalid_name_shows_tooltip_without_start_event() {
        ScreensProbe.assign(vm, "currentUserName", "A")
        mouseClick(item("mainButton"))
        verify(!started(), "an invalid name started the party")
        verify(item("nameToolTip").visible)
        compare(findChild(item("nameToolTip"), "message").text, "Minimum 2 characters are required")
        const events = ScreensProbe.analyticsEventNames()
        verify(events.indexOf("watchPartyStartParty") < 0, events)
        verify(events.indexOf("watchPartyVideoStartError") >= 0, events)
    }

    function test_valid_name_starts_data() {
        return [
            { tag: "start", joiningCase: WP.PartyJoinCase.startParty, event: "watchPartyStartParty" },
            { tag: "join", joiningCase: WP.PartyJoinCase.joinParty, event: "watchPartyJoinParty" },
        ]
    }

    function test_valid_name_starts(data) {
        ScreensProbe.assign(vm, "joiningCase", data.joiningCase)
        mouseClick(item("mainButton"))
        verify(started(), "the start button did not start the party")
        compare(ScreensProbe.analyticsEventNames()[0], data.event)
        verify(!item("nameToolTip").visible)
    }

    function test_terms_link_emits_event_then_action() {
        const pressed = spy("clickTermConditionLink")
        mouseClick(item("termsButton"))
        compare(pressed.count, 1)
        compare(ScreensProbe.analyticsEventNames(), ["watchPartyTNC"])
    }

    function test_cancel_turns_join_into_start() {
        vm.setMeetingData("room-7", "1234", "Grace Hopper")
        compare(item("primaryMessage").text, "Join Grace\u2019s Party")
        mouseClick(item("cancelButton"))
        compare(vm.session.joiningCase, WP.PartyJoinCase.startParty)
        compare(vm.session.meetingID, "")
        compare(item("primaryMessage").text, "Let\u2019s start the party")
        verify(!item("cancelButton").visible)
        verify(item("termsButton").visible)
    }

    function test_start_new_party_resets_first() {
        ScreensProbe.assign(vm, "meetingID", "room-7")
        ScreensProbe.assign(vm, "joiningCase", WP.PartyJoinCase.rejoinOthersParty)
        mouseClick(item("startNewPartyButton"))
        compare(vm.session.joiningCase, WP.PartyJoinCase.startParty)
        compare(vm.session.meetingID, "")
    }

    function test_name_opens_editor_data() {
        return [ { tag: "name", button: "nameButton" }, { tag: "pencil", button: "editButton" } ]
    }

    function test_name_opens_editor(data) {
        mouseClick(item(data.button))
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.nameActiveInput)
        compare(ScreensProbe.analyticsEventNames(), ["watchPartyUserNameChange"])
    }

    function test_new_texts_apply_at_once() {
        ScreensProbe.setTexts(vm, { "start_party_button": "Go!", "terms_conditions": "Rules" })
        compare(item("mainButton").text, "Go!")
        compare(item("termsButton").text, "Rules")
        compare(item("primaryMessage").text, "Let\u2019s start the party")
    }

    function test_permission_overlays_data() {
        return [
            { tag: "none", overlay: WP.OverlayScreen.none, dialog: false, banner: false },
            { tag: "info", overlay: WP.OverlayScreen.micCameraPermissionInfo, dialog: false, banner: true },
            { tag: "error", overlay: WP.OverlayScreen.micCameraError, dialog: true, banner: false },
            { tag: "name editor", overlay: WP.OverlayScreen.nameActiveInput, dialog: false, banner: false },
        ]
    }

    function test_permission_overlays(data) {
        ScreensProbe.assign(vm, "currentOverlayScreen", data.overlay)
        compare(item("permissionError").active, data.dialog)
        compare(item("permissionInfo").active, data.banner)
    }

    function test_permission_dialog_cancel_closes_it() {
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.micCameraError)
        const dialog = findChild(home, "CameraMicPermissionErrorView")
        verify(dialog)
        mouseClick(findChild(dialog, "cancelButton"))
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
        compare(item("permissionError").active, false)
    }

    function test_permission_dialog_settings_keeps_it_open() {
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.micCameraError)
        const dialog = findChild(home, "CameraMicPermissionErrorView")
        const settings = createTemporaryObject(spyComponent, testCase,
                                               { target: dialog, signalName: "pressSettingsButton" })
        mouseClick(findChild(dialog, "settingsButton"))
        compare(settings.count, 1)
        // This platform has no settings page for the application: the request only leaves a log line.
        verify(ScreensProbe.logLines().some((line) => line.indexOf("settings page") >= 0), ScreensProbe.logLines())
        // The settings page opens outside the module; the dialog stays until cancelled.
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.micCameraError)
    }

    function test_permission_banner_never_taller_than_110_data() {
        return [
            { tag: "default text", message: "" },
            { tag: "long text", message: "Microphone and camera access is mandatory. ".repeat(12) },
        ]
    }

    function test_permission_banner_never_taller_than_110(data) {
        if (data.message.length > 0)
            ScreensProbe.setTexts(vm, { "mic_camera_permission_secondary_message": data.message })
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.micCameraPermissionInfo)
        const banner = item("permissionInfo")
        verify(banner.height > 0)
        verify(banner.height <= 110, banner.height)
        compare(banner.y + banner.height, home.height)
        compare(banner.width, home.width)
    }
}
