#pragma once
// Watching the mouse while the program records: a thread "mouse-watch" with its own X connection
// takes XInput2 raw events from every pointer device (they reach us even while another client holds
// a grab) and reports moves, presses and releases with root-window coordinates.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quelk_core/channel.hpp"
#include "quelk_core/result.hpp"
#include "quelk_x11/input.hpp"
#include "quelk_x11/precise_timer.hpp"

namespace quelk::x11 {

struct MouseWatchEvent {
  enum class Kind : std::uint8_t { Move = 0, Press = 1, Release = 2 };
  // Whose window the press landed on; presses only (moves and releases are NotLookedUp).
  enum class Owner : std::uint8_t { Other = 0, Own = 1, NotLookedUp = 2 };

  std::chrono::nanoseconds time{};  // since the clock's start
  Kind kind = Kind::Move;
  PointerButton button = PointerButton::Left;  // no meaning for a move
  Point at;
  Owner owner = Owner::NotLookedUp;
  bool on_panel = false;    // the press landed on a dock window (a panel or taskbar)
  std::string window_class;  // the class of the top-level window under a press, at most 63 bytes
};

struct MouseWatchFailure {
  enum class Reason : std::uint8_t { ThreadNotStarted = 0, Refused = 1, EndedEarly = 2 };
  Reason reason = Reason::Refused;
  std::uint32_t code = 0;
  std::string text() const;
};

// The program's own top-level windows, shared with the watch thread; windows of this process are
// also known by their _NET_WM_PID.
class OwnWindows {
 public:
  void set(std::vector<unsigned long> windows);
  bool contains(unsigned long window) const;

 private:
  mutable std::mutex mutex_;
  std::vector<unsigned long> windows_;
};

class XMouseWatch {
 public:
  // Starts the thread and waits for its start answer. Events go to `events` until stop() or until
  // the receiver is gone.
  static Result<std::unique_ptr<XMouseWatch>, MouseWatchFailure> start(
      PreciseTimer clock, Sender<MouseWatchEvent> events, std::shared_ptr<const OwnWindows> own);
  ~XMouseWatch();  // stop()

  // Ends the thread; waits at most 2 seconds and leaves it detached after that.
  void stop();

  struct Impl;

 private:
  XMouseWatch() = default;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quelk::x11
