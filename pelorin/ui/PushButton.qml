import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Pelorin 1.0

// The toolkit's standard button drawn with the program's button face, so that it looks like the
// program's own buttons beside it in every state and scheme. It keeps the standard button's keys,
// focus and accessibility; the focus mark shows for keyboard focus only, as on the program's buttons,
// which a click does not focus.
Button {
    id: control

    // "normal", "disabled", "pressed" or "hover", as on the program's own button.
    readonly property string state_name: !enabled ? "disabled"
        : down ? "pressed"
        : hovered ? "hover" : "normal"

    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5
    spacing: 4
    // Whole pixels, so that the buttons placed beside it stay on the pixel grid.
    implicitWidth: Math.max(32, Math.ceil(implicitContentWidth + leftPadding + rightPadding))
    implicitHeight: Math.max(32, Math.ceil(implicitContentHeight + topPadding + bottomPadding))

    background: ButtonFace {
        id: face
        state_name: control.state_name
        focused: control.visualFocus
    }

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: face.caption_color
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.Linear } }
    }
}
