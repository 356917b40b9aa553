import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The recording box: three check boxes whose states are the box's properties; any combination may be
// confirmed, since the rule between them is the controller's.
Item {
    id: scene

    Component {
        id: box_component
        RecordingBox {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "RecordingBox"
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

        function test_a_new_box_is_all_ticked() {
            compare(box.title, "Recording options")
            compare([part("clicks_check").text, part("moves_check").text, part("delays_check").text],
                    ["Mouse click", "Mouse move", "Delay"])
            verify(box.clicks && box.moves && box.delays)
            compare(box.width, 260)
            for (const name of ["clicks_check", "moves_check", "delays_check"]) {
                compare(part(name).mapToItem(box.contentItem, 0, 0).x, 8)
                compare(part(name).width, 260 - 16)
            }
        }

        function test_unticking_both_can_still_be_confirmed() {
            const ok = createTemporaryObject(spy_component, test, { target: box, signalName: "ok_clicked" })
            mouseClick(part("clicks_check"))
            mouseClick(part("moves_check"))
            verify(!box.clicks && !box.moves && box.delays)
            mouseClick(part("ok_button"))
            compare(ok.count, 1)
            verify(box.visible)
        }

        function test_the_controller_and_the_check_boxes_share_one_state() {
            box.delays = false
            verify(!part("delays_check").checked)
            part("delays_check").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(box.delays)
        }

        function test_tab_order() {
            const seen = []
            for (let i = 0; i < 5; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(box.activeFocusItem ? box.activeFocusItem.objectName : "")
            }
            compare(seen, ["clicks_check", "moves_check", "delays_check", "ok_button", "cancel_button"])
        }

        function test_escape_cancels() {
            const cancel = createTemporaryObject(spy_component, test, { target: box, signalName: "cancel_clicked" })
            part("moves_check").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Escape)
            compare(cancel.count, 1)
        }
    }
}
