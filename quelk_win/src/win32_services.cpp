/*
 * Builds the Windows SystemServices record by filling each slot shown here with a Win32
 * implementation held by a shared pointer, then hands the whole record to the caller as its sole
 * owner. The slots are independent: none of these constructors is given another slot's object, so
 * their order does not matter.
 */
#include <memory>

#include "quelk_sys/services.hpp"
#include "quelk_win/win32_file_check.hpp"
#include "quelk_win/win32_hotkeys.hpp"
#include "quelk_win/win32_input.hpp"
#include "quelk_win/win32_instance.hpp"
#include "quelk_win/win32_mouse_watch.hpp"
#include "quelk_win/win32_overlay.hpp"
#include "quelk_win/win32_power.hpp"
#include "quelk_win/win32_startup_entry.hpp"
#include "quelk_win/win32_clock.hpp"
#include "quelk_win/win32_tray.hpp"
#include "quelk_win/win32_web_opener.hpp"
#include "quelk_win/win32_window_ops.hpp"

namespace quelk {

// Every service of the Windows build; Windows gives them all, so there are no limitations to tell.
std::unique_ptr<SystemServices> make_system_services() {
  auto s = std::make_unique<SystemServices>();
  s->clock = std::make_shared<win::Win32Clock>();
  s->input = std::make_shared<win::Win32Input>();
  s->mouse = std::make_shared<win::Win32MouseWatcher>();
  s->power = std::make_shared<win::Win32Power>();
  // The hotkey slot is the only one filled from a function's result rather than from one newly
  // made object.
  s->hotkeys = win::win32_hotkey_ports();
  s->tray = std::make_shared<win::Win32TrayHostFactory>();
  s->windows = std::make_shared<win::Win32WindowOps>();
  s->instances = std::make_shared<win::Win32Instances>();
  s->startup = std::make_shared<win::Win32StartupEntry>();
  s->files = std::make_shared<win::Win32FileChecks>();
  s->overlay = std::make_shared<win::Win32Overlay>();
  s->web = std::make_shared<win::Win32WebOpener>();
  return s;
}

}  // namespace quelk
