#pragma once
// Watching the user's mouse while the program records.
//
// `MouseWatcher::start` starts the watch thread ("mouse-watch"), which holds the system's mouse hook
// (an XInput2 listener on X11) and sends every move, and every press and release of the left, right and
// middle buttons, as a `HookEvent` into the given sender. It returns once the hook is in place (or
// refused). The watch only observes: every input reaches other programs unchanged. Wheel turns and
// other buttons give no event.
//
// The channel carries `MouseWatchItem`s: events, then one `WatchEnded` as the last item when the watch
// thread ends (the receiving side learns the end from it). When a send fails because the receiver is
// gone, the watch ends by itself.
//
// `MouseWatch::stop` (also run by the destructor) asks the watch thread to end and waits at most 2
// seconds for it; a thread that does not end in time is left to end with the process.
//
// The recorder's "mouse-events" thread places each press with the tray rules' press placing, from the
// event's own-window flag, point and root window class, and the tray icon's rectangle.
//
// Fakes: quelk_sys_testing's ScriptedMouseWatcher.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "quelk_core/channel.hpp"
#include "quelk_core/result.hpp"
#include "quelk_sys/clock.hpp"
#include "quelk_sys/geometry.hpp"

namespace quelk {

enum class HookKind : std::uint8_t { Move = 0, Press = 1, Release = 2 };
// 0 left, 1 right, 2 middle; no meaning for a move.
enum class HookButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };
// Whose window lies under a press.
enum class OwnWindow : std::uint8_t {
  Other = 0,      // another process's window, or no window
  Own = 1,        // a window of this process
  NotLooked = 2,  // not looked up (moves and releases)
};

inline constexpr std::size_t kClassNameUnits = 64;

// One observed mouse input.
struct HookEvent {
  // Since the clock zero given to MouseWatcher::start (a reading of the same Clock).
  Duration time{0};
  // The class name of the root window under a press, as UTF-16 units (at most 63 are filled; the
  // system's class query cuts there); empty for moves, releases and presses over no window. On X11:
  // the class part of the root window's WM_CLASS.
  std::array<char16_t, kClassNameUnits> class_units{};
  std::uint8_t class_length = 0;
  OwnWindow own_window = OwnWindow::NotLooked;
  Point point;
  HookKind kind = HookKind::Move;
  HookButton button = HookButton::Left;

  std::u16string_view class_name() const noexcept {
    return {class_units.data(), class_length <= kClassNameUnits ? class_length : kClassNameUnits};
  }
  // Fills class_units from a UTF-16 text, cut at 63 units.
  void set_class_name(std::u16string_view name) noexcept;
};

// The last item of a watch's channel.
struct WatchEnded {};

using MouseWatchItem = std::variant<HookEvent, WatchEnded>;

// Where a recorded press landed.
enum class PressPlace : std::uint8_t {
  Other = 0,    // a move, a release, or a press anywhere else
  Own = 1,      // a press on one of the program's windows or on its tray icon
  Taskbar = 2,  // a press on the taskbar or the notification area, outside the program's icon
};

// Why the mouse could not be watched. Text: "the mouse could not be watched: " + the reason's text +
// error_code_ending(code).
struct MouseWatchError {
  enum class Reason : std::uint8_t {
    NoThread = 0,      // "a thread for it could not be started"
    HookRefused = 1,   // "Windows refused to install the mouse hook"
    EndedEarly = 2,    // "one of its threads ended before it was started"
  };
  Reason reason = Reason::NoThread;
  std::uint32_t code = 0;

  std::string text() const;
  friend bool operator==(const MouseWatchError&, const MouseWatchError&) = default;
};
std::string reason_text(MouseWatchError::Reason reason);

// A running watch.
class MouseWatch {
 public:
  virtual ~MouseWatch() = default;
  // Ends the watch: at most about 2 seconds; idempotent.
  virtual void stop() = 0;
};

class MouseWatcher {
 public:
  virtual ~MouseWatcher() = default;
  // Starts a watch whose event times count from `clock_zero` (a reading of the services' Clock,
  // usually a PreciseTimer's start()). Blocks until the hook is in place or refused.
  virtual Result<std::unique_ptr<MouseWatch>, MouseWatchError> start(Duration clock_zero,
                                                                     Sender<MouseWatchItem> events) = 0;
};

}  // namespace quelk
