/*
 * Builds the SystemServices for an X11 desktop. A session the check rejects, such as a Wayland
 * one, is recorded as a limitation and restricts the program to X programs; otherwise a connection
 * to the X server is opened only to test it, and its failure is recorded instead. Every service is
 * filled in either way, so callers never find one missing.
 */
#include "quelk_sys/services.hpp"
#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_file_check.hpp"
#include "quelk_x11/x11_hotkeys.hpp"
#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_instance.hpp"
#include "quelk_x11/x11_mouse_watch.hpp"
#include "quelk_x11/x11_overlay.hpp"
#include "quelk_x11/x11_power.hpp"
#include "quelk_x11/x11_session.hpp"
#include "quelk_x11/x11_startup_entry.hpp"
#include "quelk_x11/x11_tray.hpp"
#include "quelk_x11/x11_web_opener.hpp"
#include "quelk_x11/x11_window_ops.hpp"

namespace quelk {

std::unique_ptr<SystemServices> make_system_services() {
  auto s = std::make_unique<SystemServices>();
  if (auto session = x11::check_x11_session(x11::SessionEnvironment::from_process())) {
    s->limitations.push_back(session->text());
    s->x_programs_only = true;
  } else if (auto conn = x11::Connection::open(); !conn) {
    s->limitations.push_back(conn.error().text());
  }
  // The services below are created in every case, even after a limitation was recorded.
  s->clock = std::make_shared<x11::MonotonicClock>();
  s->input = x11::XInput::open_or_refusing();
  s->mouse = std::make_shared<x11::XMouseWatcher>();
  s->power = std::make_shared<x11::LogindPower>();
  s->hotkeys = x11::hotkey_port_factory();
  s->tray = std::make_shared<x11::NoTrayHostFactory>();
  s->windows = x11::XWindowOps::open_or_inert();
  s->instances = std::make_shared<x11::LockFileInstances>();
  s->startup = std::make_shared<x11::AutostartEntry>();
  s->files = std::make_shared<x11::UnsignedFileChecks>();
  s->overlay = std::make_shared<x11::XOverlay>();
  s->web = std::make_shared<x11::XdgWebOpener>();
  return s;
}

}  // namespace quelk
