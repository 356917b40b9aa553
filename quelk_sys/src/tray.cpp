/*
 * Builds the failure text for the tray icon from the step that failed, plus the system error code,
 * and gives a debug form for a window reach.
 */
#include "quelk_sys/tray.hpp"

#include "quelk_sys/system_text.hpp"

namespace quelk {

std::string step_text(TrayError::Step step) {
  switch (step) {
    case TrayError::Step::BadPicture: return "its picture has a bad size or does not match its size";
    case TrayError::Step::NoThread: return "a thread for it could not be started";
    case TrayError::Step::NoModule: return "the handle of the program could not be found";
    case TrayError::Step::NoClass: return "its window class could not be registered";
    // The wording names the running system through system_name().
    case TrayError::Step::NoIcon: return std::string(system_name()) + " made no icon from its picture";
    case TrayError::Step::NoWindow: return "its window could not be made";
    case TrayError::Step::EndedEarly: return "its thread ended before the tray had started";
  }
  return "an unknown step failed";
}

std::string TrayError::text() const {
  // The OS code ending is appended for every step, including BadPicture.
  return "the tray icon could not be shown: " + step_text(step) + error_code_ending(os_code);
}

std::string debug_text(const WindowReach& reach) {
  // Shows only the window id of the reach.
  return "WindowReach(" + window_id_text(reach.window()) + ")";
}

}  // namespace quelk
