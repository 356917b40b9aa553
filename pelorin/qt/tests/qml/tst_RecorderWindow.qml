import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene

    Component {
        id: window_component
        RecorderWindow {}
    }

    TestCase {
        id: test
        name: "RecorderWindow"
        when: windowShown

        property var win: null
        readonly property var box_entries: ["speed_entry", "repeat_entry", "recording_options_entry",
                                            "hotkeys_entry", "view_entry", "other_entry",
                                            "check_updates_entry", "about_entry"]
        readonly property var help_entries: ["help_entry_0", "help_entry_1", "help_entry_2", "help_entry_3"]

        function init() {
            Theme.override_scheme("light")
            win = createTemporaryObject(window_component, null)
            verify(win)
            win.show()
            waitForRendering(win.contentItem)
        }

        function part(name) {
            const found = findChild(win, name)
            verify(found, "no element " + name)
            return found
        }
        function spy_on(signal_name) {
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", test)
            spy.target = win
            spy.signalName = signal_name
            return spy
        }

        function test_a_new_window() {
            compare(win.title, "Record & Playback")
            compare(win.status, RecorderStatus.NothingRecorded)
            compare(win.help_available, false)
            compare(win.status_text, "Nothing recorded yet. Press the red button to record.")
            compare(part("play_button").label, "Play")
            compare(part("record_button").label, "Record")
            compare(part("play_button").enabled, false)
            compare(part("record_button").enabled, true)
            compare(part("more_button").enabled, false)
        }

        // The width is fixed; the height is the menu bar, the button row and three lines with their
        // margins, and the user can change neither.
        function test_the_window_size() {
            const line = part("status_area").height / 3
            verify(line > 0)
            compare(win.window_width, 340)
            compare(win.width, 340)
            compare(win.minimumWidth, 340)
            compare(win.maximumWidth, 340)
            const row = part("button_row").height
            verify(row >= 44)
            compare(win.window_height, Math.ceil(part("menu_bar").height + 8 + row + 8 + 3 * line + 8))
            compare(win.height, win.window_height)
            compare(win.minimumHeight, win.window_height)
            compare(win.maximumHeight, win.window_height)
            compare(part("status_label").height, 3 * line + 8)
        }

        // The two transport buttons share the row beside "More" in equal parts.
        function test_the_button_row() {
            const play = part("play_button"), record = part("record_button"), more = part("more_button")
            compare(play.width, record.width)
            verify(play.width >= 72)
            compare(play.height, part("button_row").height)
            compare(play.x, 0)
            compare(record.x, play.width + 8)
            compare(more.x + more.width, 324)
            compare(more.x, record.x + record.width + 8)
            compare(part("button_row").width, 324)
        }

        function test_transport_buttons_data() {
            // status, has_recording, busy -> the buttons
            return [
                { tag: "nothing recorded", status: RecorderStatus.NothingRecorded, has: false, busy: false, play: false, record: true,
                  play_glyph: 0, record_glyph: 1, play_label: "Play", record_label: "Record" },
                { tag: "recorded", status: RecorderStatus.Recorded, has: true, busy: false, play: true, record: true,
                  play_glyph: 0, record_glyph: 1, play_label: "Play", record_label: "Record" },
                { tag: "no click, earlier kept", status: RecorderStatus.NoClickKept, has: true, busy: false, play: true, record: true,
                  play_glyph: 0, record_glyph: 1, play_label: "Play", record_label: "Record" },
                { tag: "no click, none", status: RecorderStatus.NoClick, has: false, busy: false, play: false, record: true,
                  play_glyph: 0, record_glyph: 1, play_label: "Play", record_label: "Record" },
                { tag: "recording with a recording", status: RecorderStatus.Recording, has: true, busy: false, play: false, record: true,
                  play_glyph: 0, record_glyph: 2, play_label: "Play", record_label: "Stop" },
                { tag: "playing without a recording", status: RecorderStatus.Playing, has: false, busy: false, play: true, record: false,
                  play_glyph: 2, record_glyph: 1, play_label: "Stop", record_label: "Record" },
                { tag: "busy, recorded", status: RecorderStatus.Recorded, has: true, busy: true, play: false, record: false,
                  play_glyph: 0, record_glyph: 1, play_label: "Play", record_label: "Record" },
                { tag: "busy, playing", status: RecorderStatus.Playing, has: true, busy: true, play: false, record: false,
                  play_glyph: 2, record_glyph: 1, play_label: "Stop", record_label: "Record" },
            ]
        }
        function test_transport_buttons(data) {
            win.status = data.status
            win.has_recording = data.has
            win.busy = data.busy
            const play = part("play_button"), record = part("record_button")
            compare(play.enabled, data.play)
            compare(record.enabled, data.record)
            compare(play.glyph, data.play_glyph)
            compare(record.glyph, data.record_glyph)
            compare(play.label, data.play_label)
            compare(record.label, data.record_label)
            // The stop square takes the text colour; the others keep their own colours.
            compare(String(play.glyph_color), data.play_glyph === 2 ? String(Theme.foreground) : "#107c10")
            compare(String(record.glyph_color), data.record_glyph === 2 ? String(Theme.foreground) : "#c42b1c")
        }

        function test_buttons_fire_their_signals_only_while_enabled() {
            const play = spy_on("play_clicked"), record = spy_on("record_clicked"), more = spy_on("help_clicked")
            mouseClick(part("play_button"))
            mouseClick(part("more_button"))
            compare(play.count, 0)
            compare(more.count, 0)
            mouseClick(part("record_button"))
            compare(record.count, 1)
            win.has_recording = true
            win.status = RecorderStatus.Recorded
            win.help_available = true
            mouseClick(part("play_button"))
            mouseClick(part("more_button"))
            compare(play.count, 1)
            compare(more.count, 1)
        }

        function test_menu_entries_data() {
            // status, busy, help_available, counting_down -> the Options entries, Check for updates and
            // About (menu), and the help entries and "More" (help)
            return [
                { tag: "idle", status: RecorderStatus.Recorded, busy: false, help: true, countdown: false, menu: true, help_on: true },
                { tag: "nothing recorded", status: RecorderStatus.NothingRecorded, busy: false, help: true, countdown: false, menu: true, help_on: true },
                { tag: "recording", status: RecorderStatus.Recording, busy: false, help: true, countdown: false, menu: false, help_on: true },
                { tag: "playing", status: RecorderStatus.Playing, busy: false, help: true, countdown: false, menu: false, help_on: true },
                { tag: "busy", status: RecorderStatus.Recorded, busy: true, help: true, countdown: false, menu: false, help_on: true },
                { tag: "counting down", status: RecorderStatus.Recorded, busy: true, help: true, countdown: true, menu: false, help_on: false },
                { tag: "no help address", status: RecorderStatus.Recorded, busy: false, help: false, countdown: false, menu: true, help_on: false },
            ]
        }
        function test_menu_entries(data) {
            win.status = data.status
            win.busy = data.busy
            win.help_available = data.help
            win.counting_down = data.countdown
            compare(win.menu_enabled, data.menu)
            compare(win.help_enabled, data.help_on)
            for (const name of box_entries)
                compare(part(name).enabled, data.menu, name)
            for (const name of help_entries)
                compare(part(name).enabled, data.help_on, name)
            compare(part("more_button").enabled, data.help_on)
            // The menus and submenus themselves stay enabled.
            for (const name of ["options_menu", "help_menu", "playback_menu", "recording_menu", "settings_menu"])
                compare(part(name).enabled, true, name)
        }

        function test_menu_texts() {
            const texts = {
                options_menu: "Options", playback_menu: "Playback", speed_entry: "Speed", repeat_entry: "Repeat",
                recording_menu: "Recording", recording_options_entry: "Options", settings_menu: "Settings",
                hotkeys_entry: "Hotkeys", view_entry: "View", other_entry: "Other", help_menu: "Help",
                help_entry_0: "Why can't I record or play back?", help_entry_1: "Getting started",
                help_entry_2: "Repeating a playback", help_entry_3: "More help",
                check_updates_entry: "Check for updates", about_entry: "About Pelorin"
            }
            for (const name in texts) {
                const entry = part(name)
                compare(entry.title !== undefined ? entry.title : entry.text, texts[name], name)
            }
        }

        function test_every_entry_fires_its_choice() {
            win.help_available = true
            const boxes = spy_on("box_chosen"), pages = spy_on("help_chosen"), updates = spy_on("check_updates_chosen")
            const expected_boxes = [BoxKind.Speed, BoxKind.Repeat, BoxKind.Recording, BoxKind.RecorderHotkeys,
                                    BoxKind.View, BoxKind.Other, BoxKind.About]
            const expected_pages = [HelpPage.CannotRecordOrPlay, HelpPage.GettingStarted, HelpPage.RepeatPlayback,
                                    HelpPage.Help]
            for (const expected of expected_boxes.concat(expected_pages))
                verify(expected !== undefined, "a name the window does not know")
            for (let i = 0; i < 6; ++i)
                part(box_entries[i]).triggered()
            part("about_entry").triggered()
            compare(boxes.count, 7)
            for (let i = 0; i < 7; ++i)
                compare(boxes.signalArguments[i][0], expected_boxes[i], i < 6 ? box_entries[i] : "about_entry")
            for (let page = 0; page < 4; ++page)
                part(help_entries[page]).triggered()
            compare(pages.count, 4)
            for (let page = 0; page < 4; ++page)
                compare(pages.signalArguments[page][0], expected_pages[page], help_entries[page])
            part("check_updates_entry").triggered()
            compare(updates.count, 1)
        }

        // An entry chosen after its rule turned false in the meantime fires nothing.
        function test_entries_test_their_rule_again_when_chosen() {
            win.help_available = true
            const boxes = spy_on("box_chosen"), pages = spy_on("help_chosen"), updates = spy_on("check_updates_chosen")
            win.status = RecorderStatus.Recording
            for (const name of box_entries)
                part(name).triggered()
            compare(boxes.count, 0)
            compare(updates.count, 0)
            win.counting_down = true
            for (const name of help_entries)
                part(name).triggered()
            compare(pages.count, 0)
        }

        function test_status_line_data() {
            return [
                { tag: "nothing recorded", status: RecorderStatus.NothingRecorded, text: "Nothing recorded yet. Press the red button to record." },
                { tag: "unknown status", status: 9, text: "Nothing recorded yet. Press the red button to record." },
                { tag: "negative status", status: -1, text: "Nothing recorded yet. Press the red button to record." },
                { tag: "recorded, singular", status: RecorderStatus.Recorded, clicks: 1, duration: 1, text: "Recorded: 1 click, 1 second." },
                { tag: "recorded, zero", status: RecorderStatus.Recorded, clicks: 0, duration: 0, text: "Recorded: 0 clicks, 0 seconds." },
                { tag: "recorded, plural", status: RecorderStatus.Recorded, clicks: 12, duration: 7, text: "Recorded: 12 clicks, 7 seconds." },
                { tag: "recorded, large", status: RecorderStatus.Recorded, clicks: 2147483647, duration: 100000,
                  text: "Recorded: 2147483647 clicks, 100000 seconds." },
                { tag: "no click kept", status: RecorderStatus.NoClickKept,
                  text: "No click was recorded, so your earlier recording is kept. To record movement alone, untick Mouse click in Options, Recording." },
                { tag: "no click", status: RecorderStatus.NoClick,
                  text: "No click was recorded. To record movement alone, untick Mouse click in Options, Recording." },
                { tag: "recording with a hotkey", status: RecorderStatus.Recording, record_key: "Ctrl+3", text: "Recording. Press Ctrl+3 to finish." },
                { tag: "recording without", status: RecorderStatus.Recording, record_key: "", text: "Recording. Press the square button to finish." },
                { tag: "recording, a blank is a text", status: RecorderStatus.Recording, record_key: " ", text: "Recording. Press   to finish." },
                { tag: "playing counted", status: RecorderStatus.Playing, pass: 2, passes: 5, play_key: "Ctrl+1",
                  text: "Playing: pass 2 of 5. Press Ctrl+1 to stop." },
                { tag: "playing counted, no hotkey", status: RecorderStatus.Playing, pass: 2, passes: 5, play_key: "", text: "Playing: pass 2 of 5." },
                { tag: "playing until stopped", status: RecorderStatus.Playing, pass: 3, passes: 0, play_key: "Ctrl+1",
                  text: "Playing: pass 3. Press Ctrl+1 to stop." },
                { tag: "playing until stopped, no hotkey", status: RecorderStatus.Playing, pass: 3, passes: 0, play_key: "", text: "Playing: pass 3." },
                { tag: "negative passes count as until stopped", status: RecorderStatus.Playing, pass: 1, passes: -4, play_key: "",
                  text: "Playing: pass 1." },
                // A placeholder inside a shortcut's text is taken as it stands.
                { tag: "shortcut text with braces", status: RecorderStatus.Playing, pass: 1, passes: 2, play_key: "{0}{1}$&",
                  text: "Playing: pass 1 of 2. Press {0}{1}$& to stop." },
            ]
        }
        function test_status_line(data) {
            win.click_count = data.clicks !== undefined ? data.clicks : 0
            win.duration = data.duration !== undefined ? data.duration : 0
            win.pass = data.pass !== undefined ? data.pass : 0
            win.passes = data.passes !== undefined ? data.passes : 0
            win.record_shortcut_text = data.record_key !== undefined ? data.record_key : ""
            win.play_shortcut_text = data.play_key !== undefined ? data.play_key : ""
            win.status = data.status
            compare(win.status_text, data.text)
            compare(part("status_label").text, data.text)
            compare(part("status_label").Accessible.name, data.text)
        }

        // Inputs the current form does not read leave the line alone.
        function test_recording_ignores_the_recording_facts() {
            win.record_shortcut_text = "Ctrl+3"
            win.status = RecorderStatus.Recording
            win.click_count = 5
            win.pass = 4
            compare(win.status_text, "Recording. Press Ctrl+3 to finish.")
            win.duration = 2
            win.status = RecorderStatus.Recorded
            compare(win.status_text, "Recorded: 5 clicks, 2 seconds.")
        }

        // Three lines of the longest text fit the status area without changing the window's height.
        function test_the_longest_line_keeps_the_height() {
            const before = win.height
            win.status = RecorderStatus.NoClickKept
            waitForRendering(win.contentItem)
            compare(win.height, before)
            verify(part("status_label").contentHeight <= part("status_label").height)
        }

        // The menu bar from the keyboard. Each step is a key name ("alt" is Alt pressed and let go on
        // its own, "alt+p" Alt held over another key); `focus` names where the focus is afterwards.
        function press(step) {
            switch (step) {
            case "alt":
                keyPress(Qt.Key_Alt)
                keyRelease(Qt.Key_Alt)
                break
            case "alt+p":
                keyPress(Qt.Key_Alt)
                keyClick(Qt.Key_P, Qt.AltModifier)
                keyRelease(Qt.Key_Alt, Qt.AltModifier)
                break
            case "shift+f10": keyClick(Qt.Key_F10, Qt.ShiftModifier); break
            case "f10": keyClick(Qt.Key_F10); break
            case "tab": keyClick(Qt.Key_Tab); break
            case "left": keyClick(Qt.Key_Left); break
            case "right": keyClick(Qt.Key_Right); break
            case "escape": keyClick(Qt.Key_Escape); break
            default: fail("unknown step " + step)
            }
        }
        // The named part that holds the focus or holds the element that does.
        function focused_part() {
            const names = ["options_title", "help_title", "play_button", "record_button", "more_button"]
            for (let item = win.activeFocusItem; item; item = item.parent) {
                if (names.indexOf(item.objectName) >= 0)
                    return item.objectName
            }
            return "none"
        }
        function test_menu_bar_keys_data() {
            return [
                { tag: "F10 reaches the first title", steps: ["f10"], focus: "options_title" },
                { tag: "Alt alone reaches the first title", steps: ["alt"], focus: "options_title" },
                { tag: "Alt held over a key does not", steps: ["alt+p"], focus: "none" },
                { tag: "F10 with Shift does not", steps: ["shift+f10"], focus: "none" },
                { tag: "Right moves to Help", steps: ["f10", "right"], focus: "help_title" },
                { tag: "Right from Help comes round", steps: ["f10", "right", "right"], focus: "options_title" },
                { tag: "Left from Options comes round", steps: ["f10", "left"], focus: "help_title" },
                { tag: "F10 again gives the focus back", steps: ["tab", "tab", "tab", "f10", "f10"],
                  focus: "play_button" },
                { tag: "Alt again gives the focus back", steps: ["tab", "tab", "tab", "tab", "alt", "right", "alt"],
                  focus: "record_button" },
                { tag: "Esc gives the focus back", steps: ["tab", "tab", "tab", "f10", "escape"],
                  focus: "play_button" },
            ]
        }
        function test_menu_bar_keys(data) {
            win.status = RecorderStatus.Recorded
            win.has_recording = true
            win.help_available = true
            win.requestActivate()
            tryVerify(() => win.active)
            for (const step of data.steps)
                press(step)
            compare(focused_part(), data.focus)
        }

        // The pointer over a title fills it; the keyboard focus rings it. The two never look alike.
        function test_title_focus_mark_differs_from_hover() {
            win.requestActivate()
            tryVerify(() => win.active)
            const options = part("options_title"), help = part("help_title")
            const ring = (title) => findChild(title, "focus_mark")
            mouseMove(help, help.width / 2, help.height / 2)
            tryVerify(() => help.hovered)
            verify(help.color.a > 0, "hover fills the title")
            verify(!ring(help).visible, "hover draws no ring")
            keyClick(Qt.Key_F10)
            verify(ring(options).visible, "the focused title is ringed")
            compare(options.color.a, 0, "focus adds no fill")
            mouseMove(win.contentItem, win.width - 4, win.height - 4)
            tryVerify(() => !help.hovered)
            compare(help.color.a, 0)
        }
    }
}
