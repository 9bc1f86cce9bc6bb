import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The loading, starting/joining and join-error screens, and the tooltip.
TestCase {
    id: testCase
    name: "Prompts"
    width: 402
    height: 874
    visible: true
    when: windowShown

    Component {
        id: viewModelComponent
        KTWatchPartyViewModel {}
    }
    Component {
        id: loadingComponent
        ConfigLoadingView { width: 402; height: 874 }
    }
    Component {
        id: startingComponent
        PartyStartingJoiningView { width: 402; height: 874 }
    }
    Component {
        id: errorComponent
        PartyJoinErrorView { width: 402; height: 874 }
    }
    Component {
        id: toolTipComponent
        ToolTipView {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    property KTWatchPartyViewModel vm
    property Item view

    function show(component, properties) {
        properties.viewModel = vm
        view = component.createObject(testCase, properties)
        return view
    }

    function init() {
        vm = viewModelComponent.createObject(testCase)
    }

    function cleanup() {
        if (view)
            view.destroy()
        view = null
        vm.destroy()
        wait(0)
    }

    function test_config_loading() {
        show(loadingComponent, {})
        compare(findChild(view, "initialising").text, "Initialising...")
        compare(findChild(view, "loader").width, 120)
        compare(view.isImageDownloaded, false)
    }

    function test_starting_joining_data() {
        return [
            { tag: "starting", isStarting: true, text: "Starting the party..." },
            { tag: "joining", isStarting: false, text: "Joining the party..." },
        ]
    }

    function test_starting_joining(data) {
        show(startingComponent, { isStarting: data.isStarting })
        compare(findChild(view, "label").text, data.text)
        compare(findChild(view, "loader").width, 90)
        verify(findChild(view, "label").width <= 300)
    }

    function test_error_message_data() {
        const wrong = ["Oops! Something went wrong", "An error occured. Please try again."]
        const expired = ["Oops! This link has expired", "No worries you can start a new party and invite your friends"]
        return [
            { tag: "failedToJoin", error: WP.PartyJoinError.failedToJoin, texts: wrong },
            { tag: "failedToCreate", error: WP.PartyJoinError.failedToCreate, texts: wrong },
            { tag: "unknownError", error: WP.PartyJoinError.unknownError, texts: wrong },
            { tag: "participantLimit", error: WP.PartyJoinError.participantLimit,
              texts: ["Hey, this party is full", "No worries you can start a new party and invite your friends"] },
            { tag: "partyExpired", error: WP.PartyJoinError.partyExpired, texts: expired },
            { tag: "invalidData", error: WP.PartyJoinError.invalidData, texts: expired },
            { tag: "partyLimitReached", error: WP.PartyJoinError.partyLimitReached,
              texts: ["Oops!", "Seems like all parties are full\nPlease try again after some time"] },
            { tag: "noError", error: WP.PartyJoinError.noError, texts: ["", ""] },
        ]
    }

    function test_error_message(data) {
        ScreensProbe.assign(vm, "partyJoinError", data.error)
        show(errorComponent, {})
        compare(view.getErrorMessage(), data.texts)
        compare(findChild(view, "primary").text, data.texts[0])
        compare(findChild(view, "secondary").text, data.texts[1])
    }

    function test_error_sheet_close_button() {
        ScreensProbe.assign(vm, "partyJoinError", WP.PartyJoinError.unknownError)
        show(errorComponent, {})
        const closed = createTemporaryObject(spyComponent, testCase, { target: view, signalName: "clickCloseButton" })
        // Taps elsewhere on the sheet do nothing.
        mouseClick(view, 200, 600)
        compare(closed.count, 0)
        mouseClick(findChild(view, "closeButton"))
        compare(closed.count, 1)
    }

    function test_tooltip() {
        view = toolTipComponent.createObject(testCase, { message: "This field is required" })
        compare(findChild(view, "message").text, "This field is required")
        compare(findChild(view, "message").color, Colors.rgb(245, 0, 49))
    }
}
