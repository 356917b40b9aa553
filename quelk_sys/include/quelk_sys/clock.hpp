#pragma once
// The monotonic clock and the precise waiting aid of the engine threads.
//
// The click runner, the player and the recorder take their time from a `Clock` and wait for absolute
// deadlines with a `PreciseTimer` that each thread makes for itself (`Clock::make_timer`). A deadline is
// a duration since the timer was made; `wait_until` returns true when the deadline was reached and
// false as soon as it finds the stop flag set. Real timers wait in slices of at most 30 ms, so a stop
// that another thread sets is seen within one slice; a deadline already passed returns true at once.
//
// The stop flag is a plain std::atomic<bool> (the controller's shared stop flag); the timer only reads
// it.
//
// Fakes: quelk_sys_testing's FakeClock (virtual time; waiting advances it).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quelk {

using Duration = std::chrono::nanoseconds;

class PreciseTimer {
 public:
  virtual ~PreciseTimer() = default;
  // The clock's reading (Clock::now) when the timer was made: the zero of its deadlines.
  virtual Duration start() const = 0;
  // The time since the timer was made.
  virtual Duration elapsed() const = 0;
  // Waits until `deadline` (since start()) or until `stop` is set. True: the deadline was reached;
  // false: the flag was found set (checked first, so a set flag returns false at once).
  virtual bool wait_until(Duration deadline, const std::atomic<bool>& stop) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // A monotonic reading since the clock's own origin. Mouse-watch event times and timer starts are on
  // this scale, so they can be compared.
  virtual Duration now() const = 0;
  // A waiting aid owned by the calling thread (high resolution when the system offers it; a timer that
  // cannot be had degrades to plain sleeps of the same slices, never to a failure).
  virtual std::unique_ptr<PreciseTimer> make_timer() = 0;
  // Raises the calling thread's priority above normal. The system's error code on failure (callers
  // ignore it).
  virtual std::optional<std::uint32_t> raise_thread_priority() = 0;
};

// Waiting slices of real timers: a stop is noticed within this.
inline constexpr Duration kWaitSlice = std::chrono::milliseconds(30);

}  // namespace quelk
