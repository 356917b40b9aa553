#pragma once
// The X11 side of the hotkey service: key grabs on the root window of the service thread's own X
// connection. The service's logic (commands, identifiers, replacing without a gap) is quelk_sys's
// HotkeyService; this gives it the port it runs on.

#include "quelk_core/shortcut.hpp"
#include "quelk_sys/hotkeys.hpp"

namespace quelk::x11 {

// The X keysym of a shortcut key (F-keys, lower-case letters, digits); 0 for a value outside its kind.
unsigned long keysym_of(const ShortcutKey& key);

// Makes the port on the calling thread (the service thread): its own X connection and a wake-up
// descriptor. None when the display cannot be opened.
std::optional<HotkeyPortStart> make_hotkey_port();

// What the factory of the system services hands to HotkeyService::start.
HotkeyPortFactory hotkey_port_factory();

}  // namespace quelk::x11
