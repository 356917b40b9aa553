import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The Record & Playback window.
UiWindow {
    id: root
    title: qsTr("Record & Playback")
    width: 360
    height: 160

    property string app_name: ""
    property int status: 0
    property bool has_recording: false
    property int click_count: 0
    property int duration: 0
    property int pass: 0
    property int passes: 0
    property string play_shortcut_text: ""
    property string record_shortcut_text: ""
    property bool busy: false
    property bool counting_down: false
    property bool links_available: true

    signal play_clicked()
    signal record_clicked()
    signal help_clicked()
    signal check_updates_chosen()
    signal box_chosen(int box)
    signal help_chosen(int page)

    RowLayout {
        anchors.centerIn: parent
        Button { text: qsTr("Record"); enabled: !root.busy; onClicked: root.record_clicked() }
        Button { text: qsTr("Play"); enabled: !root.busy || root.counting_down; onClicked: root.play_clicked() }
    }
}
