#include "quelk_x11/x11_services.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_hotkeys.hpp"
#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_instance.hpp"
#include "quelk_x11/x11_mouse_watch.hpp"
#include "quelk_x11/x11_overlay.hpp"
#include "quelk_x11/x11_power.hpp"
#include "quelk_x11/x11_session.hpp"
#include "quelk_x11/x11_startup_entry.hpp"
#include "quelk_x11/x11_web_opener.hpp"
#include "quelk_x11/x11_window_ops.hpp"

namespace quelk {

namespace x11 {

Result<Signature, FileCheckError> UnsignedFileChecks::check_signature(const std::filesystem::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(FileCheckError{FileCheckError::Reason::OpenForCheck, static_cast<std::uint32_t>(errno)});
  close(fd);
  return Signature{NotSigned{}};
}

Result<Signature, FileCheckError> UnsignedFileChecks::check_own_signature() {
  std::error_code ec;
  auto own = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(FileCheckError{FileCheckError::Reason::NoOwnPath, static_cast<std::uint32_t>(ec.value())});
  return check_signature(own);
}

Result<std::unique_ptr<TrayHost>, TrayError> NoTrayHostFactory::make(const RgbaImage&,
                                                                      const std::array<char16_t, 128>&) {
  return err(TrayError{TrayError::Step::NoWindow, static_cast<std::uint32_t>(ENOTSUP)});
}

}  // namespace x11

std::unique_ptr<SystemServices> make_system_services() {
  auto s = std::make_unique<SystemServices>();
  if (auto session = x11::check_x11_session(x11::SessionEnvironment::from_process())) {
    s->limitations.push_back(session->text());
  } else if (auto conn = x11::Connection::open(); !conn) {
    s->limitations.push_back(conn.error().text());
  }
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
