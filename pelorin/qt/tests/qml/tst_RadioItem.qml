import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene
    width: 400
    height: 200

    Probe { id: probe }

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Theme.window_background
    }

    // An owner as the windows hold one: a pair showing one boolean that only the handlers change.
    Item {
        id: owner
        anchors.fill: parent
        property bool counted: true
        property int edits: 0
        property int passed_keys: 0
        Keys.onPressed: (event) => { if (event.key !== Qt.Key_Shift && event.key !== Qt.Key_Control) passed_keys++; event.accepted = true }

        RadioItem {
            id: first
            x: 10; y: 10
            text: "Repeat"
            checked: owner.counted
            onChosen: { owner.counted = true; owner.edits++ }
        }
        RadioItem {
            id: second
            x: 10; y: 60
            text: "Repeat until stopped"
            checked: !owner.counted
            onChosen: { owner.counted = false; owner.edits++ }
        }
        RadioItem {
            id: bare
            x: 10; y: 110
            accessible_label: "Picked location"
        }
    }

    SignalSpy { id: second_spy; target: second; signalName: "chosen" }
    SignalSpy { id: first_spy; target: first; signalName: "chosen" }

    TestCase {
        name: "RadioItem"
        when: windowShown

        function init() {
            Theme.override_scheme("light")
            owner.counted = true
            owner.edits = 0
            owner.passed_keys = 0
            first.enabled = true
            second.enabled = true
            owner.forceActiveFocus()
            first_spy.clear()
            second_spy.clear()
        }

        function cleanup() {
            Theme.override_scheme("light")
        }

        function trigger(item, how) {
            switch (how) {
            case "click": mouseClick(item); break
            case "space": item.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Space); break
            case "shift space": item.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Space, Qt.ShiftModifier); break
            case "return": item.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Return); break
            case "ctrl return": item.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Return, Qt.ControlModifier); break
            case "accessibility": item.Accessible.pressAction(); break
            }
        }

        // Picking the unchecked item fires once and the pair swaps; picking the checked one or a
        // disabled one does nothing.
        function test_activation_data() {
            const rows = []
            for (const how of ["click", "space", "shift space", "return", "ctrl return", "accessibility"]) {
                rows.push({ tag: how + " on the unchecked item", how: how, target: "second", enabled: true, fired: 1 })
                rows.push({ tag: how + " on the checked item", how: how, target: "first", enabled: true, fired: 0 })
                rows.push({ tag: how + " on a disabled item", how: how, target: "second", enabled: false, fired: 0 })
            }
            return rows
        }

        function test_activation(data) {
            const item = data.target === "first" ? first : second
            const spy = data.target === "first" ? first_spy : second_spy
            item.enabled = data.enabled
            trigger(item, data.how)
            compare(spy.count, data.fired)
            compare(owner.edits, data.fired)
            compare(owner.counted, data.fired === 0)
            verify(first.checked !== second.checked)
        }

        function test_presses_fire_only_while_unchecked() {
            second.forceActiveFocus(Qt.TabFocusReason)
            keyPress(Qt.Key_Space)
            keyPress(Qt.Key_Space, Qt.NoModifier, -1)
            keyPress(Qt.Key_Space, Qt.NoModifier, -1)
            keyRelease(Qt.Key_Space)
            compare(second_spy.count, 1)
            verify(second.checked)
        }

        function test_other_keys_pass_on() {
            second.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Escape)
            compare(owner.passed_keys, 3)
            compare(second_spy.count, 0)
        }

        function test_click_keeps_focus_away_and_tab_shows_the_frame() {
            mouseClick(second)
            verify(!second.activeFocus)
            const right_edge = second.x + second.width - 1
            const centre_y = second.y + second.height / 2
            let pixel = grabImage(scene).pixel(right_edge, centre_y)
            verify(probe.near(pixel, backdrop.color), probe.describe(pixel))
            second.forceActiveFocus(Qt.TabFocusReason)
            pixel = grabImage(scene).pixel(right_edge, centre_y)
            verify(probe.near(pixel, probe.over(Theme.foreground, backdrop.color), 6), probe.describe(pixel))
            second.enabled = false
            verify(!second.activeFocus)
        }

        function test_sizes() {
            compare(bare.implicitWidth, 32)
            compare(bare.implicitHeight, 32)
            compare(bare.Accessible.name, "Picked location")
            compare(first.Accessible.name, "Repeat")
            verify(first.implicitWidth > 6 + 20 + 8 + 6)
            verify(first.implicitHeight >= 32)
            first.text = ""
            compare(first.implicitWidth, 32)
            first.text = "Repeat"
            compare(first.Accessible.role, Accessible.RadioButton)
            verify(first.Accessible.checkable)
            verify(first.Accessible.checked)
            verify(!second.Accessible.checked)
        }

        // Indicator pixels: the ring at (7, 16) lies in the 6-px border when checked and in the 1-px
        // outline otherwise; the centre (16, 16) is the dot when checked.
        function test_indicator_colours_data() {
            const rows = []
            for (const scheme of ["light", "dark"]) {
                const dark = scheme === "dark"
                const fg = dark ? "#ffffff" : "#000000"
                rows.push({ tag: scheme + ", checked", scheme: scheme, checked: true, enabled: true,
                            ring: dark ? "#ff60cdff" : "#ff005fb8", centre: dark ? "#ff000000" : "#ffffffff" })
                rows.push({ tag: scheme + ", checked, disabled", scheme: scheme, checked: true, enabled: false,
                            ring: "#38" + fg.substring(1), centre: dark ? "#ff000000" : "#ffffffff" })
                rows.push({ tag: scheme + ", unchecked", scheme: scheme, checked: false, enabled: true,
                            ring: "#99" + fg.substring(1), centre: null })
                rows.push({ tag: scheme + ", unchecked, disabled", scheme: scheme, checked: false, enabled: false,
                            ring: "#38" + fg.substring(1), centre: null })
            }
            return rows
        }

        function test_indicator_colours(data) {
            Theme.override_scheme(data.scheme)
            owner.counted = !data.checked
            second.enabled = data.enabled
            compare(second.checked, data.checked)
            const image = grabImage(scene)
            const ring = image.pixel(second.x + 6 + (data.checked ? 3 : 0.5), second.y + 16)
            const expected_ring = probe.over(Qt.color(data.ring), backdrop.color)
            verify(probe.near(ring, expected_ring, data.checked ? 4 : 40),
                   probe.describe(ring) + " vs " + probe.describe(expected_ring))
            const centre = image.pixel(second.x + 16, second.y + 16)
            const expected_centre = data.centre === null ? backdrop.color : Qt.color(data.centre)
            verify(probe.near(centre, expected_centre, 4), probe.describe(centre))
        }

        function test_label_colour_data() {
            return [
                { tag: "light", scheme: "light", enabled: true, color: "#e6000000" },
                { tag: "light, disabled", scheme: "light", enabled: false, color: "#5e000000" },
                { tag: "dark", scheme: "dark", enabled: true, color: "#ffffffff" },
                { tag: "dark, disabled", scheme: "dark", enabled: false, color: "#5effffff" },
            ]
        }

        function test_label_colour(data) {
            Theme.override_scheme(data.scheme)
            // An odd count, so that the middle sampled is inside a block, not where two blocks' edges
            // meet, which each rasteriser blends its own way.
            second.text = "█████"
            second.enabled = data.enabled
            const pixel = grabImage(scene).pixel(second.x + 34 + (second.implicitWidth - 40) / 2, second.y + second.height / 2)
            const expected = probe.over(Qt.color(data.color), backdrop.color)
            second.text = "Repeat until stopped"
            verify(probe.near(pixel, expected, 6), probe.describe(pixel) + " vs " + probe.describe(expected))
        }
    }
}
