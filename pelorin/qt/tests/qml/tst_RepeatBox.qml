import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The repeat box: its rows, the two choices over one property, the fields that stay editable whatever
// is chosen, and the accessible labels of the interval fields.
Item {
    id: scene

    Component {
        id: box_component
        RepeatBox {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "RepeatBox"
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
        function spy(signal_name) {
            return createTemporaryObject(spy_component, test, { target: box, signalName: signal_name })
        }
        function x_of(item) { return item.mapToItem(box.contentItem, 0, 0).x }
        function edit_of(name) { return part(name).line_edit }

        function test_a_new_box_holds_the_defaults() {
            compare(box.title, "Repeat setting")
            verify(box.counted)
            compare(box.count, "1")
            verify(!box.gap_on)
            compare([box.gap_hours, box.gap_minutes, box.gap_seconds], ["0", "0", "0"])
            compare(part("repeat_choice").text, "Repeat")
            compare(part("until_stopped_choice").text, "Repeat until stopped")
            compare(part("times_text").text, "times")
            compare(part("interval_check").text, "Interval:")
            compare([part("hours_field").caption, part("minutes_field").caption, part("seconds_field").caption],
                    ["hours", "mins", "secs"])
            verify(part("repeat_choice").checked)
            verify(!part("until_stopped_choice").checked)
            verify(box.width >= 260)
            compare(box.width, box.box_width)
        }

        function test_rows_are_packed_to_the_left() {
            compare(x_of(part("repeat_choice")), 8)
            compare(x_of(part("until_stopped_choice")), 8)
            compare(part("until_stopped_choice").width, box.width - 16)
            compare(x_of(part("interval_check")), 8)
            compare(part("count_field").width, 128)
            compare(x_of(part("count_field")), 8 + part("repeat_choice").width + 8)
            compare(x_of(part("times_text")), x_of(part("count_field")) + 128 + 8)
            compare(edit_of("hours_field").width, 64)
        }

        function test_the_choices_share_one_property() {
            const until = part("until_stopped_choice")
            mouseClick(until)
            verify(!box.counted)
            verify(until.checked)
            verify(!part("repeat_choice").checked)
            // The checked choice fires nothing again.
            const chosen = createTemporaryObject(spy_component, test, { target: until, signalName: "chosen" })
            mouseClick(until)
            compare(chosen.count, 0)
            verify(!box.counted)
            part("repeat_choice").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(box.counted)
        }

        function test_opened_until_stopped_the_count_is_still_shown_and_editable() {
            box.counted = false
            box.count = "12"
            verify(part("until_stopped_choice").checked)
            compare(edit_of("count_field").text, "12")
            verify(edit_of("count_field").enabled)
            edit_of("count_field").forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(box.count, "13")
            keyClick(Qt.Key_3)
            compare(box.count, "133")
        }

        function test_the_interval_fields_stay_editable_while_unticked() {
            box.gap_minutes = "5"
            verify(!box.gap_on)
            const minutes = edit_of("minutes_field")
            verify(minutes.enabled)
            minutes.forceActiveFocus()
            minutes.selectAll()
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_2)
            compare(box.gap_minutes, "42")
            verify(!box.gap_on)
            mouseClick(part("interval_check"))
            verify(box.gap_on)
            box.gap_on = false
            verify(!part("interval_check").checked)
        }

        function test_accessible_labels() {
            compare(edit_of("count_field").Accessible.name, "Repeat count")
            compare(edit_of("hours_field").Accessible.name, "Interval: hours")
            compare(edit_of("minutes_field").Accessible.name, "Interval: mins")
            compare(edit_of("seconds_field").Accessible.name, "Interval: secs")
            // The labels follow the texts they are made of.
            part("minutes_field").caption = "Minuten"
            compare(edit_of("minutes_field").Accessible.name, "Interval: Minuten")
        }

        function test_a_long_choice_widens_the_box() {
            const before = box.width
            part("repeat_choice").text = "Repeat this recording over and over for a number of"
            tryVerify(() => box.width > before)
            compare(part("count_field").width, 128)
            compare(box.width, box.box_width)
        }

        function test_ok_and_escape() {
            const ok = spy("ok_clicked")
            const cancel = spy("cancel_clicked")
            mouseClick(part("ok_button"))
            compare(ok.count, 1)
            edit_of("count_field").forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(cancel.count, 1)
            compare(ok.count, 1)
            verify(box.visible)
        }
    }
}
