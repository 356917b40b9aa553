import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The box for the speed options.
UiWindow {
    id: root
    title: qsTr("Speed")
    width: 320
    height: 160

    property int speed: 3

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
