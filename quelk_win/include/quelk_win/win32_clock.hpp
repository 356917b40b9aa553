#pragma once
// Waiting for absolute deadlines on Windows' finest waitable timer, stoppable from another thread.
//
// Owned by one thread (each engine thread makes its own). Deadlines are durations since the timer
// was made; waits are cut into slices of at most 30 milliseconds so that a stop is noticed promptly.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "quelk_sys/clock.hpp"

namespace quelk::win {

// Which kind of waitable timer a `Win32PreciseTimer` got.
enum class TimerKind : std::uint8_t { HighResolution, Plain, None };

// The performance counter as a duration since its own origin (the clock of every timer and of the
// mouse hook's event times).
Duration performance_counter_now() noexcept;

class Win32PreciseTimer final : public PreciseTimer {
 public:

  // Makes the timer on the calling thread: high resolution when Windows offers it, else a plain one,
  // else none (then waits are thread sleeps of the same slices). `allow_high_resolution` false skips
  // the first choice (tests use it to reach the fallback).
  explicit Win32PreciseTimer(bool allow_high_resolution = true);
  ~Win32PreciseTimer() override;
  Win32PreciseTimer(const Win32PreciseTimer&) = delete;
  Win32PreciseTimer& operator=(const Win32PreciseTimer&) = delete;

  TimerKind kind() const noexcept { return kind_; }

  Duration start() const override { return start_; }
  // The time since the timer was made.
  Duration elapsed() const override;

  // Waits until `deadline` (a duration since the timer was made) or until `stop` is set. True when
  // the deadline was reached, false when the stop flag was found set. A deadline already passed
  // returns at once without arming the timer.
  bool wait_until(Duration deadline, const std::atomic<bool>& stop) override;

  // How many times the timer was armed (tests check that a passed deadline arms nothing).
  std::uint64_t armed_count() const noexcept { return armed_; }

 private:
  HANDLE timer_ = nullptr;
  TimerKind kind_ = TimerKind::None;
  Duration start_{};
  std::uint64_t armed_ = 0;
};

// The clock of the engine threads over the performance counter.
class Win32Clock final : public Clock {
 public:
  Duration now() const override { return performance_counter_now(); }
  std::unique_ptr<PreciseTimer> make_timer() override { return std::make_unique<Win32PreciseTimer>(); }
  std::optional<std::uint32_t> raise_thread_priority() override;
};

// Whole 100-nanosecond units of a slice, rounded up, at least one.
std::int64_t slice_in_timer_units(std::chrono::nanoseconds slice) noexcept;

}  // namespace quelk::win
