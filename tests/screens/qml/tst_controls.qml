import QtQuick
import QtTest
import WatchParty

// The shared controls and the theme.
TestCase {
    id: testCase
    name: "Controls"
    width: 400
    height: 400
    visible: true
    when: windowShown

    Component {
        id: textImageButton
        TextImageButton {
            width: 200
            height: 48
            text: "Share Invite"
            textColor: "white"
            font: Fonts.getMediumFont(16)
            backgroundColor: Colors.themeColor
        }
    }
    Component {
        id: chatBadgeButton
        ChatBadgeButton {
            width: 160
            height: 40
            text: "Chat"
            textColor: "white"
            font: Fonts.getMediumFont(14)
            backgroundColor: Colors.themeColor
        }
    }
    Component {
        id: simpleTextButton
        SimpleTextButton {
            width: 220
            height: 48
            text: "Start the Party"
            textColor: "white"
            font: Fonts.getMediumFont(16)
        }
    }
    Component {
        id: signalSpy
        SignalSpy {}
    }

    Component {
        id: backdropHost
        Item {
            id: host
            width: 200
            height: 200
            readonly property Item wpBackdrop: scene
            Rectangle { id: scene; anchors.fill: parent; color: "orange" }
            VisualEffectView { objectName: "effect"; anchors.fill: parent }
        }
    }
    Component {
        id: backdropBlur
        BackdropBlur { width: 100; height: 100 }
    }

    function child(item, name) {
        return findChild(item, name)
    }

    function test_textImageButton_icon_data() {
        return [
            { tag: "absent", props: {}, icon: false },
            { tag: "empty", props: { imageName: "" }, icon: false },
            { tag: "with image", props: { imageName: "kt_wp_share" }, icon: true },
        ]
    }

    function test_textImageButton_icon(data) {
        const button = createTemporaryObject(textImageButton, testCase, data.props)
        verify(button)
        compare(child(button, "icon").visible, data.icon)
        compare(child(button, "iconGap").visible, data.icon)
        const label = child(button, "label")
        // With an icon the label moves right by the 25-point icon and the 8-point gap.
        const textOnly = createTemporaryObject(textImageButton, testCase, { imageName: "" })
        const shift = label.mapToItem(button, 0, 0).x - child(textOnly, "label").mapToItem(textOnly, 0, 0).x
        fuzzyCompare(shift, data.icon ? (25 + 8) / 2 : 0, 0.6)
    }

    function test_textImageButton_click() {
        const button = createTemporaryObject(textImageButton, testCase)
        const spy = createTemporaryObject(signalSpy, testCase, { target: button, signalName: "clicked" })
        mouseClick(button, 5, 5)
        compare(spy.count, 1)
    }

    function test_chatBadge_data() {
        return [
            { tag: "none", count: 0, badge: false, text: "" },
            { tag: "one", count: 1, badge: true, text: "1" },
            { tag: "many, not capped", count: 250, badge: true, text: "250" },
        ]
    }

    function test_chatBadge(data) {
        const button = createTemporaryObject(chatBadgeButton, testCase, { unreadMessageCount: data.count })
        const badge = child(button, "badge")
        compare(badge.visible, data.badge)
        compare(badge.width, 18)
        compare(badge.height, 18)
        compare(badge.radius, 9)
        if (data.badge)
            compare(child(button, "badgeCount").text, data.text)
        // Three spaces keep room for the badge.
        compare(child(button, "label").text, "Chat   ")
    }

    function test_simpleTextButton_underline_data() {
        return [
            { tag: "default is clear", props: {}, visibleLine: false },
            { tag: "grey link", props: { underlineColor: Colors.textSecondary }, visibleLine: true },
        ]
    }

    function test_simpleTextButton_underline(data) {
        const button = createTemporaryObject(simpleTextButton, testCase, data.props)
        const line = child(button, "underline")
        compare(line.color.a > 0, data.visibleLine)
        verify(line.width > 0)
    }

    function test_simpleTextButton_alignment_data() {
        return [
            { tag: "left", alignment: Qt.AlignLeft, expected: Text.AlignLeft },
            { tag: "centre", alignment: Qt.AlignHCenter, expected: Text.AlignHCenter },
            { tag: "right", alignment: Qt.AlignRight, expected: Text.AlignRight },
        ]
    }

    function test_simpleTextButton_alignment(data) {
        const button = createTemporaryObject(simpleTextButton, testCase, { alignment: data.alignment })
        const label = child(button, "label")
        compare(label.width, button.width)
        compare(label.horizontalAlignment, data.expected)
    }

    function test_disabled_button_ignores_taps() {
        const button = createTemporaryObject(simpleTextButton, testCase, { enabled: false })
        const spy = createTemporaryObject(signalSpy, testCase, { target: button, signalName: "clicked" })
        mouseClick(button)
        compare(spy.count, 0)
    }

    function test_colors() {
        compare(Colors.themeColor, Qt.rgba(0.851, 0, 0.553, 1))
        compare(Colors.rgb(13, 14, 16), Qt.rgba(13 / 255, 14 / 255, 16 / 255, 1))
        compare(Colors.rgb(255, 255, 255, 0.12).a, 0.12)
    }

    function test_safeArea_without_device_insets() {
        compare(SafeArea.top, 0)
        compare(SafeArea.leading, 0)
        compare(SafeArea.bottom, 0)
        compare(SafeArea.trailing, 0)
    }

    function test_getImage() {
        verify(String(PartyAssetHelper.getImage("send")).endsWith("send.svg"))
        compare(String(PartyAssetHelper.getImage("../kt_home_back")), "")
    }

    function test_visualEffect_without_effects_is_a_dark_layer() {
        const host = createTemporaryObject(backdropHost, testCase)
        const effect = findChild(host, "effect")
        // It found the layer to blur; the software scene graph cannot blur it, so it dims it instead.
        compare(effect.backdrop, host.wpBackdrop)
        compare(effect.blurs, false)
        const dim = findChild(effect, "dimLayer")
        verify(dim.color.a > 0.8)
        verify(dim.color.r < 0.1 && dim.color.g < 0.1 && dim.color.b < 0.1)
    }

    function test_visualEffect_takes_taps_data() {
        return [ { tag: "blocking", blocks: true, reaches: 0 }, { tag: "passing", blocks: false, reaches: 1 } ]
    }

    function test_visualEffect_takes_taps(data) {
        const below = createTemporaryObject(simpleTextButton, testCase, { width: 200, height: 200 })
        const spy = createTemporaryObject(signalSpy, testCase, { target: below, signalName: "clicked" })
        const effect = createTemporaryObject(backdropHost, testCase)
        findChild(effect, "effect").blocksInput = data.blocks
        mouseClick(testCase, 50, 50)
        compare(spy.count, data.reaches)
    }

    function test_backdropBlur_builds() {
        const source = createTemporaryObject(backdropHost, testCase)
        const blur = createTemporaryObject(backdropBlur, testCase, { sourceItem: source, sourceRect: Qt.rect(0, 0, 100, 100) })
        verify(blur)
        compare(blur.sourceRect, Qt.rect(0, 0, 100, 100))
    }
}
