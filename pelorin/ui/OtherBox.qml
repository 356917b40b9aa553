import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The box for the other settings.
UiWindow {
    id: root
    title: qsTr("Other settings")
    width: 360
    height: 220

    property int on_finish: 0
    property bool notify: true
    property bool usage_data: true
    property bool start_with_windows: false
    property bool sharing: false
    property bool startup_changeable: false
    property bool links_available: true

    signal ok_clicked()
    signal cancel_clicked()
    signal more_info_clicked()

    RowLayout {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        Button { text: qsTr("OK"); onClicked: root.ok_clicked() }
        Button { text: qsTr("Cancel"); onClicked: root.cancel_clicked() }
    }
}
