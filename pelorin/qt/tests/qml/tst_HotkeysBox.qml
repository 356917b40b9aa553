import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The hotkeys box as the controller drives it: rows from a list model, a capturing row, and what the
// box reports for clicks, keys and Esc.
Item {
    id: scene

    Probe { id: probe }

    Component {
        id: box_component
        HotkeysBox {}
    }
    Component {
        id: rows_component
        ListModel {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "HotkeysBox"
        when: windowShown

        property var box: null
        property var captured: null
        property var escapes: null
        property var clicks: null

        function make_rows(entries) {
            const model = createTemporaryObject(rows_component, test)
            for (const [label, shortcut_text] of entries)
                model.append({ label: label, shortcut_text: shortcut_text })
            return model
        }

        function init() {
            Theme.override_scheme("light")
            box = createTemporaryObject(box_component, null)
            verify(box)
            box.rows = make_rows([["Playback/Stop", "Ctrl+1"], ["Record/Stop", "Ctrl+3"]])
            captured = spy("key_captured")
            escapes = spy("capture_escape")
            clicks = spy("row_clicked")
            box.show()
            box.requestActivate()
            waitForRendering(box.contentItem)
        }

        function spy(signal_name) {
            return createTemporaryObject(spy_component, test, { target: box, signalName: signal_name })
        }
        function part(name, parent) {
            const found = findChild(parent || box.contentItem, name)
            verify(found, "no element " + name)
            return found
        }
        function row_button(i) { return part("row_button", part("row_" + i)) }
        function row_text(i) { return part("shortcut_text", part("row_" + i)).text }
        function field(i) { return part("shortcut_field", part("row_" + i)) }

        function test_a_new_box_shows_its_rows() {
            compare(box.title, "Hotkeys setting")
            compare(box.capture_row, -1)
            compare(row_button(0).text, "Playback/Stop")
            compare(row_button(1).text, "Record/Stop")
            compare(row_text(0), "Ctrl+1")
            compare(row_text(1), "Ctrl+3")
            for (const name of ["ok_button", "cancel_button"])
                verify(part(name).enabled, name)
            verify(row_button(0).enabled)
            verify(row_button(1).enabled)
        }

        function test_a_row_click_reports_its_index() {
            mouseClick(row_button(1))
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][0], 1)
            mouseClick(row_button(0))
            compare(clicks.signalArguments[1][0], 0)
            // The box only reports: the controller starts the capture.
            compare(box.capture_row, -1)
        }

        function test_a_row_is_activated_by_space() {
            row_button(0).forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][0], 0)
        }

        function test_the_capturing_row_and_what_stays_usable() {
            box.capture_row = 1
            compare(row_text(1), "Press a key")
            compare(row_text(0), "Ctrl+1")
            verify(!part("ok_button").enabled)
            verify(!part("cancel_button").enabled)
            verify(!row_button(0).enabled)
            verify(row_button(1).enabled)
            // A disabled button's caption is greyed; the usable one keeps the full colour.
            const greyed = Theme.with_alpha(Theme.foreground, 0.37)
            const near = (a, b) => Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b)
                                   + Math.abs(a.a - b.a) < 2 / 255
            tryVerify(() => near(row_button(0).contentItem.color, greyed), 1000, "row caption greyed")
            tryVerify(() => near(part("ok_button").contentItem.color, greyed), 1000, "Ok caption greyed")
            verify(near(row_button(1).contentItem.color, Theme.foreground), "usable row caption")
            mouseClick(row_button(0))
            compare(clicks.count, 0)
            mouseClick(row_button(1))
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][0], 1)
            box.capture_row = -1
            compare(row_text(1), "Ctrl+3")
            verify(part("ok_button").enabled)
            verify(row_button(0).enabled)
        }

        function test_captured_keys_data() {
            const f = (n) => String.fromCharCode(0xF704 + n - 1)
            return [
                { tag: "ctrl+digit", key: Qt.Key_1, modifiers: Qt.ControlModifier, flags: [true, false, false], text: "1" },
                { tag: "alt+letter", key: Qt.Key_Q, modifiers: Qt.AltModifier, flags: [false, true, false], text: "q" },
                // Given as a character, so that the typed text is the shifted one.
                { tag: "ctrl+alt+shift+letter", key: "Z",
                  modifiers: Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier, flags: [true, true, true], text: "Z" },
                { tag: "F1", key: Qt.Key_F1, modifiers: Qt.NoModifier, flags: [false, false, false], text: f(1) },
                { tag: "F13", key: Qt.Key_F13, modifiers: Qt.NoModifier, flags: [false, false, false], text: f(13) },
                { tag: "shift+F24", key: Qt.Key_F24, modifiers: Qt.ShiftModifier, flags: [false, false, true], text: f(24) },
                // The Windows key is not passed on.
                { tag: "meta+letter", key: Qt.Key_B, modifiers: Qt.MetaModifier, flags: [false, false, false], text: "b" },
                // Keys that cannot be a shortcut still reach the controller, which refuses them.
                { tag: "letter alone", key: Qt.Key_A, modifiers: Qt.NoModifier, flags: [false, false, false], text: "a" },
                { tag: "space", key: Qt.Key_Space, modifiers: Qt.NoModifier, flags: [false, false, false], text: " " },
                { tag: "return", key: Qt.Key_Return, modifiers: Qt.NoModifier, flags: [false, false, false], text: "\r" },
            ]
        }
        function test_captured_keys(data) {
            box.capture_row = 0
            keyClick(data.key, data.modifiers)
            compare(captured.count, 1)
            compare(Array.from(captured.signalArguments[0]), [data.flags[0], data.flags[1], data.flags[2], data.text])
            compare(escapes.count, 0)
            compare(clicks.count, 0)
        }

        function test_modifiers_alone_keep_the_capture_running() {
            box.capture_row = 1
            // AltGr and the Windows keys are tried in the C++ tests: the test library cannot type them.
            for (const key of [Qt.Key_Shift, Qt.Key_Control, Qt.Key_Alt, Qt.Key_Meta, Qt.Key_CapsLock])
                keyClick(key)
            compare(captured.count, 0)
            compare(escapes.count, 0)
            compare(row_text(1), "Press a key")
            keyClick(Qt.Key_3, Qt.ControlModifier)
            compare(captured.count, 1)
            compare(Array.from(captured.signalArguments[0]), [true, false, false, "3"])
        }

        function test_escape_during_a_capture() {
            box.capture_row = 0
            const cancel = spy("cancel_clicked")
            keyClick(Qt.Key_Escape)
            compare(escapes.count, 1)
            compare(captured.count, 0)
            compare(cancel.count, 0)
        }

        function test_without_a_capture_keys_do_nothing_and_escape_is_reported() {
            const cancel = spy("cancel_clicked")
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_1, Qt.ControlModifier)
            keyClick(Qt.Key_F6)
            compare(captured.count, 0)
            keyClick(Qt.Key_Escape)
            compare(escapes.count, 1)
            compare(cancel.count, 0)
        }

        // The row's button keeps the focus after the click that started the capture; the capture sees
        // the keys first, so neither Space nor Return clicks the button again.
        function test_the_capture_sees_keys_before_the_focused_button() {
            mouseClick(row_button(1))
            verify(row_button(1).activeFocus)
            box.capture_row = 1
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Escape)
            compare(clicks.count, 1)
            compare(captured.count, 2)
            compare(captured.signalArguments[0][3], " ")
            compare(captured.signalArguments[1][3], "\r")
            compare(escapes.count, 1)
        }

        // A button that a capture disables loses its use; the keys it held the focus for go to the capture
        // (as when assistive technology starts a capture while the focus is elsewhere).
        function test_the_capture_takes_keys_when_a_disabled_button_held_the_focus_data() {
            return [{ tag: "ok", button: "ok_button" }, { tag: "cancel", button: "cancel_button" },
                    { tag: "other row", button: "" }]
        }
        function test_the_capture_takes_keys_when_a_disabled_button_held_the_focus(data) {
            const ok = spy("ok_clicked")
            const cancel = spy("cancel_clicked")
            const button = data.button === "" ? row_button(1) : part(data.button)
            button.forceActiveFocus(Qt.TabFocusReason)
            box.capture_row = 0
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_F2)
            compare(captured.count, 3)
            compare(captured.signalArguments[0][3], "\r")
            compare(captured.signalArguments[1][3], " ")
            compare(ok.count + cancel.count + clicks.count, 0)
        }

        function test_ok_and_cancel() {
            const ok = spy("ok_clicked")
            const cancel = spy("cancel_clicked")
            mouseClick(part("ok_button"))
            mouseClick(part("cancel_button"))
            compare(ok.count, 1)
            compare(cancel.count, 1)
            compare(escapes.count, 0)
        }

        function test_list_height_and_width_data() {
            return [
                { tag: "one row", rows: [["Start / Stop", "F6"]] },
                { tag: "two rows", rows: [["Playback/Stop", "Ctrl+1"], ["Record/Stop", "Ctrl+3"]] },
                { tag: "no rows", rows: [] },
            ]
        }
        function test_list_height_and_width(data) {
            box.rows = make_rows(data.rows)
            const n = data.rows.length
            const list = part("hotkey_list")
            const h = box.button_height
            verify(h >= 32)
            tryCompare(list, "height", n > 0 ? n * h + 8 * (n - 1) : 0)
            for (let i = 0; i < n; ++i) {
                compare(part("row_" + i).height, h)
                compare(row_button(i).height, h)
                compare(field(i).height, h)
                verify(row_button(i).width >= 136)
                verify(field(i).width >= 136)
            }
            verify(list.width >= 280)
            verify(box.width >= 296)
            compare(box.height, 8 + (n > 0 ? n * h + 8 * (n - 1) : 0) + 8 + h + 8)
            compare(box.minimumHeight, box.height)
            compare(box.maximumHeight, box.height)
        }

        // A row replaced in place keeps the focus; a long shortcut widens its field and the window.
        function test_a_row_replaced_in_place() {
            row_button(0).forceActiveFocus(Qt.TabFocusReason)
            const width = box.width
            box.rows.set(0, { label: "Playback/Stop", shortcut_text: "Ctrl+Alt+Shift+F12 with a very long tail" })
            compare(row_text(0), "Ctrl+Alt+Shift+F12 with a very long tail")
            verify(row_button(0).activeFocus)
            const text_width = part("shortcut_text", part("row_0")).implicitWidth
            tryVerify(() => box.width > width)
            compare(field(0).width, Math.ceil(text_width) + 24)
            compare(box.width, box.maximumWidth)
            const right = row_button(0).mapToItem(box.contentItem, row_button(0).width, 0).x
            compare(field(0).mapToItem(box.contentItem, 0, 0).x - right, 8)
        }

        function test_a_new_list_takes_the_focus_to_the_key_handler() {
            mouseClick(row_button(0))
            verify(row_button(0).activeFocus)
            box.rows = make_rows([["Start / Stop", "F6"]])
            verify(part("key_handler").activeFocus)
            // Space now reaches nothing that reacts to it.
            keyClick(Qt.Key_Space)
            compare(clicks.count, 1)
        }

        function test_both_schemes_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }
        function test_both_schemes(data) {
            Theme.override_scheme(data.scheme)
            // The grab draws the window as it stands now.
            const image = grabImage(box.contentItem)
            const f = field(0)
            // Inside the field, clear of its frame and of the centred text.
            const inside = f.mapToItem(box.contentItem, 6, f.height / 2)
            const fill = image.pixel(Math.round(inside.x), Math.round(inside.y))
            // A field's fill, as the other fields have it, not a button's.
            verify(probe.near(fill, Theme.field_background),
                   probe.describe(fill) + " is not " + probe.describe(Theme.field_background))
            const corner = image.pixel(2, box.height - 2)
            verify(probe.near(corner, Theme.window_background),
                   probe.describe(corner) + " is not " + probe.describe(Theme.window_background))
            compare(part("shortcut_text", part("row_0")).color, Theme.foreground)
        }
    }
}
