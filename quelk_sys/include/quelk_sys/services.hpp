#pragma once
// All system services of the program in one bundle.
//
// Each backend (quelk_win over Win32, quelk_x11 over X11 and the Linux desktop) defines
// `make_system_services()`; the program's entry calls it once and hands the members to whoever needs
// them. Tests build a bundle of fakes instead (quelk_sys_testing's FakeSystem::services()).
//
// Every member is set. A service that a backend cannot give in this session (no X server, a Wayland
// session without X11, no tray) is still present and fails each call with its own error; the reason is
// told once in `limitations`, for the log and the main window.
//
// Services are shared: the engine threads, the hotkey and tray threads and the UI thread may each keep
// a reference. Methods are thread-safe unless their header says they run on one thread.

#include <memory>
#include <string>
#include <vector>

#include "quelk_sys/clock.hpp"
#include "quelk_sys/file_check.hpp"
#include "quelk_sys/hotkeys.hpp"
#include "quelk_sys/input.hpp"
#include "quelk_sys/instance.hpp"
#include "quelk_sys/mouse_watch.hpp"
#include "quelk_sys/overlay.hpp"
#include "quelk_sys/power.hpp"
#include "quelk_sys/startup_entry.hpp"
#include "quelk_sys/tray.hpp"
#include "quelk_sys/web_address.hpp"
#include "quelk_sys/window_ops.hpp"

namespace quelk {

struct SystemServices {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Input> input;
  std::shared_ptr<MouseWatcher> mouse;
  std::shared_ptr<Power> power;
  // Makes the hotkey service's port on its thread: HotkeyService::start(services.hotkeys, on_press).
  HotkeyPortFactory hotkeys;
  std::shared_ptr<TrayHostFactory> tray;
  std::shared_ptr<WindowOps> windows;
  std::shared_ptr<Instances> instances;
  // The startup entry named after kAppId.
  std::shared_ptr<StartupEntry> startup;
  std::shared_ptr<FileChecks> files;
  std::shared_ptr<Overlay> overlay;
  std::shared_ptr<WebOpener> web;
  // Why some service cannot work in this session, one sentence each (empty when all can).
  std::vector<std::string> limitations;
  // A Wayland session: the program is an X client there, so its hotkeys, clicks and recording reach
  // only the other programs that run on X. The user is told so at start.
  bool x_programs_only = false;
};

// Defined by the backend linked into the program.
std::unique_ptr<SystemServices> make_system_services();

}  // namespace quelk
