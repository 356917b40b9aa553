import QtQml
import Pelorin 1.0

// What one window and every part placed in it share: its own Strings and WhatsNew, and the theme.
// Every window makes its own; nothing of it is shared between windows.
QtObject {
    readonly property Strings strings: Strings {}
    readonly property WhatsNew whats_new: WhatsNew {}
    readonly property QtObject palette: Theme

    // A count in a sentence: the caller translates both forms with its own context, for example
    // qsTranslate("CountdownBox", "{n} second") and qsTranslate("CountdownBox", "{n} seconds"); Qt's
    // own plural call shows "second(s)" while no catalogue is loaded. "{n}" is filled in one pass.
    function count_text(n, one, many) {
        return (n === 1 ? one : many).replace(/\{n\}/g, () => String(n))
    }
}
