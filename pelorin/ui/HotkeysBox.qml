import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The box for the hotkeys: one row per hotkey, a row captures the next key pressed.
UiWindow {
    id: root
    width: 340
    height: 200

    property var row_labels: []
    property var row_shortcuts: []
    property int capture_row: -1

    signal ok_clicked()
    signal cancel_clicked()
    signal row_clicked(int row)
    signal key_captured(bool ctrl, bool alt, bool shift, string key)
    signal capture_escape()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        Repeater {
            model: root.row_labels.length
            delegate: Button {
                required property int index
                text: root.row_labels[index] + ": " + (root.row_shortcuts[index] || "")
                onClicked: root.row_clicked(index)
            }
        }
        RowLayout {
            Button { text: qsTr("OK"); onClicked: root.ok_clicked() }
            Button { text: qsTr("Cancel"); onClicked: root.cancel_clicked() }
        }
    }
}
