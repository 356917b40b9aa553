#pragma once
// Global input (hotkeys, synthetic clicks, watching the mouse) works only in an X11 session; a Wayland
// session must say so plainly instead of failing without a word.

#include <optional>
#include <string>

namespace quelk::x11 {

struct SessionEnvironment {
  std::optional<std::string> display;          // DISPLAY
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
  std::optional<std::string> session_type;     // XDG_SESSION_TYPE
  static SessionEnvironment from_process();
};

struct SessionError {
  std::string text() const { return "global hotkeys, clicking and recording need an X11 session"; }
};

// The error when the session cannot give global input, nothing when it is an X11 session.
std::optional<SessionError> check_x11_session(const SessionEnvironment& env);

}  // namespace quelk::x11
