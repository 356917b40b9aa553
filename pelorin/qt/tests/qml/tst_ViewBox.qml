import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene

    Component {
        id: box_component
        ViewBox {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "ViewBox"
        when: windowShown

        property var box: null

        function init() {
            Theme.override_scheme("light")
            box = createTemporaryObject(box_component, null)
            verify(box)
            box.show()
            box.requestActivate()
            waitForRendering(box.contentItem)
        }

        function part(name) {
            const found = findChild(box.contentItem, name)
            verify(found, "no element " + name)
            return found
        }

        function test_a_new_box_is_unticked() {
            compare(box.title, "View setting")
            compare(part("playing_check").text, "Minimized when playing")
            compare(part("recording_check").text, "Minimized when recording")
            verify(!box.minimize_playing)
            verify(!box.minimize_recording)
            verify(!part("playing_check").checked)
            compare(box.width, 260)
            compare(part("recording_check").mapToItem(box.contentItem, 0, 0).x, 8)
            compare(part("playing_check").width, 260 - 16)
        }

        function test_the_controller_and_the_check_boxes_share_one_state() {
            box.minimize_playing = true
            box.minimize_recording = true
            verify(part("playing_check").checked)
            verify(part("recording_check").checked)
            mouseClick(part("recording_check"))
            verify(!box.minimize_recording)
            verify(box.minimize_playing)
            part("playing_check").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(!box.minimize_playing)
            verify(!box.minimize_recording)
        }

        function test_cancel_keeps_the_users_ticks_until_the_next_filling() {
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: "cancel_clicked" })
            mouseClick(part("playing_check"))
            verify(box.minimize_playing)
            mouseClick(part("cancel_button"))
            compare(spy.count, 1)
            verify(box.minimize_playing)
            box.minimize_playing = false
            verify(!part("playing_check").checked)
        }

        function test_escape_cancels_with_a_check_box_focused() {
            const cancel = createTemporaryObject(spy_component, test, { target: box, signalName: "cancel_clicked" })
            const ok = createTemporaryObject(spy_component, test, { target: box, signalName: "ok_clicked" })
            part("recording_check").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Escape)
            compare(cancel.count, 1)
            compare(ok.count, 0)
            verify(!box.minimize_recording)
        }
    }
}
