#pragma once
// The thread "still-running": app_running once an hour while the program runs, the first one hour
// after it was set up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quelk_core/channel.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/thread.hpp"
#include "services/sharing.hpp"
#include "services/usage.hpp"

namespace pelorin {

// A reading of a monotonic clock.
struct ClockReading {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  friend auto operator<=>(const ClockReading&, const ClockReading&) = default;
};

// Nothing when the clock could not be read; the thread then keeps its last good reading.
using RunningClock = std::function<std::optional<ClockReading>()>;

// The reading plus one hour, or "never" when that would not fit.
ClockReading one_hour_after(ClockReading reading) noexcept;

// The system's monotonic clock as a running clock.
RunningClock monotonic_running_clock();

struct SharingView {
  // The sharing answer byte (0 accepted, 1 declined, 2 not asked), read under its own lock.
  std::function<std::uint8_t()> answer;
  // The sharing service's status byte; empty when the sharing thread does not exist.
  std::function<std::uint8_t()> status;
};

class HourlyRunningEvent final : public HourlyReporter {
 public:
  // Nothing (with a log line) when the thread cannot be started. The poll period is 60 seconds in the
  // program; tests pass their own clock and period.
  static std::unique_ptr<HourlyRunningEvent> start(std::shared_ptr<UsageReporter> reporter, SharingView view,
                                                   RunningClock clock = monotonic_running_clock(),
                                                   std::chrono::milliseconds poll = std::chrono::seconds(60));
  ~HourlyRunningEvent() override;
  void stop() override;

 private:
  HourlyRunningEvent() = default;
  std::optional<quelk::Sender<quelk::Unit>> stop_;
  std::optional<quelk::ThreadHandle> thread_;
};

}  // namespace pelorin
