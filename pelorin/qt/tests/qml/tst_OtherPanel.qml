import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene
    width: 400
    height: 200

    Probe { id: probe }

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Theme.window_background
    }

    Item {
        id: holder
        anchors.fill: parent
        property int passed_keys: 0
        Keys.onPressed: (event) => { passed_keys++; event.accepted = true }
    }

    Component {
        id: panel_component
        OtherPanel { x: 40; y: 40; text: "More info" }
    }

    FontMetrics { id: metrics }

    SignalSpy { id: spy; signalName: "clicked" }

    TestCase {
        name: "OtherPanel"
        when: windowShown

        property var panel

        function init() {
            Theme.override_scheme("light")
            holder.passed_keys = 0
            panel = createTemporaryObject(panel_component, holder)
            spy.clear()
            spy.target = panel
        }

        function cleanup() {
            Theme.override_scheme("light")
        }

        function test_activation_data() {
            const rows = []
            for (const how of ["click", "space", "shift space", "return", "accessibility"]) {
                rows.push({ tag: how + ", enabled", how: how, enabled: true, fired: 1 })
                rows.push({ tag: how + ", disabled", how: how, enabled: false, fired: 0 })
            }
            return rows
        }

        function test_activation(data) {
            panel.enabled = data.enabled
            switch (data.how) {
            case "click": mouseClick(panel); break
            case "space": panel.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Space); break
            case "shift space": panel.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Space, Qt.ShiftModifier); break
            case "return": panel.forceActiveFocus(Qt.TabFocusReason); keyClick(Qt.Key_Return); break
            case "accessibility": panel.Accessible.pressAction(); break
            }
            compare(spy.count, data.fired)
            if (!data.enabled)
                verify(!panel.activeFocus)
        }

        // Held keys (auto-repeated presses) are covered by the C++ key test: Qt Quick Test cannot mark
        // a press as a repeat.
        function test_each_press_fires() {
            panel.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(spy.count, 3)
            compare(holder.passed_keys, 0)
        }

        function test_other_keys_pass_on() {
            panel.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Down)
            compare(holder.passed_keys, 2)
            compare(spy.count, 0)
        }

        function test_layout_and_underline() {
            compare(panel.implicitWidth, metrics.advanceWidth("More info"))
            panel.width = panel.implicitWidth
            panel.height = panel.implicitHeight
            compare(panel.Accessible.name, "More info")
            compare(panel.Accessible.role, Accessible.Button)
            const image = grabImage(scene)
            const row = Math.round(panel.y + metrics.ascent + 1)
            const accent = Qt.color("#005fb8")
            for (const x of [1, panel.width / 2, panel.width - 2]) {
                const pixel = image.pixel(panel.x + x, row)
                verify(probe.near(pixel, accent, 4), "underline at " + x + ": " + probe.describe(pixel))
            }
            const below = image.pixel(panel.x + panel.width / 2, row + 2)
            verify(probe.near(below, backdrop.color, 2), probe.describe(below))
        }

        function test_link_colour_data() {
            return [
                { tag: "light", scheme: "light", enabled: true, color: "#ff005fb8" },
                { tag: "light, disabled", scheme: "light", enabled: false, color: "#5e000000" },
                { tag: "dark", scheme: "dark", enabled: true, color: "#ff60cdff" },
                { tag: "dark, disabled", scheme: "dark", enabled: false, color: "#5effffff" },
            ]
        }

        function test_link_colour(data) {
            Theme.override_scheme(data.scheme)
            panel.enabled = data.enabled
            panel.width = panel.implicitWidth
            panel.height = panel.implicitHeight
            verify(probe.near(panel.link_color, Qt.color(data.color), 0.6), probe.describe(panel.link_color))
            const pixel = grabImage(scene).pixel(panel.x + panel.width / 2, Math.round(panel.y + metrics.ascent + 1))
            const expected = probe.over(Qt.color(data.color), backdrop.color)
            verify(probe.near(pixel, expected, 4), probe.describe(pixel) + " vs " + probe.describe(expected))
        }

        function test_focus_frame_only_by_tab() {
            panel.width = panel.implicitWidth
            panel.height = panel.implicitHeight
            mouseClick(panel)
            verify(!panel.activeFocus)
            let pixel = grabImage(scene).pixel(panel.x - 4, panel.y + panel.height / 2)
            verify(probe.near(pixel, backdrop.color, 2), probe.describe(pixel))
            panel.forceActiveFocus(Qt.TabFocusReason)
            const image = grabImage(scene)
            pixel = image.pixel(panel.x - 4, panel.y + panel.height / 2)
            verify(probe.near(pixel, probe.over(Theme.foreground, backdrop.color), 6), probe.describe(pixel))
            pixel = image.pixel(panel.x + panel.width + 3, panel.y + panel.height / 2)
            verify(probe.near(pixel, probe.over(Theme.foreground, backdrop.color), 6), probe.describe(pixel))
            panel.enabled = false
            verify(!panel.activeFocus)
        }
    }
}
