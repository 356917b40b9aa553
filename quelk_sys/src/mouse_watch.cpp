/*
 * Stores the window class names of mouse hook events in a fixed buffer, and words mouse-watch
 * failures for the log. Each failure gets a reason text and the error code ending.
 */
#include "quelk_sys/mouse_watch.hpp"

#include <algorithm>

#include "quelk_sys/system_text.hpp"

namespace quelk {

void HookEvent::set_class_name(std::u16string_view name) noexcept {
  // The system's class query fills at most 63 units and a terminating NUL.
  const std::size_t n = std::min(name.size(), kClassNameUnits - 1);
  std::copy_n(name.begin(), n, class_units.begin());
  // Padding with NUL keeps the units terminated and clears what a longer earlier name left behind;
  // names past the limit are cut, not refused.
  std::fill(class_units.begin() + static_cast<std::ptrdiff_t>(n), class_units.end(), u'\0');
  class_length = static_cast<std::uint8_t>(n);
}

std::string reason_text(MouseWatchError::Reason reason) {
  switch (reason) {
    case MouseWatchError::Reason::NoThread: return "a thread for it could not be started";
    case MouseWatchError::Reason::HookRefused:
      return std::string(system_name()) + " refused to install the mouse hook";
    case MouseWatchError::Reason::EndedEarly: return "one of its threads ended before it was started";
  }
  return "an unknown reason";
}

std::string MouseWatchError::text() const {
  return "the mouse could not be watched: " + reason_text(reason) + error_code_ending(code);
}

}  // namespace quelk
