import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene

    Probe { id: probe }

    Component {
        id: window_component
        AppWindow {}
    }

    TestCase {
        id: test
        name: "AppWindow"
        when: windowShown

        property var win: null
        property var edits: null

        function init() {
            Theme.override_scheme("light")
            win = createTemporaryObject(window_component, null)
            verify(win)
            edits = createTemporaryObject(spy_component, test, { target: win, signalName: "settings_edited" })
            win.show()
            waitForRendering(win.contentItem)
        }

        Component {
            id: spy_component
            SignalSpy {}
        }

        function part(name) {
            const found = findChild(win.contentItem, name)
            verify(found, "no element " + name)
            return found
        }

        function test_new_window_shows_the_defaults() {
            compare(win.title, " ")
            const fields = [["hours_field", "0"], ["minutes_field", "0"], ["seconds_field", "0"],
                            ["millis_field", "100"], ["offset_field", "40"], ["count_field", "1"],
                            ["spot_x_field", ""], ["spot_y_field", ""]]
            for (const [name, text] of fields)
                compare(part(name).text, text, name)
            compare(part("vary_check").checked, false)
            compare(part("button_combo").currentText, "Left")
            compare(part("kind_combo").currentText, "Single")
            verify(part("until_stopped_radio").checked)
            verify(!part("counted_radio").checked)
            verify(part("current_radio").checked)
            verify(!part("picked_radio").checked)
            compare(part("start_button").text, "Start")
            compare(part("stop_button").text, "Stop")
            win.app_name = "Pelorin"
            win.version_text = "6.7.5"
            compare(win.title, "Pelorin 6.7.5")
        }

        // What the controller writes shows in the elements, and fires nothing.
        function test_controller_writes_show_in_the_fields_data() {
            return [
                { tag: "hours", property: "interval_hours", value: "2", element: "hours_field", shown: "text", expected: "2" },
                { tag: "minutes", property: "interval_minutes", value: "30", element: "minutes_field", shown: "text", expected: "30" },
                { tag: "seconds", property: "interval_seconds", value: "5", element: "seconds_field", shown: "text", expected: "5" },
                { tag: "millis", property: "interval_millis", value: "250", element: "millis_field", shown: "text", expected: "250" },
                { tag: "offset", property: "variation", value: "12", element: "offset_field", shown: "text", expected: "12" },
                { tag: "count", property: "count", value: "9999999", element: "count_field", shown: "text", expected: "9999999" },
                { tag: "x", property: "spot_x", value: "10", element: "spot_x_field", shown: "text", expected: "10" },
                { tag: "y", property: "spot_y", value: "-20", element: "spot_y_field", shown: "text", expected: "-20" },
                { tag: "vary", property: "vary", value: true, element: "vary_check", shown: "checked", expected: true },
                { tag: "button", property: "button", value: 2, element: "button_combo", shown: "currentText", expected: "Middle" },
                { tag: "kind", property: "kind", value: 1, element: "kind_combo", shown: "currentText", expected: "Double" },
                { tag: "counted", property: "counted", value: true, element: "counted_radio", shown: "checked", expected: true },
                { tag: "not counted", property: "counted", value: true, element: "until_stopped_radio", shown: "checked", expected: false },
                { tag: "use spot", property: "use_spot", value: true, element: "picked_radio", shown: "checked", expected: true },
                { tag: "not at cursor", property: "use_spot", value: true, element: "current_radio", shown: "checked", expected: false },
            ]
        }
        function test_controller_writes_show_in_the_fields(data) {
            win[data.property] = data.value
            compare(part(data.element)[data.shown], data.expected)
            compare(edits.count, 0)
        }

        // Typing into a field changes the window's property and fires settings_edited once per edit.
        function test_typing_reaches_the_window_property_data() {
            return [
                { tag: "hours", element: "hours_field", property: "interval_hours", keys: [Qt.Key_7], expected: "07" },
                { tag: "millis", element: "millis_field", property: "interval_millis", keys: [Qt.Key_5], expected: "1005" },
                { tag: "offset", element: "offset_field", property: "variation", keys: [Qt.Key_Backspace], expected: "4" },
                { tag: "count", element: "count_field", property: "count", keys: [Qt.Key_2, Qt.Key_3], expected: "123" },
                { tag: "count stepped", element: "count_field", property: "count", keys: [Qt.Key_Up], expected: "2" },
                { tag: "x with sign", element: "spot_x_field", property: "spot_x", keys: [Qt.Key_Minus, Qt.Key_3], expected: "-3" },
                { tag: "letters refused", element: "minutes_field", property: "interval_minutes", keys: [Qt.Key_A], expected: "0" },
            ]
        }
        function test_typing_reaches_the_window_property(data) {
            const edit = part(data.element).line_edit
            edit.forceActiveFocus()
            edit.cursorPosition = edit.text.length
            const before = win[data.property]
            for (const key of data.keys)
                keyClick(key)
            compare(win[data.property], data.expected)
            const changed = data.expected !== before
            compare(edits.count, changed ? data.keys.length : 0)
        }

        function test_radio_items_write_their_constant_then_fire() {
            mouseClick(part("until_stopped_radio"))  // already checked: nothing
            compare(edits.count, 0)
            let seen_counted = null
            win.settings_edited.connect(() => { seen_counted = win.counted })
            mouseClick(part("counted_radio"))
            compare(win.counted, true)
            compare(seen_counted, true)  // written before the callback
            compare(edits.count, 1)
            mouseClick(part("picked_radio"))
            compare(win.use_spot, true)
            compare(edits.count, 2)
            mouseClick(part("current_radio"))
            compare(win.use_spot, false)
            compare(edits.count, 3)
        }

        function test_check_box_and_lists_fire_settings_edited() {
            mouseClick(part("vary_check"))
            compare(win.vary, true)
            compare(edits.count, 1)
            const combo = part("kind_combo")
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(win.kind, 1)
            compare(edits.count, 2)
        }

        function test_buttons_fire_their_callbacks_data() {
            return [
                { tag: "start", element: "start_button", signal: "start_clicked", clicking: false },
                { tag: "stop", element: "stop_button", signal: "stop_clicked", clicking: true },
                { tag: "hotkey", element: "hotkey_button", signal: "hotkey_setting_clicked", clicking: false },
                { tag: "record", element: "record_playback_button", signal: "record_playback_clicked", clicking: false },
                { tag: "pick", element: "pick_button", signal: "pick_location_clicked", clicking: false },
                { tag: "help", element: "offset_help_button", signal: "random_offset_help_clicked", clicking: false },
            ]
        }
        function test_buttons_fire_their_callbacks(data) {
            win.clicking = data.clicking
            const spy = createTemporaryObject(spy_component, test, { target: win, signalName: data.signal })
            mouseClick(part(data.element))
            compare(spy.count, 1)
            compare(edits.count, 0)
        }

        function test_enabled_rules_data() {
            // settings, start/hotkey/pick, stop, help and record & playback
            return [
                { tag: "idle", clicking: false, busy: false, settings: true, start: true, stop: false },
                { tag: "clicking", clicking: true, busy: false, settings: false, start: false, stop: true },
                { tag: "recorder busy", clicking: false, busy: true, settings: true, start: false, stop: false },
                { tag: "both", clicking: true, busy: true, settings: false, start: false, stop: true },
            ]
        }
        function test_enabled_rules(data) {
            win.clicking = data.clicking
            win.recorder_busy = data.busy
            for (const name of ["hours_field", "minutes_field", "seconds_field", "millis_field", "offset_field",
                                "spot_x_field", "spot_y_field", "count_field", "vary_check", "button_combo",
                                "kind_combo", "counted_radio", "until_stopped_radio", "current_radio", "picked_radio"])
                compare(part(name).enabled, data.settings, name)
            for (const name of ["start_button", "hotkey_button", "pick_button"])
                compare(part(name).enabled, data.start, name)
            compare(part("stop_button").enabled, data.stop)
            verify(part("offset_help_button").enabled)
            verify(part("record_playback_button").enabled)
        }

        function test_disabled_start_fires_nothing() {
            win.recorder_busy = true
            const spy = createTemporaryObject(spy_component, test, { target: win, signalName: "start_clicked" })
            mouseClick(part("start_button"))
            compare(spy.count, 0)
        }

        function test_shortcut_text_frames_start_and_stop_data() {
            return [
                { tag: "none", shortcut: "", start: "Start", stop: "Stop" },
                { tag: "F6", shortcut: "F6", start: "Start (F6)", stop: "Stop (F6)" },
                { tag: "dollar kept", shortcut: "Ctrl+$&", start: "Start (Ctrl+$&)", stop: "Stop (Ctrl+$&)" },
                { tag: "braces kept", shortcut: "{}", start: "Start ({})", stop: "Stop ({})" },
            ]
        }
        function test_shortcut_text_frames_start_and_stop(data) {
            win.shortcut_text = data.shortcut
            compare(part("start_button").text, data.start)
            compare(part("stop_button").text, data.stop)
        }

        function test_the_window_has_a_fixed_size_that_follows_its_content() {
            compare(win.minimumWidth, win.width)
            compare(win.maximumWidth, win.width)
            compare(win.minimumHeight, win.height)
            compare(win.maximumHeight, win.height)
            const narrow = win.width
            win.shortcut_text = "Ctrl+Alt+Shift+Scroll Lock Scroll Lock Scroll Lock Scroll Lock"
            tryVerify(() => win.width > narrow)
            compare(win.minimumWidth, win.width)
            compare(win.maximumWidth, win.width)
            win.shortcut_text = ""
            tryCompare(win, "width", narrow)
        }

        function test_layout_geometry() {
            compare(part("count_field").width, 128)
            compare(part("millis_field").line_edit.width, 88)
            compare(part("offset_field").line_edit.width, 88)
            compare(part("spot_x_field").line_edit.width, 88)
            for (const name of ["hours_field", "minutes_field", "seconds_field"])
                compare(part(name).line_edit.width, 64, name)
            const buttons = ["start_button", "stop_button", "hotkey_button", "record_playback_button"]
            for (const name of buttons) {
                compare(part(name).width, part("start_button").width, name)
                verify(part(name).height >= 32, name)
            }
            const group = part("interval_group")
            const origin = group.mapToItem(win.contentItem, 0, 0)
            compare(origin.x, 8)
            compare(origin.y, 8)
            compare(group.width, win.width - 16)
            // The "?" button comes first in its row.
            const help = part("offset_help_button").mapToItem(win.contentItem, 0, 0)
            const check = part("vary_check").mapToItem(win.contentItem, 0, 0)
            verify(help.x < check.x)
            // The interval fields spread over the row, at least 16 apart.
            const millis = part("millis_field")
            compare(Math.round(millis.mapToItem(group, millis.width, 0).x), Math.round(group.width))
        }

        // The row's width is the window's, set by whichever group is widest, and falls on odd and even
        // pixels alike (as it does when a window manager stretches the fixed-size window).
        function test_command_buttons_stay_equally_wide_in_rows_of_any_width() {
            const names = ["start_button", "stop_button", "hotkey_button", "record_playback_button"]
            const narrow = win.width
            for (let extra = 1; extra <= 4; ++extra) {
                win.width = narrow + extra
                tryCompare(part("interval_group"), "width", win.width - 16)
                const start = part("start_button")
                waitForItemPolished(start.parent)
                for (const name of names)
                    compare(part(name).width, start.width, name + " in a window of " + win.width)
                // The two columns fill the row, one spacing apart, but for an odd row's spare pixel.
                const row = start.parent
                verify(2 * start.width + row.columnSpacing >= row.width - 1,
                       start.width + " twice in a row of " + row.width)
            }
        }

        function test_both_schemes_draw_the_window_background_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }
        function test_both_schemes_draw_the_window_background(data) {
            Theme.override_scheme(data.scheme)
            compare(Theme.dark, data.scheme === "dark")
            waitForRendering(win.contentItem)
            const image = grabImage(win.contentItem)
            const pixel = image.pixel(win.width - 3, win.height - 3)
            verify(probe.near(pixel, Theme.window_background),
                   probe.describe(pixel) + " is not " + probe.describe(Theme.window_background))
            // The labels are drawn in the scheme's foreground.
            compare(part("interval_group").title, "Click interval")
        }

        function test_accessible_names() {
            compare(part("picked_radio").text, "")
            compare(part("picked_radio").accessible_label, "Picked location")
            compare(part("hours_field").accessible_label, "Click interval, hours")
            compare(part("spot_y_field").accessible_label, "Cursor position, Y")
            compare(part("offset_help_button").accessible_label, "About the random offset")
            compare(part("count_field").accessible_label, "Repeat count")
            compare(part("button_combo").Accessible.name, "Mouse button:")
            compare(part("kind_combo").Accessible.name, "Click type:")
        }
    }
}
