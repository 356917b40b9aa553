import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene

    Component {
        id: box_component
        SpeedBox {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "SpeedBox"
        when: windowShown

        property var box: null
        readonly property var marks: ["¼×", "½×", "¾×", "1×", "2×", "3×", "4×"]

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
        function slider() { return part("speed_slider") }
        function label() { return part("speed_label").text }

        function test_a_new_box_stands_at_normal_speed() {
            compare(box.title, "Speed setting")
            compare(box.speed, 3)
            compare(slider().value, 3)
            compare(label(), "Speed: 1×")
            compare(box.width, 260)
            verify(slider().width >= 240)
            compare(box.height, box.box_height)
        }

        function test_the_controller_sets_each_speed() {
            for (let i = 6; i >= 0; --i) {
                box.speed = i
                compare(slider().value, i)
                compare(label(), "Speed: " + marks[i])
            }
        }

        // Outside the seven positions the text names no mark, and the slider's own limit does not
        // write the speed back.
        function test_a_speed_outside_the_marks_data() {
            return [{ tag: "above", speed: 9, slider: 6 }, { tag: "below", speed: -1, slider: 0 }]
        }
        function test_a_speed_outside_the_marks(data) {
            box.speed = data.speed
            compare(label(), "Speed: ")
            compare(box.speed, data.speed)
            compare(slider().value, data.slider)
        }

        // A value the user leaves between two positions snaps to the nearer one, halves upwards.
        function test_the_handle_snaps_data() {
            return [
                { tag: "2.4", value: 2.4, speed: 2 },
                { tag: "2.5", value: 2.5, speed: 3 },
                { tag: "0.49", value: 0.49, speed: 0 },
                { tag: "5.5", value: 5.5, speed: 6 },
            ]
        }
        function test_the_handle_snaps(data) {
            box.speed = 0
            slider().value = data.value
            compare(slider().value, data.speed)
            compare(box.speed, data.speed)
            compare(label(), "Speed: " + marks[data.speed])
        }

        function test_a_click_on_the_track_moves_to_the_nearest_position() {
            box.speed = 0
            const s = slider()
            mouseClick(s, s.leftPadding + s.availableWidth / 2, s.height / 2)
            compare(box.speed, 3)
            compare(s.value, 3)
        }

        function test_arrow_keys_move_one_position_and_stop_at_the_ends() {
            box.speed = 5
            slider().forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Right)
            compare(box.speed, 6)
            keyClick(Qt.Key_Right)
            compare(box.speed, 6)
            compare(label(), "Speed: 4×")
            box.speed = 1
            keyClick(Qt.Key_Left)
            compare(box.speed, 0)
            keyClick(Qt.Key_Left)
            compare(box.speed, 0)
            compare(label(), "Speed: ¼×")
        }

        function test_answers_keep_the_slider_where_the_user_left_it_data() {
            return [
                { tag: "ok", button: "ok_button", signal: "ok_clicked" },
                { tag: "cancel", button: "cancel_button", signal: "cancel_clicked" },
            ]
        }
        function test_answers_keep_the_slider_where_the_user_left_it(data) {
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: data.signal })
            slider().value = 5
            mouseClick(part(data.button))
            compare(spy.count, 1)
            compare(box.speed, 5)
            compare(slider().value, 5)
        }

        function test_escape_cancels_with_the_slider_focused() {
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: "cancel_clicked" })
            slider().forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Escape)
            compare(spy.count, 1)
        }
    }
}
