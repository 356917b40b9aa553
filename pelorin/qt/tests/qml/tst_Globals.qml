import QtQuick
import QtTest
import Pelorin 1.0
import "qrc:/ui"

Item {
    id: scene
    width: 200
    height: 100

    Component { id: window_component; UiWindow { width: 120; height: 80 } }
    Component { id: layer_component; RepaintLayer { width: 50; height: 50 } }

    TestCase {
        name: "Globals"
        when: windowShown

        function cleanup() {
            Theme.override_scheme("light")
        }

        // With no catalogue loaded every shared text is its English literal.
        function test_shared_texts_data() {
            return [
                { tag: "about_title", text: "About Pelorin" },
                { tag: "check_for_updates", text: "Check for updates" },
                { tag: "hotkey_setting", text: "Hotkey setting" },
                { tag: "hotkeys_setting", text: "Hotkeys setting" },
                { tag: "none_text", text: "None" },
                { tag: "random_offset_help", text: "When ticked, each gap between clicks is lengthened or shortened by a random amount, up to this many milliseconds." },
                { tag: "pick_hint", text: "Click where the clicks should go · Esc to cancel" },
                { tag: "pick_position", text: "X {x} · Y {y}" },
                { tag: "open_app", text: "Open Pelorin" },
                { tag: "quit", text: "Quit" },
            ]
        }

        function test_shared_texts(data) {
            const window = createTemporaryObject(window_component, scene)
            compare(window.strings[data.tag], data.text)
        }

        function test_release_notes() {
            const window = createTemporaryObject(window_component, scene)
            compare(window.whats_new.notes, "• Various bug fixes and improvements.")
            compare(window.whats_new.version, "6.7.5")
        }

        function test_each_window_has_its_own_globals() {
            const first = createTemporaryObject(window_component, scene)
            const second = createTemporaryObject(window_component, scene)
            verify(first.shared !== second.shared)
            verify(first.strings !== second.strings)
            verify(first.whats_new !== second.whats_new)
            compare(first.strings.quit, second.strings.quit)
            compare(first.strings.pick_position, second.strings.pick_position)
            verify(first.shared.palette === Theme)
        }

        function test_count_text_data() {
            return [
                { tag: "one", n: 1, text: "1 second" },
                { tag: "none", n: 0, text: "0 seconds" },
                { tag: "several", n: 10, text: "10 seconds" },
                { tag: "every placeholder", n: 2, many: "{n} sec {n}", text: "2 sec 2" },
            ]
        }

        function test_count_text(data) {
            const window = createTemporaryObject(window_component, scene)
            compare(window.count_text(data.n, "{n} second", data.many || "{n} seconds"), data.text)
        }

        // Transparent black while the count is even, transparent white while it is odd.
        function test_repaint_layer_parity_data() {
            return [
                { tag: "0", count: 0, odd: false },
                { tag: "1", count: 1, odd: true },
                { tag: "2", count: 2, odd: false },
                { tag: "-1", count: -1, odd: true },
                { tag: "-4", count: -4, odd: false },
                { tag: "largest", count: 2147483647, odd: true },
                { tag: "smallest", count: -2147483648, odd: false },
            ]
        }

        function test_repaint_layer_parity(data) {
            const layer = createTemporaryObject(layer_component, scene)
            layer.count = data.count
            compare(layer.odd, data.odd)
            compare(layer.color, Qt.color(data.odd ? "#00ffffff" : "#00000000"))
            compare(layer.color.a, 0)
            compare(layer.Accessible.ignored, true)
        }

        function test_window_feeds_refresh_count_to_its_layer() {
            const window = createTemporaryObject(window_component, scene)
            const layer = window.contentItem.children[0]
            compare(layer.width, 120)
            compare(layer.height, 80)
            compare(layer.color, Qt.color("#00000000"))
            window.refresh_count = 1
            compare(layer.color, Qt.color("#00ffffff"))
            window.refresh_count = 2
            compare(layer.color, Qt.color("#00000000"))
        }

        function test_window_background_follows_the_scheme_data() {
            return [
                { tag: "light", scheme: "light", color: "#fafafa", dark: false },
                { tag: "dark", scheme: "dark", color: "#1c1c1c", dark: true },
            ]
        }

        function test_window_background_follows_the_scheme(data) {
            const window = createTemporaryObject(window_component, scene)
            Theme.override_scheme(data.scheme)
            compare(Theme.dark, data.dark)
            compare(window.color, Qt.color(data.color))
        }
    }
}
