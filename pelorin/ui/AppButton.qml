import QtQuick
import QtQuick.Layouts
import Pelorin 1.0

// The program's push button. Unlike the standard button its accessible label is a property of its own.
// Click, Space or Return while focused, and the accessibility press action all go through activate(),
// which fires only while the button is enabled.
Item {
    id: button

    property string text: ""
    property string accessible_label: text
    readonly property bool pressed: enabled && touch.pressed
    // "normal", "disabled", "pressed" or "hover"
    readonly property string state_name: !enabled ? "disabled"
        : pressed ? "pressed"
        : touch.containsMouse ? "hover" : "normal"
    readonly property color text_color: face.caption_color
    readonly property real content_width: 24 + (caption.visible ? caption.implicitWidth : 0)
    readonly property real content_height: 10 + (caption.visible ? caption.implicitHeight : 0)
    property real minimum_width: Math.max(32, content_width)

    signal clicked()

    function activate() {
        if (enabled)
            clicked()
    }

    implicitWidth: Math.max(minimum_width, content_width)
    implicitHeight: Math.max(32, content_height)
    Layout.minimumWidth: minimum_width
    Layout.minimumHeight: Math.max(32, content_height)
    Layout.fillWidth: false
    Layout.fillHeight: false

    activeFocusOnTab: enabled
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.activate()
        } else {
            event.accepted = false
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessible_label
    Accessible.checkable: false
    Accessible.checked: false
    Accessible.focusable: true
    Accessible.onPressAction: button.activate()

    ButtonFace {
        id: face
        anchors.fill: parent
        state_name: button.state_name
        focused: button.activeFocus
    }

    Text {
        id: caption
        visible: button.text !== ""
        text: button.text
        x: (parent.width - width) / 2
        y: 5
        width: implicitWidth
        height: Math.max(0, parent.height - 10)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
        color: button.text_color
        Accessible.ignored: true
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.Linear } }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onClicked: button.activate()
    }
}
