import QtQml
import Pelorin 1.0

// What one window and every part placed in it share: its own Strings and WhatsNew, and the theme.
// Every window makes its own; nothing of it is shared between windows.
QtObject {
    readonly property Strings strings: Strings {}
    readonly property WhatsNew whats_new: WhatsNew {}
    readonly property QtObject palette: Theme
}
