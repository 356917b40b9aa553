import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The main window: the click settings, the Start and Stop buttons and the ways to the hotkey box and the
// Record & Playback window. It keeps no logic beyond its bindings: the controller fills the fields,
// reads them back when it acts and writes the state of the run.
UiWindow {
    id: root
    title: app_name + " " + version_text

    // The window always has the size its content prefers, so the user cannot resize it.
    readonly property int content_width: Math.ceil(body.implicitWidth) + 16
    readonly property int content_height: Math.ceil(body.implicitHeight) + 16
    width: content_width
    height: content_height
    minimumWidth: content_width
    maximumWidth: content_width
    minimumHeight: content_height
    maximumHeight: content_height

    property string app_name: ""
    property string version_text: ""

    // The click settings live in their elements, so a user's edit and a controller's write show in
    // both at once.
    property alias interval_hours: hours_field.text
    property alias interval_minutes: minutes_field.text
    property alias interval_seconds: seconds_field.text
    property alias interval_millis: millis_field.text
    property alias vary: vary_check.checked
    property alias variation: offset_field.text
    property alias button: button_combo.currentIndex
    property alias kind: kind_combo.currentIndex
    property bool counted: false
    property alias count: count_field.text
    property bool use_spot: false
    property alias spot_x: spot_x_field.text
    property alias spot_y: spot_y_field.text

    property string shortcut_text: ""
    property bool clicking: false
    property bool recorder_busy: false

    readonly property bool can_start: clicking ? false : !recorder_busy
    readonly property string start_text: with_shortcut(qsTranslate("AppWindow", "Start"),
                                                       qsTranslate("AppWindow", "Start ({})"))
    readonly property string stop_text: with_shortcut(qsTranslate("AppWindow", "Stop"),
                                                      qsTranslate("AppWindow", "Stop ({})"))

    signal start_clicked()
    signal stop_clicked()
    signal settings_edited()
    signal pick_location_clicked()
    signal random_offset_help_clicked()
    signal hotkey_setting_clicked()
    signal record_playback_clicked()

    // A function in place of a replacement string, so that "$&" and the like in a shortcut's text
    // are taken literally.
    function with_shortcut(plain, framed) {
        const shortcut = shortcut_text
        return shortcut === "" ? plain : framed.replace("{}", () => shortcut)
    }

    // A standard group box whose title row exists only while the title is not empty.
    component Group: Item {
        id: group
        property string title: ""
        default property alias content: content_area.data
        readonly property real content_implicit_width: content_area.children.length > 0
                                                       ? content_area.children[0].implicitWidth : 0
        readonly property real content_implicit_height: content_area.children.length > 0
                                                        ? content_area.children[0].implicitHeight : 0
        implicitWidth: Math.max(content_implicit_width, title_loader.item ? title_loader.item.implicitWidth : 0)
        // Padding 16 above and 8 below; the title row and its gap only while the title exists.
        implicitHeight: 16 + (title_loader.item ? title_loader.item.implicitHeight + 8 : 0)
                        + content_implicit_height + 8
        Accessible.role: Accessible.Grouping
        Accessible.name: title

        ColumnLayout {
            id: frame
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 16
            spacing: 8
            Loader {
                id: title_loader
                active: group.title !== ""
                visible: active
                Layout.fillWidth: true
                Layout.preferredHeight: item ? item.implicitHeight : 0
                sourceComponent: Text {
                    text: group.title
                    font.weight: 600
                    color: Theme.foreground
                    Accessible.ignored: true
                }
            }
            Item {
                id: content_area
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: group.content_implicit_height
                Layout.minimumHeight: group.content_implicit_height
            }
        }
    }

    // A text label of the toolkit: dimmed while disabled.
    component TextLabel: Text {
        color: enabled ? Theme.foreground : Theme.with_alpha(Theme.foreground, 0.37)
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        id: body
        x: 8
        y: 8
        width: root.width - 16
        spacing: 8

        Group {
            id: interval_group
            objectName: "interval_group"
            title: qsTranslate("AppWindow", "Click interval")
            Layout.fillWidth: true
            ColumnLayout {
                id: interval_column
                width: parent.width
                spacing: 8
                RowLayout {
                    id: interval_row
                    Layout.fillWidth: true
                    spacing: 0
                    NumberField {
                        id: hours_field
                        objectName: "hours_field"
                        text: "0"
                        caption: qsTranslate("AppWindow", "hours")
                        accessible_label: qsTranslate("AppWindow", "Click interval, hours")
                        enabled: !root.clicking
                        onEdited: root.settings_edited()
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 16; Layout.preferredWidth: 16 }
                    NumberField {
                        id: minutes_field
                        objectName: "minutes_field"
                        text: "0"
                        caption: qsTranslate("AppWindow", "mins")
                        accessible_label: qsTranslate("AppWindow", "Click interval, mins")
                        enabled: !root.clicking
                        onEdited: root.settings_edited()
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 16; Layout.preferredWidth: 16 }
                    NumberField {
                        id: seconds_field
                        objectName: "seconds_field"
                        text: "0"
                        caption: qsTranslate("AppWindow", "secs")
                        accessible_label: qsTranslate("AppWindow", "Click interval, secs")
                        enabled: !root.clicking
                        onEdited: root.settings_edited()
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 16; Layout.preferredWidth: 16 }
                    NumberField {
                        id: millis_field
                        objectName: "millis_field"
                        text: "100"
                        field_width: 88
                        caption: qsTranslate("AppWindow", "milliseconds")
                        accessible_label: qsTranslate("AppWindow", "Click interval, milliseconds")
                        enabled: !root.clicking
                        onEdited: root.settings_edited()
                    }
                }
                RowLayout {
                    id: offset_row
                    Layout.fillWidth: true
                    spacing: 8
                    AppButton {
                        id: offset_help_button
                        objectName: "offset_help_button"
                        text: "?"
                        accessible_label: qsTranslate("AppWindow", "About the random offset")
                        Layout.fillHeight: true
                        Layout.minimumHeight: 32
                        onClicked: root.random_offset_help_clicked()
                    }
                    ThemedCheckBox {
                        id: vary_check
                        objectName: "vary_check"
                        text: qsTranslate("AppWindow", "Random offset + -")
                        checked: false
                        enabled: !root.clicking
                        Layout.fillHeight: true
                        Layout.minimumHeight: Math.max(18, implicitHeight)
                        Accessible.name: text
                        // The toolkit reports the checked state but not that the box can be checked.
                        Accessible.checkable: true
                        // The toolkit's own toggle action flips the box without a toggled signal, even
                        // while disabled; assistive technology toggles it as a click does.
                        Accessible.onToggleAction: click_by_assistive_technology()
                        Accessible.onPressAction: click_by_assistive_technology()
                        function click_by_assistive_technology() {
                            if (!enabled)
                                return
                            toggle()
                            toggled()
                        }
                        onToggled: root.settings_edited()
                    }
                    NumberField {
                        id: offset_field
                        objectName: "offset_field"
                        text: "40"
                        field_width: 88
                        caption: qsTranslate("AppWindow", "milliseconds")
                        accessible_label: qsTranslate("AppWindow", "Random offset, milliseconds")
                        enabled: !root.clicking
                        onEdited: root.settings_edited()
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        RowLayout {
            id: middle_row
            Layout.fillWidth: true
            spacing: 16

            Group {
                id: options_group
                objectName: "options_group"
                title: qsTranslate("AppWindow", "Click options")
                Layout.fillWidth: true
                Layout.fillHeight: true
                GridLayout {
                    id: options_grid
                    width: parent.width
                    columns: 2
                    columnSpacing: 8
                    rowSpacing: 8
                    TextLabel {
                        id: button_label
                        text: qsTranslate("AppWindow", "Mouse button:")
                        enabled: !root.clicking
                    }
                    ThemedComboBox {
                        id: button_combo
                        objectName: "button_combo"
                        model: [qsTranslate("AppWindow", "Left"), qsTranslate("AppWindow", "Right"),
                                qsTranslate("AppWindow", "Middle")]
                        currentIndex: 0
                        enabled: !root.clicking
                        Layout.fillWidth: true
                        Layout.minimumWidth: Math.max(160, implicitWidth)
                        Layout.minimumHeight: Math.max(32, implicitHeight)
                        Accessible.name: button_label.text
                        onActivated: root.settings_edited()
                    }
                    TextLabel {
                        id: kind_label
                        text: qsTranslate("AppWindow", "Click type:")
                        enabled: !root.clicking
                    }
                    ThemedComboBox {
                        id: kind_combo
                        objectName: "kind_combo"
                        model: [qsTranslate("AppWindow", "Single"), qsTranslate("AppWindow", "Double")]
                        currentIndex: 0
                        enabled: !root.clicking
                        Layout.fillWidth: true
                        Layout.minimumWidth: Math.max(160, implicitWidth)
                        Layout.minimumHeight: Math.max(32, implicitHeight)
                        Accessible.name: kind_label.text
                        onActivated: root.settings_edited()
                    }
                }
            }

            Group {
                id: repeat_group
                objectName: "repeat_group"
                title: qsTranslate("AppWindow", "Click repeat")
                Layout.fillWidth: true
                Layout.fillHeight: true
                ColumnLayout {
                    id: repeat_column
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        id: count_row
                        Layout.fillWidth: true
                        spacing: 8
                        RadioItem {
                            id: counted_radio
                            objectName: "counted_radio"
                            text: qsTranslate("AppWindow", "Repeat")
                            checked: root.counted
                            enabled: !root.clicking
                            Layout.fillHeight: true
                            Layout.minimumHeight: 32
                            onChosen: { root.counted = true; root.settings_edited() }
                        }
                        CountField {
                            id: count_field
                            objectName: "count_field"
                            text: "1"
                            accessible_label: qsTranslate("AppWindow", "Repeat count")
                            enabled: !root.clicking
                            Layout.minimumWidth: 128
                            Layout.preferredWidth: 128
                            Layout.maximumWidth: 128
                            onEdited: root.settings_edited()
                        }
                        TextLabel {
                            id: times_label
                            text: qsTranslate("AppWindow", "times")
                            enabled: !root.clicking
                            Layout.fillHeight: true
                        }
                        Item { Layout.fillWidth: true }
                    }
                    RadioItem {
                        id: until_stopped_radio
                        objectName: "until_stopped_radio"
                        text: qsTranslate("AppWindow", "Repeat until stopped")
                        checked: !root.counted
                        enabled: !root.clicking
                        Layout.minimumHeight: 32
                        onChosen: { root.counted = false; root.settings_edited() }
                    }
                }
            }
        }

        Group {
            id: position_group
            objectName: "position_group"
            title: qsTranslate("AppWindow", "Cursor position")
            Layout.fillWidth: true
            RowLayout {
                id: position_row
                width: parent.width
                spacing: 8
                RadioItem {
                    id: current_radio
                    objectName: "current_radio"
                    text: qsTranslate("AppWindow", "Current location")
                    checked: !root.use_spot
                    enabled: !root.clicking
                    Layout.fillHeight: true
                    Layout.minimumHeight: 32
                    onChosen: { root.use_spot = false; root.settings_edited() }
                }
                RadioItem {
                    id: picked_radio
                    objectName: "picked_radio"
                    text: ""
                    accessible_label: qsTranslate("AppWindow", "Picked location")
                    checked: root.use_spot
                    enabled: !root.clicking
                    Layout.fillHeight: true
                    Layout.minimumHeight: 32
                    onChosen: { root.use_spot = true; root.settings_edited() }
                }
                PushButton {
                    id: pick_button
                    objectName: "pick_button"
                    text: qsTranslate("AppWindow", "Pick location")
                    enabled: root.can_start
                    Layout.fillHeight: true
                    Layout.minimumWidth: implicitWidth
                    Layout.minimumHeight: Math.max(32, implicitHeight)
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: root.pick_location_clicked()
                }
                NumberField {
                    id: spot_x_field
                    objectName: "spot_x_field"
                    text: ""
                    caption: qsTranslate("AppWindow", "X")
                    caption_first: true
                    decimal: true
                    field_width: 88
                    accessible_label: qsTranslate("AppWindow", "Cursor position, X")
                    enabled: !root.clicking
                    onEdited: root.settings_edited()
                }
                NumberField {
                    id: spot_y_field
                    objectName: "spot_y_field"
                    text: ""
                    caption: qsTranslate("AppWindow", "Y")
                    caption_first: true
                    decimal: true
                    field_width: 88
                    accessible_label: qsTranslate("AppWindow", "Cursor position, Y")
                    enabled: !root.clicking
                    onEdited: root.settings_edited()
                }
                Item { Layout.fillWidth: true }
            }
        }

        GridLayout {
            id: button_grid
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 8
            rowSpacing: 8
            // Every command button prefers the widest one's width, so the four are equally wide.
            readonly property real widest: Math.ceil(Math.max(start_button.implicitWidth,
                                                              stop_button.implicitWidth,
                                                              hotkey_button.implicitWidth,
                                                              record_playback_button.implicitWidth))
            // Half the row in whole pixels: a row of odd width would otherwise give its spare pixel
            // to one column, and the buttons would differ by it. (From the body's width, which does
            // not follow this grid's.)
            readonly property real column_width: Math.max(widest, Math.floor((body.width - columnSpacing) / 2))

            component CommandButton: PushButton {
                Layout.fillWidth: true
                // The window never gets narrower than the preferred width, so the widest button's
                // width is also the smallest any of them takes, and the whole-pixel half row the
                // largest: the four always stay equally wide.
                Layout.minimumWidth: button_grid.widest
                Layout.preferredWidth: button_grid.widest
                Layout.maximumWidth: button_grid.column_width
                Layout.minimumHeight: Math.max(32, implicitHeight)
                Accessible.name: text
                // The toolkit's button has no press action of its own for assistive technology.
                Accessible.onPressAction: if (enabled) clicked()
            }

            CommandButton {
                id: start_button
                objectName: "start_button"
                text: root.start_text
                enabled: root.can_start
                onClicked: root.start_clicked()
            }
            CommandButton {
                id: stop_button
                objectName: "stop_button"
                text: root.stop_text
                enabled: root.clicking
                onClicked: root.stop_clicked()
            }
            CommandButton {
                id: hotkey_button
                objectName: "hotkey_button"
                text: qsTranslate("AppWindow", "Hotkey setting")
                enabled: root.can_start
                onClicked: root.hotkey_setting_clicked()
            }
            CommandButton {
                id: record_playback_button
                objectName: "record_playback_button"
                readonly property string label: qsTranslate("AppWindow", "Record & Playback")
                // A single "&" would mark a mnemonic and vanish; doubled it shows as itself.
                text: label.replace(/&/g, "&&")
                Accessible.name: label
                onClicked: root.record_playback_clicked()
            }
        }
    }
}
