import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A whole count from 1 to 9999999 as text, 128 px wide. Up and Down step it by one and always leave a
// whole number in range; what the user types is left for the controller to read and check.
Item {
    id: field

    // Written by the window and the controller; a write never counts as an edit.
    property string text: ""
    property string accessible_label: ""
    readonly property alias line_edit: edit
    readonly property int maximum: 9999999

    // The user changed the text through the line edit, or an arrow key changed it.
    signal edited()

    function reads_as_number(candidate) {
        try {
            Number.fromLocaleString(Qt.locale(), candidate)
            return true
        } catch (error) {
            return false
        }
    }

    // The text that stepping `current` by `delta` gives: "1" for anything that is not a plain run of at
    // most seven digits worth at least 1.
    function stepped(current, delta) {
        let value = 1
        // UTF-16 units are never fewer than user-perceived characters, and a text that counts
        // differently by the two measures holds a non-digit, which gives 1 anyway. The first reading
        // refuses signs, exponents, spaces and letters; the second an empty text and any separator.
        // It reads the digits as an exponent of zero, since Qt refuses "1e9999999" as out of range
        // and that would turn the largest counts into 1.
        if (current.length <= 7 && reads_as_number("1" + current + "e0") && reads_as_number("0e" + current)) {
            const read = Number.fromLocaleString(Qt.locale(), current)
            if (read >= 1)
                value = Math.min(maximum, Math.max(1, Math.round(read) + delta))
        }
        return Math.trunc(value).toString()
    }

    implicitWidth: 128
    implicitHeight: Math.max(32, edit.implicitHeight)
    Layout.minimumWidth: 128
    Layout.preferredWidth: 128
    Layout.maximumWidth: 128
    Layout.minimumHeight: implicitHeight

    NumberEdit {
        id: edit
        number_field: field
        x: 0
        y: 0
        width: 128
        height: Math.max(field.height, field.implicitHeight)
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        Accessible.name: field.accessible_label

        // Up and Down are always taken, changed text or not, so the cursor never moves on them.
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down) {
                event.accepted = false
                return
            }
            event.accepted = true
            const next = field.stepped(edit.text, event.key === Qt.Key_Up ? 1 : -1)
            if (next === edit.text)
                return
            field.text = next
            edit.deselect()
            edit.cursorPosition = next.length
            field.edited()
        }
    }
}
