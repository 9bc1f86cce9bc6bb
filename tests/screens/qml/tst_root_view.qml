import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The root view: which screen and overlay each state shows, how the layers stack, its actions and
// the six requests to the host.
TestCase {
    id: testCase
    name: "RootView"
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
        ScreensProbe.assign(vm, "currentUserName", "Ada Lovelace")
        ScreensProbe.assign(vm, "mixpanelEventsEnabled", true)
        root = rootComponent.createObject(testCase, { viewModel: vm })
        ScreensProbe.clear()
    }

    function cleanup() {
        root.destroy()
        vm.destroy()
        wait(0)
    }

    function rootLayer(name) {
        return findChild(root, name)
    }
    // The view a layer shows (screens loaded on first use sit one loader deeper).
    function view(name) {
        const loader = rootLayer(name)
        if (!loader.active || !loader.item)
            return null
        const item = loader.item
        return item.objectName === "" && item.item !== undefined ? item.item : item
    }
    function shown(name) {
        const item = view(name)
        return item ? item.objectName : ""
    }
    function spy(signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: root, signalName: signalName })
    }
    // The front-most layer that shows something at (x, y).
    function topLayerAt(x, y) {
        for (let i = root.children.length - 1; i >= 0; --i) {
            const child = root.children[i]
            if (child.visible && child.item && child.contains(child.mapFromItem(root, x, y)))
                return child.objectName
        }
        return ""
    }

    // The live screen's bottom bar: its buttons come from the media controls and go through didPressTabBarItem.
    function test_bottom_bar_data() {
        return [
            { tag: "exit", id: 0, calls: [], overlay: WP.OverlayScreen.leaveConfirm, reactions: false },
            { tag: "camera", id: 1, calls: ["muteLocalVideo"], overlay: WP.OverlayScreen.none, reactions: false },
            { tag: "microphone", id: 2, calls: ["muteLocalAudio"], overlay: WP.OverlayScreen.none, reactions: false },
            { tag: "menu", id: 4, calls: [], overlay: WP.OverlayScreen.partyMenu, reactions: false },
            { tag: "reactions", id: 5, calls: [], overlay: WP.OverlayScreen.none, reactions: true },
        ]
    }

    function test_bottom_bar(data) {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.live)
        tryVerify(() => view("mainScreen") !== null && findChild(view("mainScreen"), "barButton" + data.id) !== null)
        const before = ScreensProbe.clientCalls(vm).length
        mouseClick(findChild(view("mainScreen"), "barButton" + data.id))
        compare(ScreensProbe.clientCalls(vm).slice(before), data.calls)
        compare(vm.session.currentOverlayScreen, data.overlay)
        compare(vm.media.isReactionsClicked, data.reactions)
    }

    function test_main_screen_data() {
        return [
            { tag: "configLoading", screen: WP.PartyCurrentScreen.configLoading, view: "ConfigLoadingView" },
            { tag: "nameInput", screen: WP.PartyCurrentScreen.nameInput, view: "PartyHomeScreenView" },
            { tag: "joining", screen: WP.PartyCurrentScreen.joining, view: "PartyStartingJoiningView" },
            { tag: "live", screen: WP.PartyCurrentScreen.live, view: "PartyLiveView" },
        ]
    }

    function test_main_screen(data) {
        ScreensProbe.assign(vm, "currentScreen", data.screen)
        compare(shown("mainScreen"), data.view)
        compare(shown("overlay"), "")
        compare(shown("joinErrorSheet"), "")
        compare(shown("noNetworkBanner"), "")
    }

    function test_error_screen_text() {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.error)
        const text = findChild(view("mainScreen"), "errorText")
        compare(text.text, "Error in Joining Party")
        compare(text.color, Qt.rgba(1, 1, 1, 1))
        compare(text.font.pixelSize, 20)
        compare(text.font.weight, Font.Bold)
    }

    function test_starting_wording_follows_the_join_case_data() {
        return [
            { tag: "start", joiningCase: WP.PartyJoinCase.startParty, isStarting: true },
            { tag: "join", joiningCase: WP.PartyJoinCase.joinParty, isStarting: false },
            { tag: "rejoin", joiningCase: WP.PartyJoinCase.rejoinSelfParty, isStarting: false },
        ]
    }

    function test_starting_wording_follows_the_join_case(data) {
        ScreensProbe.assign(vm, "joiningCase", data.joiningCase)
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.joining)
        compare(view("mainScreen").isStarting, data.isStarting)
    }

    function test_overlay_data() {
        return [
            { tag: "nameActiveInput", overlay: WP.OverlayScreen.nameActiveInput, view: "NameInputActiveView" },
            { tag: "chat", overlay: WP.OverlayScreen.chat, view: "PartyChatView" },
            { tag: "partyMenu", overlay: WP.OverlayScreen.partyMenu, view: "PartyMenuView" },
            { tag: "leaveConfirm", overlay: WP.OverlayScreen.leaveConfirm, view: "LeavePartyConfirmView" },
            { tag: "leavingParty", overlay: WP.OverlayScreen.leavingParty, view: "LeavingPartyView" },
            { tag: "errorScreen", overlay: WP.OverlayScreen.errorScreen, view: "" },
            { tag: "micCameraPermissionInfo", overlay: WP.OverlayScreen.micCameraPermissionInfo, view: "" },
            { tag: "micCameraError", overlay: WP.OverlayScreen.micCameraError, view: "" },
            { tag: "none", overlay: WP.OverlayScreen.none, view: "" },
        ]
    }

    function test_overlay(data) {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.nameInput)
        ScreensProbe.assign(vm, "currentOverlayScreen", data.overlay)
        compare(shown("overlay"), data.view)
        compare(shown("mainScreen"), "PartyHomeScreenView")
    }

    function test_permission_error_is_drawn_by_the_home_screen_only() {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.live)
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.micCameraError)
        compare(findChild(root, "CameraMicPermissionErrorView"), null)
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.nameInput)
        verify(findChild(root, "CameraMicPermissionErrorView"))
        compare(shown("overlay"), "")
    }

    function test_join_error_sheet_over_starting_screen_then_closed() {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.joining)
        ScreensProbe.assign(vm, "partyJoinError", WP.PartyJoinError.participantLimit)
        compare(shown("mainScreen"), "PartyStartingJoiningView")
        compare(shown("joinErrorSheet"), "PartyJoinErrorView")
        compare(topLayerAt(200, 437), "joinErrorSheet")

        mouseClick(findChild(view("joinErrorSheet"), "closeButton"))
        compare(vm.session.currentScreen, WP.PartyCurrentScreen.nameInput)
        compare(vm.session.joiningCase, WP.PartyJoinCase.startParty)
        compare(vm.session.partyJoinError, WP.PartyJoinError.noError)
        compare(shown("joinErrorSheet"), "")
        compare(findChild(view("mainScreen"), "primaryMessage").text, "Let\u2019s start the party")
    }

    function test_no_network_banner_lies_over_the_leave_confirmation() {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.live)
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.leaveConfirm)
        ScreensProbe.assign(vm, "isConnectedToNetwork", false)
        compare(shown("overlay"), "LeavePartyConfirmView")
        compare(shown("noNetworkBanner"), "NoNetworkInfoView")
        const leave = findChild(view("overlay"), "leaveButton")
        const centre = leave.mapToItem(root, leave.width / 2, leave.height / 2)
        compare(topLayerAt(centre.x, centre.y), "noNetworkBanner")
        mouseClick(root, centre.x, centre.y)
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.leaveConfirm)

        ScreensProbe.assign(vm, "isConnectedToNetwork", true)
        compare(shown("noNetworkBanner"), "")
        compare(topLayerAt(centre.x, centre.y), "overlay")
    }

    function test_no_network_banner_over_the_join_error_sheet() {
        ScreensProbe.assign(vm, "partyJoinError", WP.PartyJoinError.unknownError)
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.nameActiveInput)
        ScreensProbe.assign(vm, "isConnectedToNetwork", false)
        compare(topLayerAt(200, 437), "noNetworkBanner")
        ScreensProbe.assign(vm, "isConnectedToNetwork", true)
        compare(topLayerAt(200, 437), "overlay")
    }

    function test_leave_confirmation_answers_data() {
        return [
            { tag: "leave", button: "leaveButton", overlay: WP.OverlayScreen.leavingParty },
            { tag: "cancel", button: "cancelButton", overlay: WP.OverlayScreen.none },
        ]
    }

    function test_leave_confirmation_answers(data) {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.live)
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.leaveConfirm)
        mouseClick(root, 200, 100) // the blurred area does not close it
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.leaveConfirm)
        mouseClick(findChild(view("overlay"), data.button))
        compare(vm.session.currentOverlayScreen, data.overlay)
    }

    function test_name_editor_send_data() {
        return [
            { tag: "valid", name: "Grace Hopper", error: false },
            { tag: "invalid still closes", name: "G", error: true },
        ]
    }

    function test_name_editor_send(data) {
        ScreensProbe.assign(vm, "currentUserName", data.name)
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.nameInput)
        ScreensProbe.assign(vm, "currentOverlayScreen", WP.OverlayScreen.nameActiveInput)
        compare(findChild(view("overlay"), "input").text, data.name)
        mouseClick(findChild(view("overlay"), "sendButton"))
        compare(vm.session.currentOverlayScreen, WP.OverlayScreen.none)
        compare(vm.session.currentUserName, data.name)
        compare(vm.session.isErrorInCurrentUserName, data.error)
        compare(findChild(view("mainScreen"), "nameToolTip").visible, data.error)
    }

    function test_page_load_event_follows_the_first_appearance() {
        const bridge = findChild(root, "bridge")
        const appeared = createTemporaryObject(spyComponent, testCase, { target: bridge, signalName: "appearedChanged" })
        verify(bridge.appeared)
        const events = spy("requestToSendAnalyticsEvent")
        tryCompare(events, "count", 1, 2000)
        compare(events.signalArguments[0][0].meta.data.eventName, "watchPartyPageLoad")
        compare(ScreensProbe.analyticsEventNames(), ["watchPartyPageLoad"])
        // Showing the view again is not a first appearance.
        root.visible = false
        root.visible = true
        compare(appeared.count, 0)
        verify(bridge.appeared)
    }

    function test_host_requests_data() {
        return [
            { tag: "token", notification: "kt_wp_party_request_jwt_token", signal: "requestToGetJwtToken", args: [] },
            { tag: "login", notification: "kt_wp_party_user_login_request", signal: "requestForUserLogin", args: [] },
            { tag: "share", notification: "kt_wp_party_share_invite_request", signal: "requestToShareInvite",
              args: ["room-9", "8642", "Ada Lovelace"] },
        ]
    }

    function test_host_requests(data) {
        vm.setMeetingData("room-9", "8642", "Grace Hopper")
        const requested = spy(data.signal)
        ScreensProbe.post(data.notification)
        compare(requested.count, 1)
        compare(Array.from(requested.signalArguments[0]), data.args)
    }

    function test_media_volume_request() {
        const requested = spy("requiredToChangeMediaPlayerVolume")
        ScreensProbe.postMediaVolume(0.4)
        compare(requested.count, 1)
        fuzzyCompare(requested.signalArguments[0][0], 0.4, 1e-6)
    }

    function test_analytics_reach_the_host() {
        const requested = spy("requestToSendAnalyticsEvent")
        vm.session.pressTermsConditionLink()
        // The page-load event may come in between; the terms event arrives at once.
        const names = Array.from(requested.signalArguments, (args) => args[0].meta.data.eventName)
        compare(names.filter((name) => name === "watchPartyTNC").length, 1)
        const event = requested.signalArguments[names.indexOf("watchPartyTNC")][0]
        verify(event.meta.data.properties.epochTime > 0)
    }

    function test_terms_link_hands_over_the_address_data() {
        return [
            { tag: "configured", url: "https://example.com/terms", expected: "https://example.com/terms" },
            { tag: "none", url: "", expected: undefined },
        ]
    }

    function test_terms_link_hands_over_the_address(data) {
        ScreensProbe.setTermsConditionURL(vm, data.url)
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.nameInput)
        const pressed = spy("pressTermsAndConditionLink")
        mouseClick(findChild(view("mainScreen"), "termsButton"))
        compare(pressed.count, 1)
        const url = pressed.signalArguments[0][0]
        compare(url === undefined ? undefined : String(url), data.expected)
    }

    function test_start_runs_the_party_flow() {
        ScreensProbe.assign(vm, "currentScreen", WP.PartyCurrentScreen.nameInput)
        const token = spy("requestToGetJwtToken")
        mouseClick(findChild(view("mainScreen"), "mainButton"))
        tryCompare(vm.session, "currentScreen", WP.PartyCurrentScreen.joining)
        tryCompare(token, "count", 1)
        compare(shown("mainScreen"), "PartyStartingJoiningView")
    }

    function test_screen_size_follows_the_root_view() {
        compare(vm.session.screenSize, Qt.size(402, 874))
        root.width = 360
        root.height = 640
        compare(vm.session.screenSize, Qt.size(360, 640))
    }
}
