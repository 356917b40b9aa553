import QtQuick
import QtQuick.Layouts
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene
    width: 400
    height: 200

    Probe { id: probe }

    // An opaque backdrop so that translucent button colours can be probed as they look in a window.
    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Theme.window_background
    }

    // Keys that the button leaves alone reach its parent.
    Item {
        id: holder
        anchors.fill: parent
        property int passed_keys: 0
        Keys.onPressed: (event) => { passed_keys++; event.accepted = true }
    }

    Component {
        id: button_component
        AppButton { x: 20; y: 20; text: "Close" }
    }

    SignalSpy { id: spy; signalName: "clicked" }

    TestCase {
        name: "AppButton"
        when: windowShown

        property var button

        function init() {
            Theme.override_scheme("light")
            holder.passed_keys = 0
            button = createTemporaryObject(button_component, holder)
            spy.clear()
            spy.target = button
        }

        function cleanup() {
            Theme.override_scheme("light")
        }

        function focus_by_tab() {
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(button.activeFocus)
        }

        function trigger(how) {
            switch (how) {
            case "click": mouseClick(button); break
            case "space": focus_by_tab(); keyClick(Qt.Key_Space); break
            case "shift space": focus_by_tab(); keyClick(Qt.Key_Space, Qt.ShiftModifier); break
            case "return": focus_by_tab(); keyClick(Qt.Key_Return); break
            case "ctrl return": focus_by_tab(); keyClick(Qt.Key_Return, Qt.ControlModifier); break
            case "enter": focus_by_tab(); keyClick(Qt.Key_Enter); break
            case "accessibility": button.Accessible.pressAction(); break
            }
        }

        function test_activation_data() {
            const rows = []
            for (const how of ["click", "space", "shift space", "return", "ctrl return", "enter", "accessibility"]) {
                rows.push({ tag: how + ", enabled", how: how, enabled: true, fired: 1 })
                rows.push({ tag: how + ", disabled", how: how, enabled: false, fired: 0 })
            }
            return rows
        }

        function test_activation(data) {
            button.enabled = data.enabled
            if (!data.enabled && data.how !== "click" && data.how !== "accessibility") {
                // A disabled button cannot take the focus, so the keys go nowhere near it.
                button.forceActiveFocus(Qt.TabFocusReason)
                verify(!button.activeFocus)
                keyClick(Qt.Key_Space)
                keyClick(Qt.Key_Return)
            } else {
                trigger(data.how)
            }
            compare(spy.count, data.fired)
        }

        function test_each_press_fires() {
            focus_by_tab()
            keyPress(Qt.Key_Space)
            keyPress(Qt.Key_Space, Qt.NoModifier, -1)
            keyPress(Qt.Key_Space, Qt.NoModifier, -1)
            keyRelease(Qt.Key_Space)
            compare(spy.count, 3)
        }

        function test_other_keys_pass_on_data() {
            return [
                { tag: "letter", key: Qt.Key_A },
                { tag: "escape", key: Qt.Key_Escape },
                { tag: "down", key: Qt.Key_Down },
                { tag: "digit", key: Qt.Key_5 },
            ]
        }

        function test_other_keys_pass_on(data) {
            focus_by_tab()
            keyClick(data.key)
            compare(spy.count, 0)
            compare(holder.passed_keys, 1)
        }

        function test_click_does_not_take_focus_and_tab_shows_the_focus_border() {
            mouseClick(button)
            verify(!button.activeFocus)
            const plain = grabImage(button).pixel(1, button.height / 2)
            focus_by_tab()
            const framed = grabImage(button).pixel(1, button.height / 2)
            verify(probe.near(framed, probe.over(Qt.color("#e6000000"), backdrop.color), 4),
                   probe.describe(framed))
            verify(!probe.near(plain, framed, 20))
            button.enabled = false
            verify(!button.activeFocus)
        }

        function test_sizes_data() {
            return [
                { tag: "no caption", text: "", caption: false },
                { tag: "short caption", text: "?", caption: true },
                { tag: "long caption", text: "A much longer caption than usual", caption: true },
            ]
        }

        function test_sizes(data) {
            button.text = data.text
            const caption_width = data.caption ? button.content_width - 24 : 0
            verify(button.implicitHeight >= 32)
            compare(button.implicitWidth, Math.max(32, 24 + caption_width))
            compare(button.minimum_width, Math.max(32, 24 + caption_width))
            compare(button.Layout.minimumHeight, Math.max(32, button.content_height))
            if (!data.caption) {
                compare(button.implicitWidth, 32)
                compare(button.implicitHeight, 32)
                mouseClick(button)
                compare(spy.count, 1)
            }
        }

        function test_minimum_width_set_by_window() {
            button.minimum_width = 80
            compare(button.implicitWidth, 80)
            compare(button.Layout.minimumWidth, 80)
        }

        function test_accessible_label_follows_text_until_set() {
            compare(button.Accessible.name, "Close")
            button.text = "Cancel"
            compare(button.Accessible.name, "Cancel")
            button.accessible_label = "About the random offset"
            button.text = "?"
            compare(button.Accessible.name, "About the random offset")
            compare(button.Accessible.role, Accessible.Button)
        }

        function test_state_order() {
            compare(button.state_name, "normal")
            mouseMove(button, 5, 5)
            tryCompare(button, "state_name", "hover")
            mousePress(button)
            compare(button.state_name, "pressed")
            verify(button.pressed)
            button.enabled = false
            compare(button.state_name, "disabled")
            verify(!button.pressed)
            mouseRelease(button)
            compare(spy.count, 0)
        }

        function test_colours_data() {
            const rows = []
            const table = {
                normal: [["#b3ffffff", "#e6000000"], ["#0fffffff", "#ffffffff"]],
                disabled: [["#4df9f9f9", "#5e000000"], ["#0affffff", "#5effffff"]],
                pressed: [["#4df9f9f9", "#99000000"], ["#08ffffff", "#c9ffffff"]],
            }
            for (const state in table) {
                for (const scheme of ["light", "dark"]) {
                    const pair = table[state][scheme === "dark" ? 1 : 0]
                    rows.push({ tag: state + ", " + scheme, state: state, scheme: scheme,
                                background: pair[0], caption: pair[1] })
                }
            }
            return rows
        }

        function test_colours(data) {
            button.text = ""
            button.width = 60
            button.height = 40
            Theme.override_scheme(data.scheme)
            if (data.state === "disabled")
                button.enabled = false
            if (data.state === "pressed")
                mousePress(button, 30, 20)
            compare(button.state_name, data.state)
            compare(button.text_color, Qt.color(data.caption))
            wait(250)   // the fill changes over 150 ms
            const image = grabImage(scene)
            const centre = image.pixel(button.x + 30, button.y + 20)
            const expected = probe.over(Qt.color(data.background), backdrop.color)
            verify(probe.near(centre, expected), probe.describe(centre) + " vs " + probe.describe(expected))
            if (data.state === "pressed")
                mouseRelease(button, 30, 20)
        }

        // The 1-px border over the button's fill: a vertical gradient in the normal state (light:
        // 0x0F black down to 0.9058 of the height, then towards 0x29 black at the bottom edge), a
        // solid colour once pressed.
        function test_border_data() {
            return [
                { tag: "normal, light, top", scheme: "light", pressed: false, row: 0, border: "#0f000000" },
                { tag: "normal, light, bottom", scheme: "light", pressed: false, row: 39, border: "#25000000" },
                { tag: "pressed, light, top", scheme: "light", pressed: true, row: 0, border: "#73000000" },
                { tag: "pressed, light, bottom", scheme: "light", pressed: true, row: 39, border: "#73000000" },
                { tag: "pressed, dark, top", scheme: "dark", pressed: true, row: 0, border: "#14ffffff" },
            ]
        }

        function test_border(data) {
            button.text = ""
            button.width = 60
            button.height = 40
            Theme.override_scheme(data.scheme)
            if (data.pressed)
                mousePress(button, 30, 20)
            wait(250)   // the fill changes over 150 ms
            const image = grabImage(scene)
            const fill = image.pixel(button.x + 30, button.y + 20)
            const edge = image.pixel(button.x + 30, button.y + data.row)
            const expected = probe.over(Qt.color(data.border), fill)
            if (data.pressed)
                mouseRelease(button, 30, 20)
            verify(probe.near(edge, expected, 4), probe.describe(edge) + " vs " + probe.describe(expected))
        }
    }
}
