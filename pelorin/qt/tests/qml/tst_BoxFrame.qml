import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The frame shared by the option boxes, tried on two boxes of its own: one with narrow rows and a check
// box, one with a row whose width a test sets.
Item {
    id: scene

    Probe { id: probe }

    Component {
        id: narrow_component
        BoxFrame {
            title: "Narrow"
            Text { objectName: "line"; text: "A short line" }
            CheckBox { objectName: "check"; text: "Tick me" }
        }
    }
    Component {
        id: wide_component
        BoxFrame {
            title: "Wide"
            Rectangle { objectName: "wide_row"; implicitWidth: 400; implicitHeight: 24; color: "transparent" }
        }
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "BoxFrame"
        when: windowShown

        property var box: null

        function open(component) {
            box = createTemporaryObject(component, null)
            verify(box)
            box.show()
            box.requestActivate()
            waitForRendering(box.contentItem)
        }

        function init() {
            Theme.override_scheme("light")
            open(narrow_component)
        }

        function part(name) {
            const found = findChild(box.contentItem, name)
            verify(found, "no element " + name)
            return found
        }
        function spy(signal_name) {
            return createTemporaryObject(spy_component, test, { target: box, signalName: signal_name })
        }
        function right_edge(item) { return item.mapToItem(box.contentItem, item.width, 0).x }
        function bottom_edge(item) { return item.mapToItem(box.contentItem, 0, item.height).y }

        function test_narrow_rows_give_the_floor_width() {
            compare(box.box_width, 260)
            compare(box.width, 260)
            compare(box.minimumWidth, 260)
            compare(box.maximumWidth, 260)
            const rows = part("line").implicitHeight + 8 + part("check").implicitHeight
            compare(box.box_height, Math.ceil(rows + 8 + box.button_height + 16))
            compare(box.height, box.box_height)
            compare(box.minimumHeight, box.box_height)
            compare(box.maximumHeight, box.box_height)
            compare(part("line").mapToItem(box.contentItem, 0, 0).x, 8)
            compare(part("line").mapToItem(box.contentItem, 0, 0).y, 8)
        }

        function test_buttons_sit_at_the_right_and_bottom_edges() {
            const ok = part("ok_button")
            const cancel = part("cancel_button")
            compare(ok.text, "Ok")
            compare(cancel.text, "Cancel")
            verify(ok.width >= 80, "ok is " + ok.width)
            verify(cancel.width >= 80, "cancel is " + cancel.width)
            verify(box.button_height >= 32)
            compare(ok.height, box.button_height)
            compare(cancel.height, box.button_height)
            compare(cancel.mapToItem(box.contentItem, 0, 0).x - right_edge(ok), 8)
            compare(right_edge(cancel), box.width - 8)
            compare(bottom_edge(cancel), box.height - 8)
        }

        function test_a_wide_row_widens_the_box_and_keeps_the_buttons_right() {
            open(wide_component)
            compare(box.width, 416)
            compare(box.minimumWidth, 416)
            compare(box.maximumWidth, 416)
            compare(right_edge(part("cancel_button")), 416 - 8)
            compare(box.height, 8 + 24 + 8 + box.button_height + 8)
            // The size follows the content and nothing else.
            part("wide_row").implicitWidth = 500
            tryCompare(box, "width", 516)
            compare(box.maximumWidth, 516)
            compare(right_edge(part("cancel_button")), 516 - 8)
            part("wide_row").implicitHeight = 40
            tryCompare(box, "height", 8 + 40 + 8 + box.button_height + 8)
        }

        function test_buttons_answer_and_leave_the_window_open_data() {
            return [
                { tag: "ok by click", button: "ok_button", how: "click", signal: "ok_clicked", other: "cancel_clicked" },
                { tag: "cancel by click", button: "cancel_button", how: "click", signal: "cancel_clicked", other: "ok_clicked" },
                { tag: "ok by space", button: "ok_button", how: "space", signal: "ok_clicked", other: "cancel_clicked" },
                { tag: "cancel by space", button: "cancel_button", how: "space", signal: "cancel_clicked", other: "ok_clicked" },
                { tag: "ok by return", button: "ok_button", how: "return", signal: "ok_clicked", other: "cancel_clicked" },
                { tag: "cancel by enter", button: "cancel_button", how: "enter", signal: "cancel_clicked", other: "ok_clicked" },
            ]
        }
        function test_buttons_answer_and_leave_the_window_open(data) {
            const wanted = spy(data.signal)
            const other = spy(data.other)
            const button = part(data.button)
            if (data.how === "click") {
                mouseClick(button)
            } else {
                button.forceActiveFocus(Qt.TabFocusReason)
                verify(button.activeFocus)
                keyClick({ space: Qt.Key_Space, return: Qt.Key_Return, enter: Qt.Key_Enter }[data.how])
            }
            compare(wanted.count, 1)
            compare(other.count, 0)
            verify(box.visible)
        }

        function test_disabled_buttons_fire_nothing() {
            box.buttons_enabled = false
            const ok = spy("ok_clicked")
            const cancel = spy("cancel_clicked")
            mouseClick(part("ok_button"))
            mouseClick(part("cancel_button"))
            compare(ok.count + cancel.count, 0)
            verify(!part("ok_button").enabled)
        }

        // Esc from wherever the focus is, with any modifier, answers like Cancel.
        function test_escape_cancels_data() {
            return [
                { tag: "plain, key handler focused", focus: "", modifiers: Qt.NoModifier },
                { tag: "shift", focus: "", modifiers: Qt.ShiftModifier },
                { tag: "ctrl", focus: "", modifiers: Qt.ControlModifier },
                { tag: "check box focused", focus: "check", modifiers: Qt.NoModifier },
                { tag: "ok focused", focus: "ok_button", modifiers: Qt.NoModifier },
            ]
        }
        function test_escape_cancels(data) {
            if (data.focus !== "") {
                part(data.focus).forceActiveFocus(Qt.TabFocusReason)
                verify(part(data.focus).activeFocus)
            } else {
                verify(part("key_handler").activeFocus)
            }
            const cancel = spy("cancel_clicked")
            const escape = spy("escape_pressed")
            keyClick(Qt.Key_Escape, data.modifiers)
            compare(escape.count, 1)
            compare(cancel.count, 1)
            keyClick(Qt.Key_Escape, data.modifiers)
            compare(cancel.count, 2)
            verify(box.visible)
        }

        function test_other_keys_do_nothing() {
            const cancel = spy("cancel_clicked")
            const ok = spy("ok_clicked")
            for (const key of [Qt.Key_A, Qt.Key_Return, Qt.Key_Space, Qt.Key_F1])
                keyClick(key)
            compare(cancel.count + ok.count, 0)
        }

        function test_escape_may_go_elsewhere() {
            box.escape_cancels = false
            const cancel = spy("cancel_clicked")
            const escape = spy("escape_pressed")
            keyClick(Qt.Key_Escape)
            compare(escape.count, 1)
            compare(cancel.count, 0)
        }

        function test_tab_visits_the_controls_and_never_the_key_handler() {
            verify(part("key_handler").activeFocus)
            const seen = []
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(box.activeFocusItem ? box.activeFocusItem.objectName : "")
            }
            compare(seen, ["check", "ok_button", "cancel_button", "check"])
        }

        function test_a_click_on_an_empty_part_takes_the_focus_back() {
            part("ok_button").forceActiveFocus(Qt.TabFocusReason)
            verify(!part("key_handler").activeFocus)
            mouseClick(box.contentItem, 4, 4)
            verify(part("key_handler").activeFocus)
            const cancel = spy("cancel_clicked")
            keyClick(Qt.Key_Escape)
            compare(cancel.count, 1)
        }

        function test_both_schemes_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }
        function test_both_schemes(data) {
            Theme.override_scheme(data.scheme)
            // The grab draws the window as it stands now.
            const image = grabImage(box.contentItem)
            for (const [x, y] of [[2, 2], [box.width - 3, 3], [3, box.height - 3]]) {
                const pixel = image.pixel(x, y)
                verify(probe.near(pixel, Theme.window_background),
                       data.scheme + " at " + x + "," + y + ": " + probe.describe(pixel) + " is not "
                       + probe.describe(Theme.window_background))
            }
        }
    }
}
