import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene

    Probe { id: probe }

    Component {
        id: box_component
        AboutBox {}
    }
    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "AboutBox"
        when: windowShown

        property var box: null

        function init() {
            Theme.override_scheme("light")
            box = createTemporaryObject(box_component, null, { app_name: "Pelorin", version_text: "6.7.5",
                                                               publisher: "Vantorel" })
            verify(box)
            box.show()
            waitForRendering(box.contentItem)
        }

        function part(name) {
            const found = findChild(box.contentItem, name)
            verify(found, "no element " + name)
            return found
        }
        function restart_button() { return findChild(box.contentItem, "restart_button") }

        function test_identity_texts() {
            compare(box.title, "About Pelorin")
            compare(part("heading").text, "Pelorin")
            compare(part("details").text, "Version 6.7.5\nPublished by Vantorel")
            compare(part("notes").text, box.whats_new.notes)
        }

        function test_update_states_data() {
            return [
                { tag: "nothing yet", state: UpdateStateShown.None, text: "", check: true, restart: false },
                { tag: "not installed", state: UpdateStateShown.NotInstalled, text: "This copy was not installed with the setup file, so it does not update itself.", check: false, restart: false },
                { tag: "checking", state: UpdateStateShown.Checking, text: "Checking for updates…", check: false, restart: false },
                { tag: "up to date", state: UpdateStateShown.UpToDate, text: "Pelorin is up to date.", check: true, restart: false },
                { tag: "downloading", state: UpdateStateShown.Downloading, text: "Downloading version 7.0.1…", check: false, restart: false },
                { tag: "ready", state: UpdateStateShown.Ready, text: "Version 7.0.1 is ready and will be installed next time you open Pelorin.", check: true, restart: true },
                { tag: "failed", state: UpdateStateShown.Failed, text: "Could not check for updates. Pelorin will try again later.", check: true, restart: false },
                { tag: "7 unknown", state: 7, text: "", check: false, restart: false },
                { tag: "-1 unknown", state: -1, text: "", check: false, restart: false },
            ]
        }
        function test_update_states(data) {
            const height = box.height
            verify(data.state !== undefined, "a name the about box does not know")
            box.update_version = "7.0.1"
            box.update_state = data.state
            compare(part("update_label").text, data.text)
            compare(part("check_button").enabled, data.check)
            compare(restart_button() !== null, data.restart)
            // The update area keeps the box at one height whatever the state.
            compare(box.height, height)
            compare(box.width, 340)
            compare(box.minimumHeight, box.height)
            compare(box.maximumHeight, box.height)
        }

        function test_restart_follows_busy_and_check_stays_left() {
            box.update_state = UpdateStateShown.Ready
            box.busy = true
            verify(restart_button())
            verify(!restart_button().enabled)
            verify(part("check_button").enabled)
            box.busy = false
            verify(restart_button().enabled)
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: "restart_now_clicked" })
            mouseClick(restart_button())
            compare(spy.count, 1)
            box.update_state = UpdateStateShown.UpToDate
            tryVerify(() => restart_button() === null)
            compare(part("check_button").mapToItem(box.contentItem, 0, 0).x, 8)
        }

        function test_buttons_fire_data() {
            return [
                { tag: "check now", element: "check_button", signal: "check_now_clicked", state: UpdateStateShown.UpToDate },
                { tag: "close", element: "close_button", signal: "close_clicked", state: UpdateStateShown.None },
            ]
        }
        function test_buttons_fire(data) {
            box.update_state = data.state
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: data.signal })
            mouseClick(part(data.element))
            compare(spy.count, 1)
        }

        function test_disabled_check_now_fires_nothing() {
            box.update_state = UpdateStateShown.Checking
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: "check_now_clicked" })
            mouseClick(part("check_button"))
            compare(spy.count, 0)
        }

        function test_escape_closes_and_other_keys_pass() {
            const spy = createTemporaryObject(spy_component, test, { target: box, signalName: "close_clicked" })
            part("key_scope").forceActiveFocus()
            keyClick(Qt.Key_A)
            compare(spy.count, 0)
            keyClick(Qt.Key_Escape)
            compare(spy.count, 1)
            keyClick(Qt.Key_Escape)
            compare(spy.count, 2)
        }

        function test_close_button_sits_at_the_right_end() {
            const close = part("close_button")
            verify(close.width >= 80)
            const right = close.mapToItem(box.contentItem, close.width, 0).x
            compare(Math.round(right), 340 - 8)
        }

        function test_long_notes_make_the_box_taller_not_wider() {
            const height = box.height
            part("notes").text = "word ".repeat(200)
            tryVerify(() => box.height > height)
            compare(box.width, 340)
        }

        // A touch area without an action lies on top of the whole credit, so its link never reacts.
        function test_credit_link_is_covered() {
            const row = part("credit_row")
            for (const [fx, fy] of [[0.1, 0.2], [0.5, 0.5], [0.9, 0.9]])
                compare(row.childAt(row.width * fx, row.height * fy).objectName, "credit_blocker")
        }

        function test_both_schemes_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }
        function test_both_schemes(data) {
            Theme.override_scheme(data.scheme)
            waitForRendering(box.contentItem)
            const pixel = grabImage(box.contentItem).pixel(2, box.height - 2)
            verify(probe.near(pixel, Theme.window_background),
                   probe.describe(pixel) + " is not " + probe.describe(Theme.window_background))
            compare(part("heading").color, Theme.foreground)
        }
    }
}
