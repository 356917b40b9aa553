import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The box for the repeat options.
UiWindow {
    id: root
    title: qsTr("Repeat")
    width: 320
    height: 160

    property bool counted: true
    property string count: "1"
    property bool gap_on: false
    property string gap_hours: "0"
    property string gap_minutes: "0"
    property string gap_seconds: "0"

    signal ok_clicked()
    signal cancel_clicked()

    RowLayout {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        Button { text: qsTr("OK"); onClicked: root.ok_clicked() }
        Button { text: qsTr("Cancel"); onClicked: root.cancel_clicked() }
    }
}
