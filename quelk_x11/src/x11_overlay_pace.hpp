#pragma once
// When the pick puts its windows back on top after another client's window went over them. A window
// that comes up once or now and then (a popup, a player raising itself every so often) is answered at
// once. One that comes back over them right after every restack (it raises itself whenever anything
// covers it: another tool's overlay, a kiosk or locker window) would trade places with them as fast as
// the server goes, thousands of times a second, the marks flickering over it and both programs and the
// server busy all along: the pick yields to it, answering less and less often, and takes up the fight
// afresh once it has been left alone for a while.

#include <algorithm>
#include <chrono>
#include <optional>

namespace quelk::x11 {

class RestackPace {
 public:
  using Clock = std::chrono::steady_clock;
  // A cover this soon after a restack is a window that fights for the top.
  static constexpr Clock::duration kFight = std::chrono::milliseconds(50);
  // The first wait before the restack that answers it; each fight after it doubles the wait, up to the
  // longest.
  static constexpr Clock::duration kFirstWait = std::chrono::milliseconds(25);
  static constexpr Clock::duration kLongestWait = std::chrono::seconds(1);
  // Left uncovered this long after a restack, the pick answers the next cover at once again.
  static constexpr Clock::duration kQuiet = std::chrono::seconds(1);

  // Another window went over the pick's at `now`.
  void covered(Clock::time_point now) {
    if (due_) return;  // a restack waits already
    const bool fight = last_ && now - *last_ < kFight;
    if (fight) {
      wait_ = wait_ == Clock::duration::zero() ? kFirstWait : std::min(wait_ * 2, kLongestWait);
    } else if (!last_ || now - *last_ >= kQuiet) {
      wait_ = Clock::duration::zero();
    }
    due_ = fight ? now + wait_ : now;
  }
  // When the pick's windows are to go back on top; none while nothing covers them.
  std::optional<Clock::time_point> due() const { return due_; }
  // They went back on top at `now`.
  void restacked(Clock::time_point now) {
    last_ = now;
    due_.reset();
  }

 private:
  std::optional<Clock::time_point> due_;
  std::optional<Clock::time_point> last_;  // the last restack
  Clock::duration wait_{};
};

}  // namespace quelk::x11
