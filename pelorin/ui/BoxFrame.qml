import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The frame of every option box: the box's rows above a right-aligned "Ok" / "Cancel" row, a size that
// follows the content and that the user cannot change, and Esc. The frame never hides its window and
// keeps no settings; it turns the user's answer into ok_clicked or cancel_clicked, and the controller
// takes or drops the values and hides the box.
UiWindow {
    id: frame

    // The box's own rows, top to bottom; each spans the inner width when it asks to fill it.
    default property alias content_rows: rows_column.data

    // A box may ask for more height than its rows need; the spare height stays below its rows.
    property int minimum_box_height: 0
    readonly property int box_width: Math.max(260, Math.ceil(content.implicitWidth) + 16)
    readonly property int box_height: Math.max(minimum_box_height, Math.ceil(content.implicitHeight) + 16)
    // The height of the frame's buttons, which the hotkeys box gives its rows as well.
    readonly property real button_height: Math.max(32, ok_button.implicitHeight, ok_button.Layout.minimumHeight)
    // The hotkeys box turns both buttons off while it captures a key.
    property bool buttons_enabled: true
    // Esc answers like "Cancel" unless the box sends it to a handling of its own.
    property bool escape_cancels: true

    signal ok()
    signal cancel()
    // Esc, once per press ("escape" is taken by the script engine).
    signal escape_pressed()
    signal ok_clicked()
    signal cancel_clicked()
    // Every key press that reaches the key handler comes here first; a handler that takes the press
    // sets event.accepted and the frame does nothing more with it.
    signal key_pressed(var event)

    onOk: ok_clicked()
    onCancel: cancel_clicked()
    onEscape_pressed: {
        if (escape_cancels)
            cancel_clicked()
    }

    width: box_width
    height: box_height
    minimumWidth: box_width
    maximumWidth: box_width
    minimumHeight: box_height
    maximumHeight: box_height

    function focus_key_handler() {
        key_handler.forceActiveFocus()
    }

    // The text of a key press as the windows compare it: the character of a printable key, or a fixed
    // code point for Escape, the function keys and the modifiers. Ctrl makes the platform report a control
    // character for a letter, so letters and digits fall back to the key's own character.
    readonly property var modifier_texts: ["\u0010", "\u0011", "\u0012", "\u0013", "\u0014", "\u0015",
                                           "\u0016", "\u0017", "\u0018"]
    function key_text(event) {
        const key = event.key
        if (key === Qt.Key_Escape)
            return "\u001b"
        if (key >= Qt.Key_F1 && key <= Qt.Key_F24)
            return String.fromCharCode(0xF704 + key - Qt.Key_F1)
        // Qt does not tell the left and right Shift and Control apart by key; the box consumes both
        // alike, so the right-hand codes never make a difference.
        switch (key) {
        case Qt.Key_Shift: return "\u0010"
        case Qt.Key_Control: return "\u0011"
        case Qt.Key_Alt: return "\u0012"
        case Qt.Key_AltGr: return "\u0013"
        case Qt.Key_CapsLock: return "\u0014"
        case Qt.Key_Meta:
        case Qt.Key_Super_L: return "\u0017"
        case Qt.Key_Super_R: return "\u0018"
        }
        const text = event.text
        const printable = text.length > 0 && text.charCodeAt(0) >= 0x20 && text !== "\u007f"
        if (printable)
            return text
        if (key >= Qt.Key_A && key <= Qt.Key_Z) {
            const letter = String.fromCharCode(key)
            return (event.modifiers & Qt.ShiftModifier) ? letter : letter.toLowerCase()
        }
        if (key >= Qt.Key_0 && key <= Qt.Key_9)
            return String.fromCharCode(key)
        return text
    }

    // The frame's standard button: at least 32 high, and the accessibility press action clicks it while
    // it is enabled, like the program's own buttons.
    component BoxButton: PushButton {
        id: box_button
        Layout.fillHeight: true
        Layout.minimumHeight: Math.max(32, implicitHeight)
        Accessible.name: text
        Accessible.onPressAction: {
            if (box_button.enabled)
                box_button.clicked()
        }
    }

    // An ordinary focusable item rather than a focus scope: taking the focus here takes it from the
    // button that held it, and every press that the focused element leaves comes up to it.
    Item {
        id: key_handler
        objectName: "key_handler"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false
        Accessible.ignored: true

        Keys.onPressed: (event) => {
            event.accepted = false
            frame.key_pressed(event)
            if (event.accepted)
                return
            if (frame.key_text(event) !== "\u001b")
                return
            event.accepted = true
            if (!event.isAutoRepeat)
                frame.escape_pressed()
        }

        // Beneath every row: only a press on an empty part of the box reaches it.
        MouseArea {
            objectName: "empty_area"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            Accessible.ignored: true
            onPressed: key_handler.forceActiveFocus()
        }

        ColumnLayout {
            id: content
            objectName: "content"
            x: 8
            y: 8
            width: frame.box_width - 16
            height: frame.box_height - 16
            spacing: 8

            ColumnLayout {
                id: rows_column
                objectName: "rows_column"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 8
            }

            RowLayout {
                id: button_row
                objectName: "button_row"
                Layout.alignment: Qt.AlignRight
                spacing: 8

                BoxButton {
                    id: ok_button
                    objectName: "ok_button"
                    text: qsTranslate("BoxFrame", "Ok")
                    enabled: frame.buttons_enabled
                    Layout.minimumWidth: 80
                    Layout.preferredWidth: Math.max(80, implicitWidth)
                    Layout.preferredHeight: frame.button_height
                    onClicked: frame.ok()
                }
                BoxButton {
                    id: cancel_button
                    objectName: "cancel_button"
                    text: qsTranslate("BoxFrame", "Cancel")
                    enabled: frame.buttons_enabled
                    Layout.minimumWidth: 80
                    Layout.preferredWidth: Math.max(80, implicitWidth)
                    Layout.preferredHeight: frame.button_height
                    onClicked: frame.cancel()
                }
            }
        }
    }
}
