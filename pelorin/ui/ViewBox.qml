import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box for minimising the windows while a recording plays or is being recorded. Each property is
// its check box's own state, so a tick and a controller's write show in both at once.
BoxFrame {
    id: root
    title: qsTranslate("ViewBox", "View setting")

    property alias minimize_playing: playing_check.checked
    property alias minimize_recording: recording_check.checked

    ThemedCheckBox {
        id: playing_check
        objectName: "playing_check"
        text: qsTranslate("ViewBox", "Minimized when playing")
        checked: false
        Layout.fillWidth: true
        Accessible.name: text
    }
    ThemedCheckBox {
        id: recording_check
        objectName: "recording_check"
        text: qsTranslate("ViewBox", "Minimized when recording")
        checked: false
        Layout.fillWidth: true
        Accessible.name: text
    }
}
