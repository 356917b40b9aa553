// Whether an X display answers, asked before the application object exists: Qt ends the process
// when its platform cannot start, and a missing display deserves a clear message instead.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#if defined(__linux__)
#include <X11/Xlib.h>
#endif

namespace pelorin {

std::optional<std::string> display_problem() {
#if defined(__linux__)
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return std::nullopt;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display)
    return std::string(
        "no X display is set (DISPLAY is empty): start Pelorin inside an X11 desktop session, or try it in a "
        "virtual display with scripts/run --demo");
  Display* d = XOpenDisplay(display);
  if (!d) return "the X display " + std::string(display) + " does not answer: start Pelorin inside an X11 desktop session";
  XCloseDisplay(d);
#endif
  return std::nullopt;
}

}  // namespace pelorin
