import QtQuick
import QtQuick.Controls

// The notice that counts down before the action after playback.
UiWindow {
    id: root
    title: app_name
    width: 320
    height: 120

    property string app_name: ""
    property int action: 0
    property int seconds_left: 10

    signal cancel_clicked()

    Button {
        anchors.centerIn: parent
        text: qsTr("Cancel")
        onClicked: root.cancel_clicked()
    }
}
