#include "quelk_x11/x11_session.hpp"

#include <cstdlib>

namespace quelk::x11 {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
bool set_and_not_empty(const std::optional<std::string>& v) { return v && !v->empty(); }
}  // namespace

SessionEnvironment SessionEnvironment::from_process() {
  return {env("DISPLAY"), env("WAYLAND_DISPLAY"), env("XDG_SESSION_TYPE")};
}

std::optional<SessionError> check_x11_session(const SessionEnvironment& e) {
  // Under XWayland DISPLAY is set too, but other programs' input never reaches an X client there.
  if (e.session_type && *e.session_type == "wayland") return SessionError{};
  if (set_and_not_empty(e.wayland_display) && !set_and_not_empty(e.display)) return SessionError{};
  return std::nullopt;
}

}  // namespace quelk::x11
