import QtQuick
import QtQuick.Controls
import Pelorin 1.0

// The line edit of a number field: right-aligned in the field's frame, its text kept equal to the
// field's. The keyboard brings the focus with the whole text selected, as into an edit on Windows, so
// that a number typed after Tab replaces the one shown rather than joining it; a click places the
// cursor as usual.
TextField {
    id: edit

    // The field that holds the text and reports the user's edits (its `text` and `edited()`).
    required property Item number_field

    background: FieldFrame { control: edit }
    horizontalAlignment: TextInput.AlignRight
    placeholderText: ""
    readOnly: false
    text: number_field.text
    // Typing, pasting and assistive technology setting the value all change the line edit's text
    // first; a write of the field's text arrives here already equal.
    onTextChanged: {
        if (text !== number_field.text) {
            number_field.text = text
            number_field.edited()
        }
    }
    onActiveFocusChanged: {
        if (activeFocus && (focusReason === Qt.TabFocusReason || focusReason === Qt.BacktabFocusReason
                            || focusReason === Qt.ShortcutFocusReason))
            selectAll()
    }
}
