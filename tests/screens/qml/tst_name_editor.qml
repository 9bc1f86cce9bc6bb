import QtQuick
import QtTest
import WatchParty
import WatchPartyTest

// The full-screen name editor and its limited text field.
TestCase {
    id: testCase
    name: "NameEditor"
    width: 402
    height: 874
    visible: true
    when: windowShown

    Component {
        id: viewModelComponent
        KTWatchPartyViewModel {}
    }
    Component {
        id: editorComponent
        NameInputActiveView {
            width: 402
            height: 874
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    property KTWatchPartyViewModel vm
    property Item editor

    function open(name) {
        editor = editorComponent.createObject(testCase, { viewModel: vm, initialName: name })
        return findChild(editor, "input")
    }

    function init() {
        vm = viewModelComponent.createObject(testCase)
    }

    function cleanup() {
        if (editor)
            editor.destroy()
        vm.destroy()
        editor = null
        wait(0)
    }

    function test_prefilled_with_counter_data() {
        return [
            { tag: "latin", name: "Ada Lovelace", counter: "12/25" },
            { tag: "empty", name: "", counter: "0/25" },
            // User-perceived characters: two thumbs with a skin tone are two.
            { tag: "emoji", name: "\u{1F44D}\u{1F3FD}\u{1F44D}\u{1F3FD}", counter: "2/25" },
        ]
    }

    function test_prefilled_with_counter(data) {
        const input = open(data.name)
        compare(input.text, data.name)
        compare(editor.currentNameText, data.name)
        compare(findChild(editor, "counter").text, data.counter)
        compare(findChild(editor, "label").text, "Confirm Your Name:")
        compare(findChild(editor, "placeholder").text, "Enter your name")
        compare(findChild(editor, "placeholder").visible, data.name.length === 0)
    }

    function test_focus_once_after_a_quarter_second() {
        const input = open("Ada")
        const field = findChild(editor, "nameField")
        verify(!input.activeFocus)
        verify(!field.becomeFirstResponder)
        tryVerify(() => input.activeFocus, 1000)
        verify(field.becomeFirstResponder)
    }

    function test_typing_stops_at_25_characters() {
        const input = open("abcdefghijklmnopqrstuvw")
        tryVerify(() => input.activeFocus, 1000)
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Y)
        compare(editor.currentNameText, "abcdefghijklmnopqrstuvwxy")
        keyClick(Qt.Key_Z)
        compare(input.text, "abcdefghijklmnopqrstuvwxy")
        compare(editor.currentNameText, "abcdefghijklmnopqrstuvwxy")
        compare(findChild(editor, "counter").text, "25/25")
    }

    function test_prefill_longer_than_the_limit_is_cut() {
        const input = open("abcdefghijklmnopqrstuvwxyz0123")
        compare(input.text, "abcdefghijklmnopqrstuvwxy")
        compare(findChild(editor, "counter").text, "25/25")
    }

    function test_later_name_changes_do_not_reach_the_field() {
        ScreensProbe.assign(vm, "currentUserName", "Ada")
        editor = editorComponent.createObject(testCase, { viewModel: vm, initialName: Qt.binding(() => vm.session.currentUserName) })
        const input = findChild(editor, "input")
        ScreensProbe.assign(vm, "currentUserName", "Grace")
        compare(input.text, "Ada")
        compare(editor.currentNameText, "Ada")
    }

    function test_send_data() {
        return [
            { tag: "send button", target: "sendButton", x: -1, y: -1 },
            { tag: "blurred backdrop", target: "backdrop", x: 20, y: 20 },
            { tag: "label above the bar", target: "label", x: 100, y: 5 },
        ]
    }

    function test_send(data) {
        const input = open("Ada Lovelace")
        tryVerify(() => input.activeFocus, 1000)
        keyClick(Qt.Key_S)
        const sent = createTemporaryObject(spyComponent, testCase, { target: editor, signalName: "pressSendButton" })
        const target = findChild(editor, data.target)
        if (data.x < 0)
            mouseClick(target)
        else
            mouseClick(target, data.x, data.y)
        compare(sent.count, 1)
        compare(sent.signalArguments[0][0], "Ada Lovelaces")
        // The keyboard goes away with the focus.
        verify(!input.activeFocus)
    }

    function test_tapping_the_field_does_not_send() {
        const input = open("Ada")
        const sent = createTemporaryObject(spyComponent, testCase, { target: editor, signalName: "pressSendButton" })
        mouseClick(input)
        compare(sent.count, 0)
    }

    function test_bar_rides_on_the_keyboard() {
        open("Ada")
        const bar = findChild(editor, "inputBar")
        compare(bar.height, 56)
        ScreensProbe.assign(vm, "keyboardHeight", 300)
        tryCompare(bar, "height", 356)
        compare(bar.mapToItem(editor, 0, 0).y + 56, editor.height - 300)
    }
}
