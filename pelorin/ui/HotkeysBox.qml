import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box in which the user gives hotkeys new shortcuts: one row per hotkey, its button starts a key
// capture and its field shows the shortcut. The box knows nothing of shortcuts: it shows the rows the
// controller gives it, marks the capturing row and reports clicks, keys and Esc.
BoxFrame {
    id: root
    title: strings.hotkeys_setting

    // A list model with the roles label and shortcut_text. The controller gives a new list at every
    // opening and replaces single rows in place while the user edits.
    property QtObject rows: ListModel {}
    // The row that waits for a key; negative when none does.
    property int capture_row: -1

    signal row_clicked(int row)
    signal key_captured(bool control, bool alt, bool shift, string key)
    signal capture_escape()

    readonly property string press_text: qsTranslate("HotkeysBox", "Press a key")
    readonly property int row_count: list_repeater.count

    buttons_enabled: capture_row < 0
    escape_cancels: false
    onEscape_pressed: capture_escape()
    onKey_pressed: (event) => take_key(event)
    // A new list means a new opening: Esc must work at once, whatever held the focus last time.
    onRowsChanged: focus_key_handler()

    // A disabled element that keeps the focus swallows every key, so when a capture starts anywhere but
    // from its own row's button (a click there gives that button the focus), the key handler takes it.
    onCapture_rowChanged: {
        const focused = activeFocusItem
        if (capture_row >= 0 && !(focused && focused.capture_index === capture_row))
            focus_key_handler()
    }

    // While a row captures, every press ends here, before the element with the focus sees it.
    function take_key(event) {
        if (capture_row < 0)
            return
        event.accepted = true
        if (event.isAutoRepeat)
            return
        const text = key_text(event)
        if (text === "\u001b") {
            capture_escape()
            return
        }
        if (modifier_texts.indexOf(text) >= 0)
            return
        key_captured((event.modifiers & Qt.ControlModifier) !== 0, (event.modifiers & Qt.AltModifier) !== 0,
                     (event.modifiers & Qt.ShiftModifier) !== 0, text)
    }

    ColumnLayout {
        id: list
        objectName: "hotkey_list"
        readonly property real exact_height: root.row_count > 0
                                             ? root.row_count * root.button_height + 8 * (root.row_count - 1) : 0
        spacing: 8
        Layout.fillWidth: true
        Layout.minimumWidth: 280
        Layout.preferredWidth: Math.max(280, implicitWidth)
        Layout.minimumHeight: exact_height
        Layout.preferredHeight: exact_height
        Layout.maximumHeight: exact_height

        Repeater {
            id: list_repeater
            model: root.rows
            delegate: RowLayout {
                id: row
                required property int index
                required property string label
                required property string shortcut_text
                readonly property bool capturing: root.capture_row === index
                objectName: "row_" + index
                spacing: 8
                Layout.fillWidth: true
                Layout.minimumHeight: root.button_height
                Layout.preferredHeight: root.button_height
                Layout.maximumHeight: root.button_height

                BoxFrame.BoxButton {
                    readonly property int capture_index: row.index
                    objectName: "row_button"
                    text: row.label
                    enabled: root.capture_row < 0 || row.capturing
                    Layout.minimumWidth: 136
                    Layout.preferredWidth: Math.max(136, implicitWidth)
                    Layout.maximumWidth: Layout.preferredWidth
                    Layout.preferredHeight: root.button_height
                    Accessible.checkable: false
                    onKey_pressed: (event) => root.take_key(event)
                    onClicked: root.row_clicked(row.index)
                }

                // Drawn as the other fields are, so that it stands apart from the button beside it
                // in both schemes.
                FieldFrame {
                    id: shortcut_field
                    objectName: "shortcut_field"
                    control: shortcut_field
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: Math.max(136, Math.ceil(shortcut.implicitWidth) + 24)
                    Layout.preferredWidth: Layout.minimumWidth
                    Layout.preferredHeight: root.button_height

                    Text {
                        id: shortcut
                        objectName: "shortcut_text"
                        text: row.capturing ? root.press_text : row.shortcut_text
                        anchors.centerIn: parent
                        color: Theme.foreground
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
