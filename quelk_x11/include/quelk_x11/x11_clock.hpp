#pragma once
// The monotonic clock and the engines' waiting aid on Linux.

#include "quelk_sys/clock.hpp"

namespace quelk::x11 {

// CLOCK_MONOTONIC, read since boot: mouse-watch event times and timer starts share it.
Duration monotonic_now();

class MonotonicClock final : public Clock {
 public:
  Duration now() const override { return monotonic_now(); }
  std::unique_ptr<PreciseTimer> make_timer() override;
  std::optional<std::uint32_t> raise_thread_priority() override;
};

// Waits with clock_nanosleep on absolute CLOCK_MONOTONIC instants: every slice ends on an absolute
// instant and the last one on the deadline itself, so lateness does not add up over a long run.
class MonotonicTimer final : public PreciseTimer {
 public:
  // Narrows the calling thread's timer slack: the kernel would otherwise round wake-ups by 50 us.
  MonotonicTimer();
  Duration start() const override { return start_; }
  Duration elapsed() const override { return monotonic_now() - start_; }
  bool wait_until(Duration deadline, const std::atomic<bool>& stop) override;

 private:
  Duration start_;
};

}  // namespace quelk::x11
