import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// One number as text: a fixed-width line edit with a caption on one side. The field never reads or
// checks the number; it only limits what can be typed and reports the user's edits.
RowLayout {
    id: field

    // Written by the window and the controller; a write never counts as an edit.
    property string text: ""
    property string caption: ""
    property bool caption_first: false
    property bool decimal: false
    property real field_width: 64
    property string accessible_label: caption
    readonly property alias line_edit: edit

    // Fires for every change the user makes through the line edit, never for a write by the program.
    signal edited()

    spacing: 8

    component Caption: Text {
        text: field.caption
        font: edit.font
        Layout.fillHeight: true
        Layout.preferredWidth: implicitWidth
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
        color: field.enabled ? Theme.foreground : Theme.with_alpha(Theme.foreground, 0.37)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Caption {
        id: leading
        visible: field.caption_first
    }

    NumberEdit {
        id: edit
        number_field: field
        Layout.minimumWidth: field.field_width
        Layout.maximumWidth: field.field_width
        Layout.preferredWidth: field.field_width
        Layout.fillHeight: true
        Layout.minimumHeight: Math.max(32, implicitHeight)
        validator: field.decimal ? decimal_rule : whole_rule
        inputMethodHints: field.decimal ? Qt.ImhFormattedNumbersOnly : Qt.ImhDigitsOnly
        Accessible.name: field.accessible_label
    }

    Caption {
        id: trailing
        visible: !field.caption_first
    }

    // An insertion holding anything but the digits 0 to 9 is refused as a whole.
    RegularExpressionValidator {
        id: whole_rule
        regularExpression: /[0-9]*/
    }

    // A decimal number in the user's locale, which may be typed from its first character: a lone sign,
    // a lone separator and a sign with a separator are the beginnings of one and pass.
    RegularExpressionValidator {
        id: decimal_rule
        readonly property string separator: Qt.locale().decimalPoint.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")
        regularExpression: new RegExp("[+-]?([0-9]+(" + separator + "[0-9]*)?|" + separator
                                      + "[0-9]+)([eE][+-]?[0-9]+)?")
    }
}
