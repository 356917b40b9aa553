import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box for how often a recording plays: a number of passes or until stopped, and an optional
// interval between passes. Every value is the state of its control itself; the controller reads and
// checks the texts when the user presses Ok, so the fields stay editable whatever is chosen.
BoxFrame {
    id: root
    title: qsTranslate("RepeatBox", "Repeat setting")

    // true: "Repeat" the number of times in `count`; false: "Repeat until stopped".
    property bool counted: true
    property alias count: count_field.text
    property alias gap_on: interval_check.checked
    property alias gap_hours: hours_field.text
    property alias gap_minutes: minutes_field.text
    property alias gap_seconds: seconds_field.text

    // A field's accessible label: the check box's text and the field's unit, in one pass.
    function interval_label(unit) {
        return qsTranslate("RepeatBox", "{0} {1}").replace(/\{([01])\}/g,
                                                           (whole, i) => i === "0" ? interval_check.text : unit)
    }

    RowLayout {
        objectName: "count_row"
        spacing: 8
        // Packed to the left: what the row does not need stays at its right.
        Layout.fillWidth: false

        RadioItem {
            objectName: "repeat_choice"
            text: qsTranslate("RepeatBox", "Repeat")
            checked: root.counted
            Layout.fillHeight: true
            onChosen: root.counted = true
        }
        CountField {
            id: count_field
            objectName: "count_field"
            text: "1"
            accessible_label: qsTranslate("RepeatBox", "Repeat count")
            Layout.fillHeight: true
        }
        Text {
            objectName: "times_text"
            text: qsTranslate("RepeatBox", "times")
            color: Theme.foreground
            verticalAlignment: Text.AlignVCenter
            Layout.fillHeight: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    RadioItem {
        objectName: "until_stopped_choice"
        text: qsTranslate("RepeatBox", "Repeat until stopped")
        checked: !root.counted
        Layout.fillWidth: true
        onChosen: root.counted = false
    }

    RowLayout {
        objectName: "interval_row"
        spacing: 8
        Layout.fillWidth: false

        ThemedCheckBox {
            id: interval_check
            objectName: "interval_check"
            text: qsTranslate("RepeatBox", "Interval:")
            checked: false
            Layout.fillHeight: true
            Accessible.name: text
        }
        NumberField {
            id: hours_field
            objectName: "hours_field"
            text: "0"
            caption: qsTranslate("RepeatBox", "hours")
            accessible_label: root.interval_label(caption)
            Layout.fillHeight: true
        }
        NumberField {
            id: minutes_field
            objectName: "minutes_field"
            text: "0"
            caption: qsTranslate("RepeatBox", "mins")
            accessible_label: root.interval_label(caption)
            Layout.fillHeight: true
        }
        NumberField {
            id: seconds_field
            objectName: "seconds_field"
            text: "0"
            caption: qsTranslate("RepeatBox", "secs")
            accessible_label: root.interval_label(caption)
            Layout.fillHeight: true
        }
    }
}
