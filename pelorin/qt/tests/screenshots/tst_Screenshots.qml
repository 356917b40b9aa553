import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// Saves pictures of the main window, the Record & Playback window (idle, recording, playing), the box
// about the app, every option box and the countdown notice, in both schemes, into build/test-logs of the
// source tree, for a person to look at after a full test run. Each box and window is also taken with
// the keyboard focus on its first control (*-focus-*.png), and the Record & Playback window with the
// focus on its menu bar (F10) and on its "More" button.
Item {
    Component {
        id: main_component
        AppWindow { app_name: "Pelorin"; version_text: Build.version; shortcut_text: "F6" }
    }
    Component {
        id: about_component
        AboutBox { app_name: "Pelorin"; version_text: Build.version; publisher: "Vantorel"; update_state: UpdateStateShown.UpToDate }
    }

    Component {
        id: hotkeys_component
        HotkeysBox {
            capture_row: 1
            rows: ListModel {
                ListElement { label: "Playback/Stop"; shortcut_text: "Ctrl+1" }
                ListElement { label: "Record/Stop"; shortcut_text: "Ctrl+3" }
            }
        }
    }

    // Not capturing, so that Tab moves the focus instead of being taken as the new key.
    Component {
        id: hotkeys_idle_component
        HotkeysBox {
            rows: ListModel {
                ListElement { label: "Playback/Stop"; shortcut_text: "Ctrl+1" }
                ListElement { label: "Record/Stop"; shortcut_text: "Ctrl+3" }
            }
        }
    }

    Component {
        id: recorder_idle_component
        RecorderWindow {
            status: RecorderStatus.Recorded; has_recording: true; click_count: 12; duration: 7; help_available: true
            play_shortcut_text: "Ctrl+1"; record_shortcut_text: "Ctrl+3"
        }
    }
    Component {
        id: recorder_recording_component
        RecorderWindow { status: RecorderStatus.Recording; has_recording: true; help_available: true; record_shortcut_text: "Ctrl+3" }
    }
    Component {
        id: recorder_playing_component
        RecorderWindow {
            status: RecorderStatus.Playing; has_recording: true; help_available: true; pass: 2; passes: 5
            play_shortcut_text: "Ctrl+1"
        }
    }

    Component {
        id: speed_component
        SpeedBox { speed: 4 }
    }
    Component {
        id: view_component
        ViewBox { minimize_playing: true }
    }
    Component {
        id: repeat_component
        RepeatBox { counted: true; count: "25"; gap_on: true; gap_minutes: "5" }
    }
    Component {
        id: recording_component
        RecordingBox { delays: false }
    }
    Component {
        id: other_component
        OtherBox {
            on_finish: 4
            usage_data: false
            start_with_windows: true
            can_change_startup: false
            more_info_enabled: true
        }
    }
    Component {
        id: countdown_component
        CountdownBox { app_name: "Pelorin"; action: 2; seconds_left: 7 }
    }

    TestCase {
        name: "Screenshots"
        when: windowShown

        function target(file) {
            return decodeURIComponent(Qt.resolvedUrl("../../../../build/test-logs/" + file).toString()
                                      .replace(/^file:\/\//, ""))
        }

        // `keys` are pressed in the shown window before the picture is taken.
        function shoot(component, file, keys) {
            const win = createTemporaryObject(component, null)
            verify(win)
            win.show()
            waitForRendering(win.contentItem)
            verify(win.width > 0 && win.height > 0)
            if (keys) {
                win.requestActivate()
                tryVerify(() => win.active, 5000, file)
                for (const key of keys)
                    keyClick(key)
                // Let the colour changes of the focused control run out; the grab draws the window.
                wait(200)
            }
            verify(grabImage(win.contentItem).save(target(file)) !== false, file)
        }

        function test_pictures_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }
        function test_pictures(data) {
            Theme.override_scheme(data.scheme)
            shoot(main_component, "main-window-" + data.scheme + ".png")
            shoot(about_component, "about-box-" + data.scheme + ".png")
            shoot(hotkeys_component, "hotkeys-box-" + data.scheme + ".png")
            shoot(speed_component, "speed-box-" + data.scheme + ".png")
            shoot(view_component, "view-box-" + data.scheme + ".png")
            shoot(repeat_component, "repeat-box-" + data.scheme + ".png")
            shoot(recording_component, "recording-box-" + data.scheme + ".png")
            shoot(other_component, "other-box-" + data.scheme + ".png")
            shoot(countdown_component, "countdown-notice-" + data.scheme + ".png")
            shoot(recorder_idle_component, "recorder-window-idle-" + data.scheme + ".png")
            shoot(recorder_recording_component, "recorder-window-recording-" + data.scheme + ".png")
            shoot(recorder_playing_component, "recorder-window-playing-" + data.scheme + ".png")

            const first = [Qt.Key_Tab]
            shoot(main_component, "main-window-focus-" + data.scheme + ".png", first)
            shoot(about_component, "about-box-focus-" + data.scheme + ".png", first)
            shoot(hotkeys_idle_component, "hotkeys-box-focus-" + data.scheme + ".png", first)
            shoot(speed_component, "speed-box-focus-" + data.scheme + ".png", first)
            shoot(view_component, "view-box-focus-" + data.scheme + ".png", first)
            shoot(repeat_component, "repeat-box-focus-" + data.scheme + ".png", first)
            shoot(recording_component, "recording-box-focus-" + data.scheme + ".png", first)
            shoot(other_component, "other-box-focus-" + data.scheme + ".png", first)
            shoot(countdown_component, "countdown-notice-focus-" + data.scheme + ".png", first)
            shoot(recorder_idle_component, "recorder-window-menu-focus-" + data.scheme + ".png", [Qt.Key_F10])
            shoot(recorder_idle_component, "recorder-window-play-focus-" + data.scheme + ".png",
                  [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Tab])
            shoot(recorder_idle_component, "recorder-window-more-focus-" + data.scheme + ".png",
                  [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Tab])
        }
    }
}
