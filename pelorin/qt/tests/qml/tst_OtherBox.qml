import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The other-settings box: the action after playback, the four check boxes with the enabled rule of the
// start with the system, the consent block with its link, and the box's size.
Item {
    id: scene

    Probe { id: probe }

    Component {
        id: box_component
        OtherBox {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "OtherBox"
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
        function spy(target, signal_name) {
            return createTemporaryObject(spy_component, test, { target: target, signalName: signal_name })
        }
        function x_of(item) { return item.mapToItem(box.contentItem, 0, 0).x }

        function test_a_new_box_holds_the_defaults() {
            compare(box.title, "Other setting")
            compare(box.on_finish, 0)
            verify(box.notify)
            verify(box.usage_data)
            verify(!box.start_with_windows)
            verify(!box.can_change_startup)
            verify(!box.sharing)
            verify(!box.more_info_enabled)
            compare(part("finish_caption").text, "On playback complete")
            const entries = []
            for (let i = 0; i < part("finish_choice").count; ++i)
                entries.push(part("finish_choice").textAt(i))
            compare(entries, ["Do nothing", "Quit", "Lock computer", "Sign out", "Shut down", "Sleep", "Hibernate"])
            compare(part("notify_check").text, "Display balloon tip")
            compare(part("usage_check").text, "Send anonymous usage data")
            compare(part("startup_check").text, Qt.platform.os === "windows" ? "Start with Windows"
                                                                             : "Start with the system")
            compare(part("sharing_check").text, "Bandwidth Sharing")
            verify(part("consent_text").text.startsWith("To keep Pelorin free, our partners access third-party"))
            verify(part("consent_text").text.endsWith("never your files, browsing history, or personal information."))
            compare(part("more_info").text, "More info")
        }

        function test_size_and_layout() {
            verify(box.width >= 340, "the box is " + box.width)
            compare(box.width, box.box_width)
            verify(box.height >= 248)
            compare(box.height, box.box_height)
            compare(box.minimumHeight, box.maximumHeight)
            compare(x_of(part("finish_caption")), 8)
            compare(x_of(part("finish_choice")), 8)
            compare(part("finish_choice").width, box.width - 16)
            compare(part("notify_check").width, box.width - 16)
            compare(x_of(part("consent_text")), 8 + 30)
            compare(part("consent_text").width, box.width - 16 - 30)
            verify(part("consent_text").lineCount > 1, "the consent text wraps")
            compare(x_of(part("more_info")), 8 + 30)
            const text = part("consent_text")
            verify(part("more_info").mapToItem(box.contentItem, 0, 0).y >= text.mapToItem(box.contentItem, 0, 0).y
                   + text.height + 8)
            compare(part("cancel_button").mapToItem(box.contentItem, part("cancel_button").width, 0).x,
                    box.width - 8)
        }

        function test_the_consent_text_is_dimmed() {
            const color = part("consent_text").color
            verify(Math.abs(color.a - 0.6) < 0.01, "alpha " + color.a)
        }

        function test_the_properties_are_the_controls_own_state() {
            box.on_finish = 5
            compare(part("finish_choice").currentIndex, 5)
            compare(part("finish_choice").displayText, "Sleep")
            box.notify = false
            verify(!part("notify_check").checked)
            mouseClick(part("usage_check"))
            verify(!box.usage_data)
            mouseClick(part("sharing_check"))
            verify(box.sharing)
            // Ticking Bandwidth Sharing moves and hides nothing.
            verify(part("consent_text").visible && part("more_info").visible)
        }

        function test_choosing_an_action_in_the_list() {
            const choice = part("finish_choice")
            choice.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(box.on_finish, 2)
            compare(choice.Accessible.name, "On playback complete")
        }

        function test_start_with_the_system_follows_its_enabled_rule_data() {
            return [{ tag: "may not change", enabled: false }, { tag: "may change", enabled: true }]
        }
        function test_start_with_the_system_follows_its_enabled_rule(data) {
            box.start_with_windows = true
            box.can_change_startup = data.enabled
            const check = part("startup_check")
            compare(check.enabled, data.enabled)
            verify(check.checked, "it shows the state the controller set")
            mouseClick(check)
            compare(box.start_with_windows, !data.enabled)
            check.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(box.start_with_windows, true)
            check.Accessible.toggleAction()
            compare(box.start_with_windows, !data.enabled)
        }

        function test_the_link_fires_only_while_enabled() {
            const fired = spy(box, "more_info_clicked")
            mouseClick(part("more_info"))
            part("more_info").Accessible.pressAction()
            compare(fired.count, 0)
            box.more_info_enabled = true
            mouseClick(part("more_info"))
            compare(fired.count, 1)
            part("more_info").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(fired.count, 2)
        }

        function test_escape_works_before_anything_was_clicked() {
            verify(part("key_handler").activeFocus)
            const cancel = spy(box, "cancel_clicked")
            const ok = spy(box, "ok_clicked")
            keyClick(Qt.Key_Escape)
            compare(cancel.count, 1)
            mouseClick(part("ok_button"))
            compare(ok.count, 1)
            verify(box.visible)
        }

        function test_a_long_text_widens_the_box_and_the_consent_text_rewraps() {
            const before = box.width
            const lines = part("consent_text").lineCount
            part("usage_check").text = "Send anonymous usage data about how the program is used, to make it better"
            tryVerify(() => box.width > before)
            compare(part("consent_text").width, box.width - 16 - 30)
            verify(part("consent_text").lineCount <= lines)
        }
    }
}
