import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The box for the recording options.
UiWindow {
    id: root
    title: qsTr("Recording")
    width: 320
    height: 160

    property bool clicks: true
    property bool moves: true
    property bool delays: true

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
