import QtQuick
import QtQuick.Layouts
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

    Component {
        id: transport_component
        TransportButton { x: 20; y: 20; width: 44; height: 44; label: "Play"; glyph_color: "#107c10" }
    }

    SignalSpy { id: spy; signalName: "clicked" }

    TestCase {
        name: "TransportButton"
        when: windowShown

        property var transport

        function init() {
            Theme.override_scheme("light")
            transport = createTemporaryObject(transport_component, scene)
            spy.clear()
            spy.target = transport
        }

        function cleanup() {
            Theme.override_scheme("light")
        }

        function test_activation_data() {
            const rows = []
            for (const how of ["click", "click on the glyph", "space", "return", "accessibility"]) {
                rows.push({ tag: how + ", enabled", how: how, enabled: true, fired: 1 })
                rows.push({ tag: how + ", disabled", how: how, enabled: false, fired: 0 })
            }
            return rows
        }

        function test_activation(data) {
            transport.enabled = data.enabled
            switch (data.how) {
            case "click": mouseClick(transport, 3, 3); break
            case "click on the glyph": mouseClick(transport, 22, 22); break
            case "space":
                transport.button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
                break
            case "return":
                transport.button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Return)
                break
            case "accessibility": transport.button.Accessible.pressAction(); break
            }
            compare(spy.count, data.fired)
        }

        function test_accessible_node_is_the_inner_button() {
            compare(transport.button.Accessible.name, "Play")
            compare(transport.button.Accessible.role, Accessible.Button)
            compare(transport.button.text, "")
            transport.label = "Stop"
            compare(transport.button.Accessible.name, "Stop")
        }

        function test_glyph_boxes_data() {
            return [
                { tag: "play, 44", glyph: TransportButton.Play, width: 44, name: "play_glyph", x: 14, size: 16 },
                { tag: "record, 44", glyph: TransportButton.Record, width: 44, name: "record_glyph", x: 14, size: 16 },
                { tag: "stop, 44", glyph: TransportButton.Stop, width: 44, name: "stop_glyph", x: 15, size: 14 },
                { tag: "play, 45 wide", glyph: TransportButton.Play, width: 45, name: "play_glyph", x: 14.5, size: 16 },
            ]
        }

        function test_glyph_boxes(data) {
            transport.width = data.width
            transport.glyph = data.glyph
            let shown = 0
            for (const name of ["play_glyph", "record_glyph", "stop_glyph"]) {
                const glyph = findChild(transport, name)
                if (glyph.visible)
                    shown++
                if (name === data.name) {
                    verify(glyph.visible)
                    compare(glyph.x, data.x)
                    compare(glyph.y, (44 - data.size) / 2)
                    compare(glyph.width, data.size)
                }
            }
            compare(shown, 1)
        }

        // Pixels inside and just outside each glyph of a 44 x 44 button.
        function test_glyph_shapes_data() {
            return [
                { tag: "play", glyph: TransportButton.Play, inside: [[16, 22], [27, 22], [15, 15]], outside: [[28, 15], [28, 29], [12, 22]] },
                { tag: "record", glyph: TransportButton.Record, inside: [[22, 22], [15, 22], [22, 28]], outside: [[15, 15], [29, 29], [13, 22]] },
                { tag: "stop", glyph: TransportButton.Stop, inside: [[15, 15], [28, 28], [22, 22]], outside: [[14, 22], [29, 22], [22, 13]] },
            ]
        }

        function test_glyph_shapes(data) {
            transport.glyph = data.glyph
            const image = grabImage(scene)
            const green = Qt.color("#107c10")
            for (const p of data.inside) {
                const pixel = image.pixel(transport.x + p[0], transport.y + p[1])
                verify(probe.near(pixel, green, 8), data.tag + " inside at " + p + ": " + probe.describe(pixel))
            }
            for (const p of data.outside) {
                const pixel = image.pixel(transport.x + p[0], transport.y + p[1])
                verify(!probe.near(pixel, green, 80), data.tag + " outside at " + p + ": " + probe.describe(pixel))
            }
        }

        function test_glyph_fill_data() {
            return [
                { tag: "light, enabled", scheme: "light", enabled: true, fill: "#ff107c10" },
                { tag: "light, disabled", scheme: "light", enabled: false, fill: "#5e000000" },
                { tag: "dark, enabled", scheme: "dark", enabled: true, fill: "#ff107c10" },
                { tag: "dark, disabled", scheme: "dark", enabled: false, fill: "#5effffff" },
            ]
        }

        function test_glyph_fill(data) {
            Theme.override_scheme(data.scheme)
            transport.glyph = TransportButton.Stop
            transport.enabled = data.enabled
            verify(probe.near(transport.glyph_fill, Qt.color(data.fill), 0.6), probe.describe(transport.glyph_fill))
            wait(250)   // the button's fill changes over 150 ms
            const image = grabImage(scene)
            // Beside the glyph lies the button's own fill; the glyph is drawn over that.
            const beneath = image.pixel(transport.x + 8, transport.y + 22)
            const pixel = image.pixel(transport.x + 22, transport.y + 22)
            const expected = probe.over(Qt.color(data.fill), beneath)
            verify(probe.near(pixel, expected, 4), probe.describe(pixel) + " vs " + probe.describe(expected))
        }

        function test_unset_colour_draws_nothing_while_enabled() {
            transport.glyph_color = "#00000000"
            const image = grabImage(scene)
            const beneath = image.pixel(transport.x + 8, transport.y + 22)
            const pixel = image.pixel(transport.x + 22, transport.y + 22)
            verify(probe.near(pixel, beneath, 2), probe.describe(pixel) + " vs " + probe.describe(beneath))
        }

        function test_sizes() {
            const loose = createTemporaryObject(Qt.createComponent("qrc:/ui/TransportButton.qml"), scene)
            compare(loose.implicitWidth, 32)
            compare(loose.implicitHeight, 32)
            compare(loose.Layout.minimumWidth, 32)
            compare(loose.Layout.minimumHeight, 32)
            transport.width = 10
            transport.height = 10
            compare(transport.button.width, 32)
            compare(transport.button.height, 32)
        }
    }
}
