import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box for what a recording captures. Each property is its check box's own state; the rule that
// clicks or moves must be kept is the controller's, checked when the user presses Ok.
BoxFrame {
    id: root
    title: qsTranslate("RecordingBox", "Recording options")

    property alias clicks: clicks_check.checked
    property alias moves: moves_check.checked
    property alias delays: delays_check.checked

    ThemedCheckBox {
        id: clicks_check
        objectName: "clicks_check"
        text: qsTranslate("RecordingBox", "Mouse click")
        checked: true
        Layout.fillWidth: true
        Accessible.name: text
    }
    ThemedCheckBox {
        id: moves_check
        objectName: "moves_check"
        text: qsTranslate("RecordingBox", "Mouse move")
        checked: true
        Layout.fillWidth: true
        Accessible.name: text
    }
    ThemedCheckBox {
        id: delays_check
        objectName: "delays_check"
        text: qsTranslate("RecordingBox", "Delay")
        checked: true
        Layout.fillWidth: true
        Accessible.name: text
    }
}
