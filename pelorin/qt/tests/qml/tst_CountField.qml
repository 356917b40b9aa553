import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene
    width: 400
    height: 200

    Item {
        id: holder
        anchors.fill: parent
        property int passed_keys: 0
        Keys.onPressed: (event) => { if (event.key !== Qt.Key_Control) passed_keys++; event.accepted = true }
    }

    Component {
        id: field_component
        CountField { x: 10; y: 10; accessible_label: "Repeat count" }
    }

    SignalSpy { id: spy; signalName: "edited" }

    TestCase {
        name: "CountField"
        when: windowShown

        property var field

        function init() {
            holder.passed_keys = 0
            field = createTemporaryObject(field_component, holder)
            spy.clear()
            spy.target = field
            field.line_edit.forceActiveFocus()
            verify(field.line_edit.activeFocus)
        }

        // Start text, key, resulting text; the field reports an edit exactly when the text changed.
        function test_arrow_step_data() {
            return [
                { tag: "up", text: "5", key: Qt.Key_Up, result: "6" },
                { tag: "down", text: "5", key: Qt.Key_Down, result: "4" },
                { tag: "down at the minimum", text: "1", key: Qt.Key_Down, result: "1" },
                { tag: "up at the maximum", text: "9999999", key: Qt.Key_Up, result: "9999999" },
                { tag: "up to the maximum", text: "9999998", key: Qt.Key_Up, result: "9999999" },
                { tag: "down from the maximum", text: "9999999", key: Qt.Key_Down, result: "9999998" },
                { tag: "empty, up", text: "", key: Qt.Key_Up, result: "1" },
                { tag: "empty, down", text: "", key: Qt.Key_Down, result: "1" },
                { tag: "zero, up", text: "0", key: Qt.Key_Up, result: "1" },
                { tag: "zeros, down", text: "0000000", key: Qt.Key_Down, result: "1" },
                { tag: "leading zeros", text: "007", key: Qt.Key_Up, result: "8" },
                { tag: "eight digits", text: "12345678", key: Qt.Key_Down, result: "1" },
                { tag: "sign", text: "-5", key: Qt.Key_Up, result: "1" },
                { tag: "plus sign", text: "+5", key: Qt.Key_Up, result: "1" },
                { tag: "space", text: " 5", key: Qt.Key_Up, result: "1" },
                { tag: "trailing space", text: "5 ", key: Qt.Key_Down, result: "1" },
                { tag: "decimal separator", text: "5" + Qt.locale().decimalPoint + "5", key: Qt.Key_Up, result: "1" },
                { tag: "letter", text: "5a", key: Qt.Key_Up, result: "1" },
                { tag: "exponent", text: "5e2", key: Qt.Key_Up, result: "1" },
                { tag: "infinity", text: "inf", key: Qt.Key_Up, result: "1" },
            ]
        }

        function test_arrow_step(data) {
            field.text = data.text
            compare(spy.count, 0)   // a write by the program is no edit
            keyClick(data.key)
            compare(field.text, data.result)
            compare(spy.count, data.result === data.text ? 0 : 1)
            if (data.result !== data.text) {
                compare(field.line_edit.cursorPosition, data.result.length)
                compare(field.line_edit.selectedText, "")
            }
        }

        function test_arrows_are_taken_even_without_a_change() {
            field.text = "1"
            field.line_edit.cursorPosition = 0
            keyClick(Qt.Key_Down)
            compare(field.line_edit.cursorPosition, 0)
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            compare(holder.passed_keys, 0)
            compare(spy.count, 0)
        }

        function test_modifiers_and_repeats_step_alike() {
            field.text = "10"
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            compare(field.text, "9")
            keyPress(Qt.Key_Up)
            keyPress(Qt.Key_Up, Qt.NoModifier, -1)
            keyPress(Qt.Key_Up, Qt.NoModifier, -1)
            keyRelease(Qt.Key_Up)
            compare(field.text, "12")
            compare(spy.count, 4)
        }

        function test_typing_data() {
            return [
                { tag: "digits", start: "", type: "123", result: "123", edits: 3 },
                { tag: "letter refused", start: "12", type: "a", result: "12", edits: 0 },
                { tag: "minus refused", start: "12", type: "-", result: "12", edits: 0 },
                { tag: "separator refused", start: "12", type: ".", result: "12", edits: 0 },
            ]
        }

        function test_typing(data) {
            field.text = data.start
            field.line_edit.cursorPosition = data.start.length
            for (const ch of data.type)
                keyClick(ch)
            compare(field.text, data.result)
            compare(spy.count, data.edits)
        }

        function test_other_keys_reach_the_line_edit() {
            field.text = "123"
            field.line_edit.cursorPosition = 3
            keyClick(Qt.Key_Left)
            compare(field.line_edit.cursorPosition, 2)
            keyClick(Qt.Key_Home)
            compare(field.line_edit.cursorPosition, 0)
            keyClick(Qt.Key_Delete)
            compare(field.text, "23")
            compare(spy.count, 1)
        }

        function test_geometry() {
            compare(field.implicitWidth, 128)
            compare(field.line_edit.width, 128)
            verify(field.implicitHeight >= 32)
            field.height = 50
            compare(field.line_edit.height, 50)
            field.height = 10
            compare(field.line_edit.height, field.implicitHeight)
            compare(field.line_edit.horizontalAlignment, TextInput.AlignRight)
            compare(field.line_edit.Accessible.name, "Repeat count")
        }

        function test_disabled_field_takes_no_arrows() {
            field.text = "5"
            field.enabled = false
            verify(!field.line_edit.activeFocus)
            keyClick(Qt.Key_Up)
            compare(field.text, "5")
            compare(spy.count, 0)
        }
    }
}
