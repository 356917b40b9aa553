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

    Component {
        id: field_component
        NumberField { x: 10; y: 10; caption: "milliseconds"; field_width: 88 }
    }

    SignalSpy { id: spy; signalName: "edited" }

    // A number field and a count field between two stops of the Tab ring.
    Component {
        id: ring_component
        Row {
            x: 10
            y: 60
            spacing: 8
            readonly property alias before: before_stop
            readonly property alias number: number_field
            readonly property alias count: count_field
            readonly property alias after: after_stop
            Item { id: before_stop; width: 20; height: 20; activeFocusOnTab: true }
            NumberField { id: number_field; text: "0"; field_width: 88 }
            CountField { id: count_field; text: "0" }
            Item { id: after_stop; width: 20; height: 20; activeFocusOnTab: true }
        }
    }

    TestCase {
        name: "NumberField"
        when: windowShown

        property var field
        readonly property string dp: Qt.locale().decimalPoint

        function init() {
            Theme.override_scheme("light")
            field = createTemporaryObject(field_component, scene)
            spy.clear()
            spy.target = field
        }

        function cleanup() {
            Theme.override_scheme("light")
        }

        function type_into(start, keys) {
            field.text = start
            field.line_edit.forceActiveFocus()
            field.line_edit.cursorPosition = start.length
            for (const ch of keys)
                keyClick(ch)
        }

        // What each input type lets through, typed one character at a time from `start`.
        function test_typing_data() {
            return [
                { tag: "number: digits", decimal: false, start: "", keys: "1234", result: "1234" },
                { tag: "number: minus refused", decimal: false, start: "", keys: "-5", result: "5" },
                { tag: "number: letter refused", decimal: false, start: "12", keys: "x", result: "12" },
                { tag: "number: separator refused", decimal: false, start: "12", keys: ".", result: "12" },
                { tag: "decimal: negative fraction", decimal: true, start: "", keys: "-12" + Qt.locale().decimalPoint + "5",
                  result: "-12" + Qt.locale().decimalPoint + "5" },
                { tag: "decimal: separator after minus", decimal: true, start: "", keys: "-" + Qt.locale().decimalPoint + "5",
                  result: "-" + Qt.locale().decimalPoint + "5" },
                { tag: "decimal: lone separator", decimal: true, start: "", keys: Qt.locale().decimalPoint,
                  result: Qt.locale().decimalPoint },
                { tag: "decimal: second separator refused", decimal: true, start: "1" + Qt.locale().decimalPoint + "5",
                  keys: Qt.locale().decimalPoint, result: "1" + Qt.locale().decimalPoint + "5" },
                { tag: "decimal: letter refused", decimal: true, start: "15", keys: "z", result: "15" },
                { tag: "decimal: second minus refused", decimal: true, start: "-", keys: "-", result: "-" },
            ]
        }

        function test_typing(data) {
            field.decimal = data.decimal
            type_into(data.start, data.keys)
            compare(field.text, data.result)
        }

        function test_edits_are_reported_for_the_user_only() {
            field.text = "250"
            compare(spy.count, 0)
            type_into("250", "0")
            compare(field.text, "2500")
            compare(spy.count, 1)
            keyClick(Qt.Key_Backspace)
            compare(field.text, "250")
            compare(spy.count, 2)
        }

        function test_pasting_digits_with_a_letter_inserts_nothing() {
            field.text = "12"
            field.line_edit.forceActiveFocus()
            field.line_edit.cursorPosition = 2
            field.line_edit.insert(2, "34x")
            compare(field.text, "12")
            field.line_edit.insert(2, "34")
            compare(field.text, "1234")
        }

        // A field that the keyboard brings the focus to holds its text selected, so a typed number
        // replaces the one shown; a click places the cursor and keeps the text.
        function test_focus_from_the_keyboard_selects_the_text_data() {
            const rows = []
            for (const which of ["number", "count"]) {
                rows.push({ tag: which + ", Tab", which: which, how: "tab", result: "7" })
                rows.push({ tag: which + ", Shift+Tab", which: which, how: "backtab", result: "7" })
                rows.push({ tag: which + ", click", which: which, how: "click", result: "07" })
            }
            return rows
        }

        function test_focus_from_the_keyboard_selects_the_text(data) {
            const ring = createTemporaryObject(ring_component, scene)
            const field = ring[data.which]
            const edit = field.line_edit
            switch (data.how) {
            case "tab":
                (data.which === "number" ? ring.before : ring.number.line_edit).forceActiveFocus()
                keyClick(Qt.Key_Tab)
                break
            case "backtab":
                (data.which === "count" ? ring.after : ring.count.line_edit).forceActiveFocus()
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                break
            case "click":
                mouseClick(edit, edit.width - 4, edit.height / 2)
                break
            }
            verify(edit.activeFocus)
            keyClick(Qt.Key_7)
            compare(field.text, data.result)
        }

        function test_caption_side_data() {
            return [
                { tag: "after", first: false, caption: "milliseconds" },
                { tag: "before", first: true, caption: "X" },
                { tag: "empty caption keeps its cell", first: false, caption: "" },
            ]
        }

        function test_caption_side(data) {
            field.caption = data.caption
            field.caption_first = data.first
            waitForItemPolished(field)
            const edit = field.line_edit
            const caption_width = data.caption === "" ? 0 : field.implicitWidth - 88 - 8
            compare(field.implicitWidth, caption_width + 8 + 88)
            compare(edit.width, 88)
            if (data.first)
                compare(edit.x, caption_width + 8)
            else
                compare(edit.x, 0)
            compare(edit.horizontalAlignment, TextInput.AlignRight)
        }

        function test_accessible_label_defaults_to_the_caption() {
            compare(field.line_edit.Accessible.name, "milliseconds")
            field.accessible_label = "Random offset, milliseconds"
            compare(field.line_edit.Accessible.name, "Random offset, milliseconds")
        }

        function test_height_follows_the_field() {
            verify(field.implicitHeight >= 32)
            field.height = 48
            waitForItemPolished(field)
            compare(field.line_edit.height, 48)
        }

        // The caption is drawn in the foreground colour, greyed to alpha 0.37 while disabled.
        function test_caption_colour_data() {
            return [
                { tag: "light, enabled", scheme: "light", enabled: true, color: "#e6000000" },
                { tag: "light, disabled", scheme: "light", enabled: false, color: "#5e000000" },
                { tag: "dark, enabled", scheme: "dark", enabled: true, color: "#ffffffff" },
                { tag: "dark, disabled", scheme: "dark", enabled: false, color: "#5effffff" },
            ]
        }

        function test_caption_colour(data) {
            Theme.override_scheme(data.scheme)
            // An odd count, so that the middle sampled is inside a block, not where two blocks' edges
            // meet, which each rasteriser blends its own way.
            field.caption = "█████"
            field.enabled = data.enabled
            verify(field.line_edit.enabled === data.enabled)
            const image = grabImage(scene)
            const caption_x = field.x + 88 + 8 + (field.implicitWidth - 96) / 2
            const pixel = image.pixel(caption_x, field.y + field.height / 2)
            const expected = probe.over(Qt.color(data.color), backdrop.color)
            verify(probe.near(pixel, expected, 6), probe.describe(pixel) + " vs " + probe.describe(expected))
        }
    }
}
