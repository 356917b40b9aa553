#pragma once
// The hotkeys box, the controller's side: rows that wait for a key, the key typed turned into a
// shortcut, and "Ok" putting the new shortcuts into service with a careful way back when the system
// refuses one. The App methods live in hotkeys_box.cpp. UI thread only.

#include <optional>
#include <string_view>

#include "quelk_core/shortcut.hpp"

namespace pelorin {

// The key of a captured key text: exactly one character, "A"-"Z" or "a"-"z" (a letter, upper case),
// "0"-"9" (a digit), or the toolkit's private code points U+F704 to U+F71B for F1 to F24 (UTF-8).
// None for anything else.
std::optional<quelk::ShortcutKey> captured_key(std::string_view text);

// The shortcut a capture takes: a letter or digit needs Ctrl or Alt (Shift alone is not enough), a
// function key needs nothing. None when the key cannot be a hotkey.
std::optional<quelk::Shortcut> captured_shortcut(bool ctrl, bool alt, bool shift, std::string_view text);

}  // namespace pelorin
