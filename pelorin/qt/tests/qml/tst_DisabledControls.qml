import QtQuick
import QtQuick.Controls
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The standard controls of a window, enabled and disabled side by side, in both schemes: the disabled
// one's text must stand out less against the window than the enabled one's, drawn in the same window.
Item {
    Component {
        id: window_component
        UiWindow {
            width: 420
            height: 160
            Column {
                x: 10
                y: 10
                spacing: 10
                Row {
                    spacing: 20
                    Button { objectName: "button_on"; text: "Record"; width: 120 }
                    Button { objectName: "button_off"; text: "Record"; width: 120; enabled: false }
                }
                Row {
                    spacing: 20
                    TextField { objectName: "field_on"; text: "0000"; width: 120 }
                    TextField { objectName: "field_off"; text: "0000"; width: 120; enabled: false }
                }
                Row {
                    spacing: 20
                    CheckBox { objectName: "check_on"; text: "Mouse"; checked: true }
                    CheckBox { objectName: "check_off"; text: "Mouse"; checked: true; enabled: false }
                }
            }
        }
    }

    TestCase {
        name: "DisabledControls"
        when: windowShown

        function cleanup() {
            Theme.override_scheme("light")
        }

        function luminance(c) {
            return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
        }

        // The largest difference in luminance between a pixel of the control and the window's
        // background: how strongly its text, marks and edges stand out.
        function contrast(image, item, background) {
            // A label's left padding holds the check box's indicator, which is no text.
            const inset = item.leftPadding !== undefined ? item.leftPadding : 0
            const at = item.mapToItem(null, inset, 0)
            let most = 0
            for (let y = Math.ceil(at.y) + 1; y < at.y + item.height - 1; ++y) {
                for (let x = Math.ceil(at.x) + 1; x < at.x + item.width - inset - 1; ++x) {
                    const d = Math.abs(luminance(image.pixel(x, y)) - background)
                    if (d > most)
                        most = d
                }
            }
            return most
        }

        function test_disabled_controls_look_disabled_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }
        function test_disabled_controls_look_disabled(data) {
            Theme.override_scheme(data.scheme)
            const win = createTemporaryObject(window_component, null)
            verify(win)
            win.show()
            waitForRendering(win.contentItem)
            const image = grabImage(win.contentItem)
            const background = luminance(Theme.window_background)
            // The caption of the button and the check box (their frames look the same in both states),
            // the whole text field.
            const part = (name) => {
                const control = findChild(win.contentItem, name)
                return control.contentItem ? control.contentItem : control
            }
            for (const kind of ["button", "field", "check"]) {
                const on = contrast(image, part(kind + "_on"), background)
                const off = contrast(image, part(kind + "_off"), background)
                verify(on > 0.45, kind + " enabled stands out by " + on)
                verify(off < on * 0.75, kind + " disabled stands out by " + off + ", enabled by " + on)
            }
        }
    }
}
