import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform
import Pelorin 1.0

// The Record & Playback window: two transport buttons, "More", a three-line status line and a menu bar
// with the option boxes and the help. It decides nothing: every choice is a signal to the controller,
// every state it shows is a property the controller sets, and only the enabled states, glyphs, labels
// and the status line are derived here.
UiWindow {
    id: root
    objectName: "recorder_window"
    title: qsTranslate("RecorderWindow", "Record & Playback")

    // Set by the controller.
    property string app_name: ""
    // A RecorderStatus.
    property int status: RecorderStatus.NothingRecorded
    property bool has_recording: false
    property int click_count: 0
    property int duration: 0
    property int pass: 0
    property int passes: 0
    property string record_shortcut_text: ""
    property string play_shortcut_text: ""
    property bool busy: false
    property bool counting_down: false
    property bool help_available: false

    // Derived; the controller never writes them.
    readonly property bool recording: status === RecorderStatus.Recording
    readonly property bool playing: status === RecorderStatus.Playing
    readonly property bool menu_enabled: !busy && !recording && !playing
    readonly property bool help_enabled: help_available && !counting_down
    readonly property bool play_enabled: !busy && !recording && (has_recording || playing)
    readonly property bool record_enabled: !busy && !playing
    readonly property string status_text: status_line()

    // The window's size, which the controller reads to place the window and sets when it opens it.
    readonly property int window_width: 340
    readonly property real line_height: measuring_text.implicitHeight
    readonly property real row_height: Math.max(44, play_button.implicitHeight, record_button.implicitHeight,
                                                more_button.implicitHeight)
    readonly property int window_height: Math.ceil(menu_bar.height + 8 + row_height + 8 + 3 * line_height + 8)

    signal play_clicked()
    signal record_clicked()
    signal help_clicked()
    signal check_updates_chosen()
    signal box_chosen(int box)
    signal help_chosen(int page)

    width: window_width
    height: window_height
    minimumWidth: window_width
    maximumWidth: window_width
    minimumHeight: window_height
    maximumHeight: window_height

    // Each entry tests its rule again when it is chosen: a menu left open while the state changed
    // fires nothing.
    function choose_box(box) {
        if (menu_enabled)
            box_chosen(box)
    }
    function choose_help(page) {
        if (help_enabled)
            help_chosen(page)
    }
    function choose_check_updates() {
        if (menu_enabled)
            check_updates_chosen()
    }

    // "{}" takes the only argument and "{0}" to "{2}" take theirs by position, all in one pass, so a
    // shortcut's text is never read as a placeholder.
    function fill(template, args) {
        return template.replace(/\{([0-9]?)\}/g, (match, index) => {
            const i = index === "" ? 0 : Number(index)
            return i < args.length ? String(args[i]) : match
        })
    }

    function status_line() {
        switch (status) {
        case RecorderStatus.Recorded:
            return fill(qsTranslate("RecorderWindow", "Recorded: {0}, {1}."),
                        [count_text(click_count, qsTranslate("RecorderWindow", "{n} click"),
                                    qsTranslate("RecorderWindow", "{n} clicks")),
                         count_text(duration, qsTranslate("RecorderWindow", "{n} second"),
                                    qsTranslate("RecorderWindow", "{n} seconds"))])
        case RecorderStatus.NoClickKept:
            return qsTranslate("RecorderWindow", "No click was recorded, so your earlier recording is kept. To record movement alone, untick Mouse click in Options, Recording.")
        case RecorderStatus.NoClick:
            return qsTranslate("RecorderWindow", "No click was recorded. To record movement alone, untick Mouse click in Options, Recording.")
        case RecorderStatus.Recording:
            return record_shortcut_text === ""
                ? qsTranslate("RecorderWindow", "Recording. Press the square button to finish.")
                : fill(qsTranslate("RecorderWindow", "Recording. Press {} to finish."), [record_shortcut_text])
        case RecorderStatus.Playing:
            if (passes <= 0)
                return play_shortcut_text === ""
                    ? fill(qsTranslate("RecorderWindow", "Playing: pass {}."), [pass])
                    : fill(qsTranslate("RecorderWindow", "Playing: pass {0}. Press {1} to stop."),
                           [pass, play_shortcut_text])
            return play_shortcut_text === ""
                ? fill(qsTranslate("RecorderWindow", "Playing: pass {0} of {1}."), [pass, passes])
                : fill(qsTranslate("RecorderWindow", "Playing: pass {0} of {1}. Press {2} to stop."),
                       [pass, passes, play_shortcut_text])
        }
        return qsTranslate("RecorderWindow", "Nothing recorded yet. Press the red button to record.")
    }

    // The menus are the platform's own popup windows (a native menu, or a widget menu where the
    // platform has none), so they are never cut to the size of this small window.
    Platform.Menu {
        id: options_menu
        objectName: "options_menu"
        title: qsTranslate("RecorderWindow", "Options")
        Platform.Menu {
            objectName: "playback_menu"
            title: qsTranslate("RecorderWindow", "Playback")
            Platform.MenuItem {
                objectName: "speed_entry"
                text: qsTranslate("RecorderWindow", "Speed")
                enabled: root.menu_enabled
                onTriggered: root.choose_box(BoxKind.Speed)
            }
            Platform.MenuItem {
                objectName: "repeat_entry"
                text: qsTranslate("RecorderWindow", "Repeat")
                enabled: root.menu_enabled
                onTriggered: root.choose_box(BoxKind.Repeat)
            }
        }
        Platform.Menu {
            objectName: "recording_menu"
            title: qsTranslate("RecorderWindow", "Recording")
            Platform.MenuItem {
                objectName: "recording_options_entry"
                text: qsTranslate("RecorderWindow", "Options")
                enabled: root.menu_enabled
                onTriggered: root.choose_box(BoxKind.Recording)
            }
        }
        Platform.Menu {
            objectName: "settings_menu"
            title: qsTranslate("RecorderWindow", "Settings")
            Platform.MenuItem {
                objectName: "hotkeys_entry"
                text: qsTranslate("RecorderWindow", "Hotkeys")
                enabled: root.menu_enabled
                onTriggered: root.choose_box(BoxKind.RecorderHotkeys)
            }
            Platform.MenuItem {
                objectName: "view_entry"
                text: qsTranslate("RecorderWindow", "View")
                enabled: root.menu_enabled
                onTriggered: root.choose_box(BoxKind.View)
            }
            Platform.MenuItem {
                objectName: "other_entry"
                text: qsTranslate("RecorderWindow", "Other")
                enabled: root.menu_enabled
                onTriggered: root.choose_box(BoxKind.Other)
            }
        }
    }

    Platform.Menu {
        id: help_menu
        objectName: "help_menu"
        title: qsTranslate("RecorderWindow", "Help")
        Platform.MenuItem {
            objectName: "help_entry_0"
            text: qsTranslate("RecorderWindow", "Why can't I record or play back?")
            enabled: root.help_enabled
            onTriggered: root.choose_help(HelpPage.CannotRecordOrPlay)
        }
        Platform.MenuItem {
            objectName: "help_entry_1"
            text: qsTranslate("RecorderWindow", "Getting started")
            enabled: root.help_enabled
            onTriggered: root.choose_help(HelpPage.GettingStarted)
        }
        Platform.MenuItem {
            objectName: "help_entry_2"
            text: qsTranslate("RecorderWindow", "Repeating a playback")
            enabled: root.help_enabled
            onTriggered: root.choose_help(HelpPage.RepeatPlayback)
        }
        Platform.MenuItem {
            objectName: "help_entry_3"
            text: qsTranslate("RecorderWindow", "More help")
            enabled: root.help_enabled
            onTriggered: root.choose_help(HelpPage.Help)
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            objectName: "check_updates_entry"
            text: root.strings.check_for_updates
            enabled: root.menu_enabled
            onTriggered: root.choose_check_updates()
        }
        Platform.MenuItem {
            objectName: "about_entry"
            text: root.strings.about_title
            enabled: root.menu_enabled
            onTriggered: root.choose_box(BoxKind.About)
        }
    }

    // One title of the menu bar: a click, Space, Return or Down opens its menu just below it; Left and
    // Right move to the neighbouring title. The pointer over it fills it; the keyboard focus rings it.
    component MenuTitle: Rectangle {
        id: menu_title
        property var menu: null
        property font title_font
        property Item previous_title: null
        property Item next_title: null
        readonly property bool hovered: title_mouse.containsMouse
        implicitWidth: title_text.implicitWidth + 16
        implicitHeight: title_text.implicitHeight + 8
        color: hovered ? Theme.with_alpha(Theme.foreground, 0.08) : "transparent"
        activeFocusOnTab: true
        Accessible.role: Accessible.MenuItem
        Accessible.name: menu ? menu.title : ""
        Accessible.onPressAction: open_menu()
        function open_menu() {
            if (menu)
                menu.open(menu_title)
        }
        Text {
            id: title_text
            x: 8
            y: 4
            text: menu_title.menu ? menu_title.menu.title : ""
            color: Theme.foreground
            font: menu_title.title_font
        }
        FocusMark {
            objectName: "focus_mark"
            anchors.fill: parent
            visible: menu_title.activeFocus
        }
        MouseArea {
            id: title_mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: menu_title.open_menu()
        }
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Down) {
                event.accepted = true
                menu_title.open_menu()
            } else if ((event.key === Qt.Key_Left && previous_title) || (event.key === Qt.Key_Right && next_title)) {
                event.accepted = true
                ;(event.key === Qt.Key_Left ? previous_title : next_title).forceActiveFocus(Qt.ShortcutFocusReason)
            } else {
                event.accepted = false
            }
        }
    }

    // Keys that no focused element takes come up here. Alt pressed and let go on its own, or F10, puts the
    // keyboard focus on the menu bar's first title, and again (or Esc there) gives it back to where it
    // was, as a window's menu bar does.
    Item {
        id: keys_root
        objectName: "keys_root"
        anchors.fill: parent
        focus: true
        property bool alt_alone: false
        property Item focus_before_menu: null
        readonly property bool menu_bar_focused: options_title.activeFocus || help_title.activeFocus

        function toggle_menu_bar() {
            if (menu_bar_focused) {
                const back = focus_before_menu
                focus_before_menu = null
                if (back && back.visible && back.enabled && back.activeFocusOnTab)
                    back.forceActiveFocus(Qt.ShortcutFocusReason)
                else
                    keys_root.forceActiveFocus(Qt.ShortcutFocusReason)
            } else {
                focus_before_menu = root.activeFocusItem
                options_title.forceActiveFocus(Qt.ShortcutFocusReason)
            }
        }

        Keys.onPressed: (event) => {
            const others = Qt.ControlModifier | Qt.ShiftModifier | Qt.MetaModifier
            alt_alone = event.key === Qt.Key_Alt && (event.modifiers & others) === 0
            if (event.key === Qt.Key_F10 && (event.modifiers & (others | Qt.AltModifier)) === 0) {
                event.accepted = true
                if (!event.isAutoRepeat)
                    toggle_menu_bar()
            } else if (event.key === Qt.Key_Escape && menu_bar_focused) {
                event.accepted = true
                toggle_menu_bar()
            } else {
                event.accepted = event.key === Qt.Key_Alt
            }
        }
        Keys.onReleased: (event) => {
            if (event.key === Qt.Key_Alt && alt_alone && !event.isAutoRepeat) {
                event.accepted = true
                alt_alone = false
                toggle_menu_bar()
            } else {
                event.accepted = false
            }
        }

        Rectangle {
            id: menu_bar
            objectName: "menu_bar"
            x: 0
            y: 0
            width: root.window_width
            height: menu_row.implicitHeight
            color: Theme.window_background
            Accessible.role: Accessible.MenuBar
            Row {
                id: menu_row
                MenuTitle {
                    id: options_title
                    objectName: "options_title"
                    menu: options_menu
                    title_font: more_button.font
                    previous_title: help_title
                    next_title: help_title
                }
                MenuTitle {
                    id: help_title
                    objectName: "help_title"
                    menu: help_menu
                    title_font: more_button.font
                    previous_title: options_title
                    next_title: options_title
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                y: parent.height - 1
                color: Theme.with_alpha(Theme.foreground, 0.08)
            }
        }

        Item {
            id: content
            objectName: "content"
            x: 0
            y: menu_bar.height
            width: root.window_width
            height: root.window_height - menu_bar.height

            RowLayout {
                id: button_row
                objectName: "button_row"
                x: 8
                y: 8
                width: 324
                height: root.row_height
                spacing: 8

                // The two transport buttons share what "More" leaves, in equal parts.
                readonly property real transport_width: Math.max(72, (324 - 16 - more_button.Layout.preferredWidth) / 2)

                TransportButton {
                    id: play_button
                    objectName: "play_button"
                    glyph: root.playing ? TransportButton.Stop : TransportButton.Play
                    glyph_color: root.playing ? Theme.foreground : "#ff107c10"
                    label: root.playing ? qsTranslate("RecorderWindow", "Stop") : qsTranslate("RecorderWindow", "Play")
                    enabled: root.play_enabled
                    Layout.minimumWidth: 72
                    Layout.preferredWidth: button_row.transport_width
                    Layout.minimumHeight: 44
                    Layout.preferredHeight: root.row_height
                    onClicked: root.play_clicked()
                }
                TransportButton {
                    id: record_button
                    objectName: "record_button"
                    glyph: root.recording ? TransportButton.Stop : TransportButton.Record
                    glyph_color: root.recording ? Theme.foreground : "#ffc42b1c"
                    label: root.recording ? qsTranslate("RecorderWindow", "Stop") : qsTranslate("RecorderWindow", "Record")
                    enabled: root.record_enabled
                    Layout.minimumWidth: 72
                    Layout.preferredWidth: button_row.transport_width
                    Layout.minimumHeight: 44
                    Layout.preferredHeight: root.row_height
                    onClicked: root.record_clicked()
                }
                PushButton {
                    id: more_button
                    objectName: "more_button"
                    text: qsTranslate("RecorderWindow", "More")
                    enabled: root.help_enabled
                    Layout.preferredWidth: implicitWidth
                    Layout.minimumHeight: Math.max(32, implicitHeight)
                    Layout.preferredHeight: root.row_height
                    Accessible.name: text
                    Accessible.onPressAction: {
                        if (more_button.enabled)
                            more_button.clicked()
                    }
                    onClicked: root.help_clicked()
                }
            }

            Item {
                id: status_area
                objectName: "status_area"
                x: 8
                y: 8 + root.row_height + 8
                width: 324
                height: 3 * root.line_height

                // Never seen: its height is the window's line height.
                Text {
                    id: measuring_text
                    text: "0"
                    opacity: 0
                    Accessible.ignored: true
                }
                Text {
                    id: status_label
                    objectName: "status_label"
                    width: 324
                    height: 3 * root.line_height + 8
                    text: root.status_text
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignTop
                    color: Theme.foreground
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.status_text
                }
            }
        }
    }
}
