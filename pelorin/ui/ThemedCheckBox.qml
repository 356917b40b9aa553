import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion.impl
import Pelorin 1.0

// The toolkit's check box with an edge that stays visible in both schemes: the style derives its
// edge from the window colour, which leaves an unticked box at about 1.2:1 on a dark window.
CheckBox {
    id: control

    indicator: CheckIndicator {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control
        border.color: Theme.edge_color(control.enabled, control.visualFocus)
    }
}
