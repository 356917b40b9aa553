/*
 * Runs a background thread that polls a clock once per poll period and, once the reading reaches
 * the due time, sends an app_running event with the user's sharing answer. The first due time is
 * one hour after the first reading, and each send moves it to one hour after the reading that
 * triggered it. A channel carries the stop request: stop() sends on it, joins the thread and drops
 * the sender, and the destructor calls stop().
 */
#include "usage/hourly.hpp"

#include <limits>

#include "quelk_core/log.hpp"

namespace pelorin {

namespace {
// Added to the seconds field only, so the nanoseconds carry over unchanged.
constexpr std::uint64_t kHour = 3600;
}

ClockReading one_hour_after(ClockReading reading) noexcept {
  // Saturates to the largest reading near the top of the range, so the due time cannot wrap around
  // to a small value that every reading already passes.
  if (reading.seconds > std::numeric_limits<std::uint64_t>::max() - kHour)
    return {std::numeric_limits<std::uint64_t>::max(), 999999999u};
  return {reading.seconds + kHour, reading.nanos};
}

RunningClock monotonic_running_clock() {
  const auto start = std::chrono::steady_clock::now();
  // The lambda captures the start instant, so its readings count from when this clock was made.
  return [start]() -> std::optional<ClockReading> {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // A zero or negative elapsed time reads as zero.
    if (ns <= 0) return ClockReading{};
    // Splits nanoseconds into whole seconds and the remainder; e.g. 3600500000000 ns gives {3600,
    // 500000000}.
    return ClockReading{static_cast<std::uint64_t>(ns / 1000000000), static_cast<std::uint32_t>(ns % 1000000000)};
  };
}

std::unique_ptr<HourlyRunningEvent> HourlyRunningEvent::start(std::shared_ptr<UsageReporter> reporter,
                                                              SharingView view, RunningClock clock,
                                                              std::chrono::milliseconds poll) {
  // A failed first read starts both the last reading and the schedule from zero.
  const ClockReading first = clock().value_or(ClockReading{});
  auto [tx, rx] = quelk::channel<quelk::Unit>();
  auto started = quelk::spawn_thread(
      "still-running", [reporter = std::move(reporter), view = std::move(view), clock = std::move(clock), poll,
                        rx = std::make_shared<quelk::Receiver<quelk::Unit>>(std::move(rx)), last = first, due = one_hour_after(first)]() mutable {
        for (;;) {
          // A stop message ends the loop at once rather than after the rest of the period.
          if (rx->recv_for(poll)) return;  // stop
          if (auto reading = clock()) last = *reading;
          // E.g. a first reading of 10 s gives a due time of 3610 s; polls keep looping until a
          // reading of at least 3610 s arrives.
          if (last < due) continue;
          AppRunning event;
          // A view with no answer reader counts as 2, and any byte above 2 is sent as Declined.
          const std::uint8_t answer = view.answer ? view.answer() : 2;
          event.bandwidth_sharing = answer <= 2 ? static_cast<SharingAnswerSent>(answer) : SharingAnswerSent::Declined;
          if (answer == 0 && view.status) event.sharing_status = view.status();
          reporter->send(event);
          // Rescheduling from the triggering reading, not from the old due time, means a late poll
          // shifts later sends instead of bunching them.
          due = one_hour_after(last);
        }
      });
  // On failure the sender and receiver are dropped with the lambda, and the caller gets no handle.
  if (!started) {
    quelk::log_line("app_running is not sent in this launch: its thread could not be started: " +
                    started.error().text());
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<HourlyRunningEvent> handle(new HourlyRunningEvent());
  handle->stop_ = std::move(tx);
  handle->thread_.emplace(std::move(started).value());
  return handle;
}

void HourlyRunningEvent::stop() {
  // The send result is ignored because the thread may already have ended.
  if (stop_) (void)stop_->send(quelk::Unit{});
  // The joinable check lets stop() run a second time, as the destructor does after an explicit
  // call.
  if (thread_ && thread_->joinable()) thread_->join();
  // With the sender gone, a later stop() sends nothing.
  stop_.reset();
}

HourlyRunningEvent::~HourlyRunningEvent() { stop(); }

}  // namespace pelorin
