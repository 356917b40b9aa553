import QtQuick
import Pelorin 1.0

// The background of a text field: the field fill and an edge that stays visible in both schemes (the
// style derives its edge from the window colour, which leaves an empty field at about 1.2:1 on a dark
// window).
Rectangle {
    property Item control
    implicitWidth: 120
    implicitHeight: 24
    radius: 2
    color: Theme.field_background
    border.color: Theme.edge_color(control.enabled, control.activeFocus)
}
