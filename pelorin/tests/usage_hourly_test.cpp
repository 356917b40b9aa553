/*
 * Drives HourlyRunningEvent with a hand-moved clock and a recording reporter. The tests check that
 * one app_running event goes out per full hour after start, and that it carries the sharing answer
 * and status read at that hour. They also check that a failing clock sends nothing and that stop
 * wakes a sleeping thread. Separately, one_hour_after is checked for saturation at the top of the
 * clock range.
 */
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

#include "usage/hourly.hpp"

namespace pelorin {
namespace {

// Reporter that keeps every event. The hourly thread sends while the test reads, so both sides
// take the mutex, and snapshot returns a copy.
struct SentEvents final : UsageReporter {
  void send(const UsageEvent& e) override {
    std::lock_guard l(m);
    events.push_back(e);
  }
  std::vector<UsageEvent> snapshot() {
    std::lock_guard l(m);
    return events;
  }
  std::mutex m;
  std::vector<UsageEvent> events;
};

// A clock the test moves by hand; a failing clock gives nothing.
struct FakeClock {
  std::atomic<std::uint64_t> seconds{1000};
  std::atomic<bool> failing{false};
  std::atomic<int> reads{0};
  RunningClock clock() {
    return [this]() -> std::optional<ClockReading> {
      ++reads;
      if (failing) return std::nullopt;
      return ClockReading{seconds.load(), 0};
    };
  }
  // Moves the clock and waits until the thread has looked at it twice.
  void advance_to(std::uint64_t s) {
    seconds = s;
    // Each read increments the counter before loading seconds, so any read counted after this
    // snapshot sees the new time. Waiting for a second read means the loop pass that saw the new
    // time has finished, including any send.
    const int seen = reads.load();
    while (reads.load() < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

constexpr auto kPoll = std::chrono::milliseconds(1);

TEST(HourlyRunningEvent, OneEventPerHourOfTheClock) {
  struct Case {
    std::uint64_t minutes;
    std::size_t events;
  };
  // Start is 1000 s and the first event is due at 4600 s. At 59 minutes the clock reaches 4540 and
  // sends nothing, and at 60 minutes it reaches 4600. At 125 minutes it reaches 8500, past the
  // second hour at 8200.
  const Case cases[] = {{59, 0}, {60, 1}, {119, 1}, {125, 2}};
  for (const auto& c : cases) {
    auto sent = std::make_shared<SentEvents>();
    FakeClock clock;
    auto hourly = HourlyRunningEvent::start(sent, SharingView{[] { return std::uint8_t{1}; }, nullptr},
                                            clock.clock(), kPoll);
    ASSERT_TRUE(hourly);
    for (std::uint64_t m = 1; m <= c.minutes; ++m) clock.advance_to(1000 + m * 60);
    hourly->stop();
    EXPECT_EQ(sent->snapshot().size(), c.events) << c.minutes << " minutes";
  }
}

TEST(HourlyRunningEvent, SharingAnswerAndStatusAsReadAtTheHour) {
  struct Case {
    std::uint8_t answer;
    bool sharing_thread;
    SharingAnswerSent sent_answer;
    std::uint8_t sent_status;
  };
  // Answer 0 is sent as accepted, 1 as declined and 2 as not asked. The status function only
  // matters for an accepted answer; otherwise, or when it is absent, the status sent is 255.
  const Case cases[] = {
      {0, true, SharingAnswerSent::Accepted, 4},
      {0, false, SharingAnswerSent::Accepted, 255},
      {1, true, SharingAnswerSent::Declined, 255},
      {2, true, SharingAnswerSent::NotAsked, 255},
  };
  for (const auto& c : cases) {
    auto sent = std::make_shared<SentEvents>();
    FakeClock clock;
    SharingView view{[a = c.answer] { return a; }, nullptr};
    if (c.sharing_thread) view.status = [] { return std::uint8_t{4}; };
    auto hourly = HourlyRunningEvent::start(sent, view, clock.clock(), kPoll);
    ASSERT_TRUE(hourly);
    clock.advance_to(1000 + 3600);
    hourly->stop();
    const auto events = sent->snapshot();
    ASSERT_EQ(events.size(), 1u);
    const auto& running = std::get<AppRunning>(events[0]);
    EXPECT_EQ(running.bandwidth_sharing, c.sent_answer);
    EXPECT_EQ(running.sharing_status, c.sent_status);
  }
}

TEST(HourlyRunningEvent, AFailingClockPausesAndStopReturnsAtOnce) {
  auto sent = std::make_shared<SentEvents>();
  FakeClock clock;
  auto hourly = HourlyRunningEvent::start(sent, SharingView{}, clock.clock(), std::chrono::seconds(60));
  ASSERT_TRUE(hourly);
  const auto before = std::chrono::steady_clock::now();
  hourly->stop();  // the thread waits out a 60-second poll; the stop message wakes it
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));

  FakeClock failing;
  auto paused = HourlyRunningEvent::start(sent, SharingView{}, failing.clock(), kPoll);
  // Set after start, so the reads that follow give nothing and two hours of moved time send no
  // event.
  failing.failing = true;
  failing.advance_to(1000 + 7200);
  paused->stop();
  EXPECT_TRUE(sent->snapshot().empty());
}

TEST(OneHourAfter, SaturatesToNever) {
  EXPECT_EQ(one_hour_after({5, 7}), (ClockReading{3605, 7}));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // max − 3600 plus an hour lands exactly on max and keeps its second field. One second later the
  // sum would pass max, so the result is pinned to max with 999999999.
  EXPECT_EQ(one_hour_after({max - 3600, 1}), (ClockReading{max, 1}));
  EXPECT_EQ(one_hour_after({max - 3599, 1}), (ClockReading{max, 999999999}));
}

}  // namespace
}  // namespace pelorin
