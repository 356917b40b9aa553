import QtQuick
import Pelorin 1.0

// What every push button of the program looks like, the program's own and the toolkit's standard one
// alike: a rounded fill and 1-px edge that follow the button's state in both schemes, and a two-ring
// focus mark while the button has the keyboard focus. The caption is the button's, in caption_color.
Item {
    id: face

    // "normal", "disabled", "pressed" or "hover"
    property string state_name: "normal"
    property bool focused: false
    readonly property color caption_color: caption_colors[state_name][Theme.dark ? 1 : 0]
    readonly property color fill_color: background_colors[state_name][Theme.dark ? 1 : 0]
    // The fill drawn first, beneath the caption; the focus mark is drawn over the caption.
    readonly property alias fill: background
    readonly property alias focus_mark: focus_border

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

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 4
        border.width: 0
        color: face.fill_color
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.Linear } }

        RoundedFrame {
            id: border_frame
            readonly property bool solid: face.state_name === "pressed" || face.state_name === "disabled"
            readonly property color solid_color: face.solid_border_colors[Theme.dark ? 1 : 0]
            anchors.fill: parent
            radius: 4
            first_position: solid ? 0 : Theme.control_border[0].position
            first_color: solid ? solid_color : Theme.control_border[0].color
            second_position: solid ? 1 : Theme.control_border[1].position
            second_color: solid ? solid_color : Theme.control_border[1].color
        }
    }

    FocusMark {
        id: focus_border
        objectName: "focus_mark"
        anchors.fill: parent
        visible: face.focused && face.state_name !== "disabled"
    }
}
