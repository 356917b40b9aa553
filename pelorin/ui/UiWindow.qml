import QtQuick
import QtQuick.Window
import Pelorin 1.0

// The root of every window: its own shared state, the window background of the scheme, the palette
// that the standard controls draw with, and the repaint layer beneath everything else.
Window {
    id: window

    // Raised by the controller whenever it restores, raises or shows the window again.
    property int refresh_count: 0
    readonly property UiSharedState shared: UiSharedState {}
    readonly property Strings strings: shared.strings
    readonly property WhatsNew whats_new: shared.whats_new

    function count_text(n, one, many) {
        return shared.count_text(n, one, many)
    }

    color: Theme.window_background
    palette.window: Theme.window_background
    // The texts are set per state: an entry set for all states at once would also be written over the
    // disabled state's, depending on which binding ran last, and a disabled control would look live.
    palette.active.windowText: Theme.foreground
    palette.active.text: Theme.foreground
    palette.active.buttonText: Theme.foreground
    palette.inactive.windowText: Theme.foreground
    palette.inactive.text: Theme.foreground
    palette.inactive.buttonText: Theme.foreground
    palette.disabled.buttonText: Theme.with_alpha(Theme.foreground, 0.37)
    palette.disabled.windowText: Theme.with_alpha(Theme.foreground, 0.37)
    palette.disabled.text: Theme.with_alpha(Theme.foreground, 0.37)
    palette.base: Theme.field_background
    palette.button: Theme.control_background
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.accent_foreground

    RepaintLayer {
        count: window.refresh_count
        width: window.width
        height: window.height
    }
}
