#pragma once
// An X display opened by a test, and why not when it could not be opened.

#include <X11/Xlib.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pelorin::testing {

struct OpenedDisplay {
  Display* display = nullptr;
  // The display's name and what the system said, empty when it opened. errno 0 means that the server
  // closed the connection without a word, as one does while it resets.
  std::string failure;
};

// Opens the display `name` (null: the one DISPLAY names).
inline OpenedDisplay open_display(const char* name) {
  errno = 0;
  Display* d = XOpenDisplay(name);
  const int e = errno;
  if (d) return {d, {}};
  return {nullptr, std::string("the X display ") + (name ? name : "of DISPLAY") + " could not be opened: " +
                       (e != 0 ? std::strerror(e) : "the server closed the connection") + " (errno " +
                       std::to_string(e) + ")"};
}

}  // namespace pelorin::testing
