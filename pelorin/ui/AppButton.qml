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
    readonly property color text_color: caption_colors[state_name][Theme.dark ? 1 : 0]
    readonly property real content_width: 24 + (caption.visible ? caption.implicitWidth : 0)
    readonly property real content_height: 10 + (caption.visible ? caption.implicitHeight : 0)
    property real minimum_width: Math.max(32, content_width)

    signal clicked()

    // [light, dark] per state, #AARRGGBB.
    readonly property var background_colors: ({
        normal: ["#b3ffffff", "#0fffffff"],
        hover: ["#80f9f9f9", "#14ffffff"],
        pressed: ["#4df9f9f9", "#08ffffff"],
        disabled: ["#4df9f9f9", "#0affffff"]
    })
    readonly property var solid_border_colors: ["#73000000", "#14ffffff"]
    readonly property var caption_colors: ({
        normal: ["#e6000000", "#ffffffff"],
        hover: ["#e6000000", "#ffffffff"],
        pressed: ["#99000000", "#c9ffffff"],
        disabled: ["#5e000000", "#5effffff"]
    })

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

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 4
        border.width: 0
        color: button.background_colors[button.state_name][Theme.dark ? 1 : 0]
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.Linear } }

        RoundedFrame {
            id: border_frame
            readonly property bool solid: button.state_name === "pressed" || button.state_name === "disabled"
            readonly property color solid_color: button.solid_border_colors[Theme.dark ? 1 : 0]
            anchors.fill: parent
            radius: 4
            first_position: solid ? 0 : Theme.control_border[0].position
            first_color: solid ? solid_color : Theme.control_border[0].color
            second_position: solid ? 1 : Theme.control_border[1].position
            second_color: solid ? solid_color : Theme.control_border[1].color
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
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onClicked: button.activate()
    }

    Item {
        id: focus_border
        anchors.fill: parent
        visible: button.activeFocus && button.enabled
        Rectangle {
            anchors.fill: parent
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: Theme.dark ? "#ffffffff" : "#e6000000"
        }
        Rectangle {
            x: 2
            y: 2
            width: parent.width - 4
            height: parent.height - 4
            radius: 2
            color: "transparent"
            border.width: 1
            border.color: Theme.dark ? "#b3000000" : "#ffffffff"
        }
    }
}
