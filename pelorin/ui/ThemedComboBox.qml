import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion.impl
import Pelorin 1.0

// The toolkit's combo box with an edge that stays visible in both schemes (the style derives it from
// the window colour).
ComboBox {
    id: control

    background: ButtonPanel {
        implicitWidth: 120
        implicitHeight: 24
        control: control
        visible: !control.flat || control.down
        highlighted: control.visualFocus || control.contentItem.activeFocus
        border.color: Theme.edge_color(control.enabled, highlighted)
    }
}
