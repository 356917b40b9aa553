import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Pelorin 1.0

// The toolkit's standard button drawn with the program's button face, so that it looks like the
// program's own buttons beside it in every state and scheme. It keeps the standard button's focus and
// accessibility; the focus mark shows for keyboard focus only, as on the program's buttons, which a
// click does not focus.
//
// Return and Enter click it as Space does, as a focused push button does on Windows; the standard
// button takes Space alone. A key press goes to key_pressed first, so that a window can take keys
// before the button does.
Button {
    id: control

    signal key_pressed(var event)

    Keys.onPressed: (event) => {
        event.accepted = false
        control.key_pressed(event)
        if (event.accepted)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (control.enabled)
                control.clicked()
        }
    }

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
