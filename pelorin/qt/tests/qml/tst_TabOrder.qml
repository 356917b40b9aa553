import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// Where Tab takes the keyboard focus, from a window just opened, all the way round: the Record &
// Playback window in each of its states, the repeat box and the other-settings box. Disabled controls
// are passed over; the frame's key handler and plain texts never take the focus.
Item {
    Component {
        id: recorder_component
        RecorderWindow {}
    }
    Component {
        id: repeat_component
        RepeatBox {}
    }
    Component {
        id: other_component
        OtherBox {}
    }

    TestCase {
        name: "TabOrder"
        when: windowShown

        // The named element that holds the focus: the focus item itself or its nearest named ancestor
        // among `names`.
        function focused_name(win, names) {
            for (let item = win.activeFocusItem; item; item = item.parent) {
                if (names.indexOf(item.objectName) >= 0)
                    return item.objectName
            }
            return win.activeFocusItem ? "(unnamed " + win.activeFocusItem + ")" : "(nothing)"
        }

        // The names Tab visits from the opened window, one more than `expected` holds, so that the
        // last step shows the way round back to the first.
        function tab_walk(win, expected) {
            const seen = []
            for (let i = 0; i <= expected.length; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focused_name(win, expected))
            }
            return seen
        }

        function open(component, properties) {
            Theme.override_scheme("light")
            const win = createTemporaryObject(component, null, properties)
            verify(win)
            win.show()
            waitForRendering(win.contentItem)
            win.requestActivate()
            tryVerify(() => win.active)
            return win
        }

        function test_tab_order_data() {
            return [
                { tag: "record & playback, idle", component: recorder_component,
                  properties: { status: RecorderStatus.Recorded, has_recording: true, help_available: true },
                  order: ["options_title", "help_title", "play_button", "record_button", "more_button"] },
                { tag: "record & playback, nothing recorded, no help", component: recorder_component,
                  properties: { status: RecorderStatus.NothingRecorded, has_recording: false, help_available: false },
                  order: ["options_title", "help_title", "record_button"] },
                { tag: "record & playback, recording", component: recorder_component,
                  properties: { status: RecorderStatus.Recording, has_recording: true, help_available: true },
                  order: ["options_title", "help_title", "record_button", "more_button"] },
                { tag: "record & playback, playing", component: recorder_component,
                  properties: { status: RecorderStatus.Playing, has_recording: true, help_available: true, pass: 1, passes: 3 },
                  order: ["options_title", "help_title", "play_button", "more_button"] },
                { tag: "repeat box", component: repeat_component, properties: {},
                  order: ["repeat_choice", "count_field", "until_stopped_choice", "interval_check",
                          "hours_field", "minutes_field", "seconds_field", "ok_button", "cancel_button"] },
                { tag: "other-settings box, start-up changeable, more info", component: other_component,
                  properties: { can_change_startup: true, more_info_enabled: true },
                  order: ["finish_choice", "notify_check", "usage_check", "startup_check", "sharing_check",
                          "more_info", "ok_button", "cancel_button"] },
                { tag: "other-settings box, start-up fixed, no more info", component: other_component,
                  properties: { can_change_startup: false, more_info_enabled: false },
                  order: ["finish_choice", "notify_check", "usage_check", "sharing_check", "ok_button",
                          "cancel_button"] },
            ]
        }
        function test_tab_order(data) {
            const win = open(data.component, data.properties)
            compare(tab_walk(win, data.order), data.order.concat([data.order[0]]))
        }
    }
}
