import QtQml

// The texts that the windows and the controller share. Each window makes its own instance (through its
// UiSharedState); the controller reads them through the main window.
QtObject {
    readonly property string about_title: qsTranslate("Strings", "About Pelorin")
    readonly property string check_for_updates: qsTranslate("Strings", "Check for updates")
    readonly property string hotkey_setting: qsTranslate("Strings", "Hotkey setting")
    readonly property string hotkeys_setting: qsTranslate("Strings", "Hotkeys setting")
    readonly property string none_text: qsTranslate("Strings", "None")
    readonly property string random_offset_help: qsTranslate("Strings", "When ticked, each gap between clicks is lengthened or shortened by a random amount, up to this many milliseconds.")
    readonly property string pick_hint: qsTranslate("Strings", "Click where the clicks should go · Esc to cancel")
    // The overlay fills "{x}" and "{y}" itself; both placeholders are replaced in one pass so that a
    // translation can put them in either order.
    readonly property string pick_position: qsTranslate("Strings", "X {0} · Y {1}")
        .replace(/\{([01])\}/g, (match, index) => index === "0" ? "{x}" : "{y}")
    readonly property string open_app: qsTranslate("Strings", "Open Pelorin")
    readonly property string quit: qsTranslate("Strings", "Quit")
}
