import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The box about the app with the update state.
UiWindow {
    id: root
    title: strings.about_title
    width: 320
    height: 180

    property string app_name: ""
    property string app_version: ""
    property string publisher: ""
    property bool test_build: false
    property int update_state: 0
    property string update_version: ""
    property bool busy: false

    signal check_now_clicked()
    signal restart_now_clicked()
    signal close_clicked()

    ColumnLayout {
        anchors.centerIn: parent
        Label { text: root.app_name }
        Label { text: qsTr("Version %1").arg(root.app_version) }
        Label { text: qsTr("Published by %1").arg(root.publisher) }
        Label { visible: root.test_build; text: qsTr("Test build: updates come from a folder on this PC.") }
        Button { text: qsTr("Close"); onClicked: root.close_clicked() }
    }
}
