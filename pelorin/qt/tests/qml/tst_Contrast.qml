import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

// The edges of the program's fields (the hotkeys box's shortcut field among them), check boxes, combo
// boxes and choices against the window and against their own fill, and the texts beside them, measured
// on the drawn pixels in both schemes: at least 3:1 for an edge, so an empty field or an unticked box
// stays visible, and 4.5:1 for text.
Item {
    Component {
        id: window_component
        UiWindow {
            width: 460
            height: 200
            Column {
                x: 12
                y: 12
                spacing: 12
                Row {
                    spacing: 16
                    NumberField { objectName: "number_field"; text: ""; field_width: 88; caption: "milliseconds" }
                    CountField { objectName: "count_field"; text: "" }
                }
                Row {
                    spacing: 16
                    ThemedCheckBox { objectName: "check"; text: "Mouse click"; checked: false }
                    RadioItem { objectName: "radio"; text: "Repeat"; checked: false }
                }
                ThemedComboBox { objectName: "combo"; model: ["Left", "Right"]; width: 160 }
            }
        }
    }

    // The hotkeys box, whose shortcut field sits beside a button of the same height.
    Component {
        id: hotkeys_component
        HotkeysBox {
            rows: ListModel { ListElement { label: "Start / Stop"; shortcut_text: "F6" } }
        }
    }

    TestCase {
        name: "Contrast"
        when: windowShown

        function cleanup() {
            Theme.override_scheme("light")
        }

        function channel(c) {
            return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
        }
        function luminance(c) {
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        }
        function ratio(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        function describe(c) {
            return "rgb(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255) + ")"
        }

        // The drawn left edge of `rect` (window pixels) half-way down: of the pixels around its left
        // side, the one that stands out most from the window outside it.
        function left_edge(image, rect) {
            const y = Math.round(rect.y + rect.height / 2)
            const outside = image.pixel(Math.floor(rect.x) - 4, y)
            let edge = outside
            for (let x = Math.floor(rect.x) - 1; x <= Math.floor(rect.x) + 2; ++x) {
                const p = image.pixel(x, y)
                if (ratio(p, outside) > ratio(edge, outside))
                    edge = p
            }
            return { outside: outside, edge: edge, inside: image.pixel(Math.floor(rect.x) + 3, y) }
        }

        // The strongest contrast of any pixel of `rect` against the window: a text's stems.
        function text_contrast(image, rect, background) {
            let most = 1
            for (let y = Math.ceil(rect.y); y < rect.y + rect.height; ++y)
                for (let x = Math.ceil(rect.x); x < rect.x + rect.width; ++x)
                    most = Math.max(most, ratio(image.pixel(x, y), background))
            return most
        }

        function rect_of(win, item, x, y, w, h) {
            const at = item.mapToItem(win.contentItem, x, y)
            return Qt.rect(at.x, at.y, w, h)
        }

        function test_edges_and_texts_data() {
            const rows = []
            for (const scheme of ["light", "dark"]) {
                rows.push({ tag: scheme + ", text field", scheme: scheme, part: "number_field", what: "field" })
                rows.push({ tag: scheme + ", count field", scheme: scheme, part: "count_field", what: "field" })
                rows.push({ tag: scheme + ", check box", scheme: scheme, part: "check", what: "check" })
                rows.push({ tag: scheme + ", choice", scheme: scheme, part: "radio", what: "radio" })
                rows.push({ tag: scheme + ", combo box", scheme: scheme, part: "combo", what: "combo" })
                rows.push({ tag: scheme + ", shortcut field", scheme: scheme, part: "shortcut_field", what: "shortcut",
                            in_hotkeys_box: true })
            }
            return rows
        }
        function test_edges_and_texts(data) {
            Theme.override_scheme(data.scheme)
            const win = createTemporaryObject(data.in_hotkeys_box ? hotkeys_component : window_component, null)
            verify(win)
            win.show()
            waitForRendering(win.contentItem)
            const image = grabImage(win.contentItem)
            const control = findChild(win.contentItem, data.part)
            verify(control, data.part)
            let box, label = null
            switch (data.what) {
            case "field":
                box = control.line_edit.background
                box = rect_of(win, box, 0, 0, box.width, box.height)
                break
            case "check":
                box = rect_of(win, control.indicator, 0, 0, control.indicator.width, control.indicator.height)
                label = rect_of(win, control.contentItem, control.contentItem.leftPadding, 0,
                                control.contentItem.width - control.contentItem.leftPadding,
                                control.contentItem.height)
                break
            case "radio":
                // The ring of the choice lies at (6, 6), 20 across.
                box = rect_of(win, control, 6, 6, 20, 20)
                label = rect_of(win, control, 34, 6, control.width - 40, control.height - 12)
                break
            case "shortcut":
                box = rect_of(win, control, 0, 0, control.width, control.height)
                break
            case "combo":
                box = rect_of(win, control, 0, 0, control.width, control.height)
                label = rect_of(win, control.contentItem, 0, 0, control.contentItem.width, control.contentItem.height)
                break
            }
            const seen = left_edge(image, box)
            const against_window = ratio(seen.edge, seen.outside)
            const against_fill = ratio(seen.edge, seen.inside)
            verify(against_window >= 3, data.tag + ": edge " + describe(seen.edge) + " on the window "
                   + describe(seen.outside) + " is " + against_window.toFixed(2) + ":1")
            // A ring without a fill of its own shows the window inside as well.
            verify(against_fill >= 3, data.tag + ": edge " + describe(seen.edge) + " on its fill "
                   + describe(seen.inside) + " is " + against_fill.toFixed(2) + ":1")
            if (label) {
                // The combo box's text lies on its own fill, the others' on the window.
                const text = text_contrast(image, label, data.what === "combo" ? seen.inside : seen.outside)
                verify(text >= 4.5, data.tag + ": text at " + text.toFixed(2) + ":1")
            }
        }
    }
}
