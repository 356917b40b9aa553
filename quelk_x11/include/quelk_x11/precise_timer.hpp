#pragma once
// Waiting for absolute deadlines on the monotonic clock, woken at once when the stop flag is set.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace quelk::x11 {

// A stop flag that a waiting PreciseTimer notices at once: set() wakes every waiter. The word is a
// futex, so a waiter sleeps in the kernel until the deadline or the wake-up, and never polls.
class WakingFlag {
 public:
  void set() noexcept;
  void reset() noexcept { word_.store(0, std::memory_order_release); }
  bool is_set() const noexcept { return word_.load(std::memory_order_acquire) != 0; }

  // Sleeps until the flag is set or the CLOCK_MONOTONIC instant `deadline` passes; true when set.
  bool wait_until(const timespec& deadline) const noexcept;

 private:
  std::atomic<std::uint32_t> word_{0};
};

class PreciseTimer {
 public:
  using Duration = std::chrono::nanoseconds;

  // Takes the current instant as its start and narrows the calling thread's timer slack, so that
  // the kernel does not round its wake-ups by the default 50 microseconds.
  PreciseTimer();

  Duration elapsed() const;

  // Waits until `deadline` (a duration since the start); true when it was reached, false when the
  // flag was found set. A deadline already passed returns true without sleeping.
  bool wait_until(Duration deadline, const WakingFlag& stop) const;

  // The same without a flag: clock_nanosleep on an absolute deadline.
  void sleep_until(Duration deadline) const;

 private:
  timespec start_{};
};

}  // namespace quelk::x11
