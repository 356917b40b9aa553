import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The notice before the action after playback: its message for every action and count, a width that
// never changes while it counts, Cancel at the right, Esc once per press, on top and focused.
Item {
    id: scene

    Component {
        id: notice_component
        CountdownBox { app_name: "Pelorin" }
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "CountdownBox"
        when: windowShown

        property var notice: null

        function init() {
            Theme.override_scheme("light")
            notice = createTemporaryObject(notice_component, null)
            verify(notice)
            notice.action = 0
            notice.seconds_left = 10
            notice.show()
            notice.requestActivate()
            waitForRendering(notice.contentItem)
        }

        function part(name) {
            const found = findChild(notice.contentItem, name)
            verify(found, "no element " + name)
            return found
        }
        function spy(signal_name) {
            return createTemporaryObject(spy_component, test, { target: notice, signalName: signal_name })
        }
        function right_edge(item) { return item.mapToItem(notice.contentItem, item.width, 0).x }
        function bottom_edge(item) { return item.mapToItem(notice.contentItem, 0, item.height).y }

        readonly property var phrases: ["Locking the computer", "Signing out", "Shutting down",
                                        "Going to sleep", "Hibernating"]

        // Every action at every count from 10 down to 1, and the edges: one notice, refilled as the
        // controller refills it.
        function message_cases() {
            const rows = []
            for (let action = 0; action < 5; ++action) {
                for (let n = 10; n >= 1; --n) {
                    rows.push({ action: action, seconds: n,
                                text: "Playback finished. " + phrases[action] + " in " + n
                                      + (n === 1 ? " second." : " seconds.") })
                }
            }
            // Zero takes the plural form; a code outside the five shows nothing.
            rows.push({ action: 2, seconds: 0, text: "Playback finished. Shutting down in 0 seconds." })
            rows.push({ action: 5, seconds: 7, text: "" })
            rows.push({ action: -1, seconds: 7, text: "" })
            return rows
        }
        function test_message_for_every_action_and_count() {
            for (const row of message_cases()) {
                notice.action = row.action
                notice.seconds_left = row.seconds
                const tag = "action " + row.action + " at " + row.seconds
                compare(part("message_text").text, row.text, tag)
                compare(part("message_text").Accessible.name, row.text, tag)
            }
        }

        // The width is that of the longest message at ten seconds, whatever is shown now.
        function test_the_width_never_changes() {
            const width = notice.width
            verify(width >= 260)
            compare(notice.minimumWidth, width)
            compare(notice.maximumWidth, width)
            compare(notice.minimumHeight, notice.height)
            compare(notice.maximumHeight, notice.height)
            let longest = 0
            for (let action = -1; action <= 5; ++action) {
                for (let n = 10; n >= 1; --n) {
                    notice.action = action
                    notice.seconds_left = n
                    compare(notice.width, width, "action " + action + " at " + n)
                    const message = part("message_text")
                    compare(message.lineCount <= 1, true)
                    verify(message.implicitWidth <= message.width, "the message fits on its line")
                    if (action >= 0 && action <= 4)
                        longest = Math.max(longest, message.implicitWidth)
                }
            }
            compare(width, Math.max(260, Math.ceil(longest) + 16))
        }

        function test_cancel_sits_at_the_right() {
            const cancel = part("cancel_button")
            compare(cancel.text, "Cancel")
            verify(cancel.width >= 80, "cancel is " + cancel.width)
            verify(cancel.height >= 32)
            compare(right_edge(cancel), notice.width - 8)
            compare(bottom_edge(cancel), notice.height - 8)
            compare(part("message_text").mapToItem(notice.contentItem, 0, 0).x, 8)
            compare(part("message_text").mapToItem(notice.contentItem, 0, 0).y, 8)
        }

        function test_cancel_and_escape_call_it_off_data() {
            return [
                { tag: "click", how: "click" },
                { tag: "space on the button", how: "space" },
                { tag: "assistive technology", how: "press action" },
                { tag: "esc", how: "esc" },
                { tag: "esc with the button focused", how: "esc on button" },
            ]
        }
        function test_cancel_and_escape_call_it_off(data) {
            const cancel = spy("cancel_clicked")
            const button = part("cancel_button")
            if (data.how === "click") {
                mouseClick(button)
            } else if (data.how === "space") {
                button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else if (data.how === "press action") {
                button.Accessible.pressAction()
            } else {
                if (data.how === "esc on button")
                    button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Escape)
            }
            compare(cancel.count, 1)
            // The notice hides only when the controller says so.
            verify(notice.visible)
        }

        function test_it_stays_on_top_and_takes_the_keyboard_when_it_appears() {
            verify(notice.flags & Qt.WindowStaysOnTopHint)
            compare(notice.title, "Pelorin")
            notice.hide()
            part("cancel_button").forceActiveFocus(Qt.TabFocusReason)
            notice.show()
            tryVerify(() => part("key_handler").activeFocus)
            const cancel = spy("cancel_clicked")
            keyClick(Qt.Key_Escape)
            compare(cancel.count, 1)
        }
    }
}
