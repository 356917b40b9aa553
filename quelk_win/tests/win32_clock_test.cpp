/*
 * Tests for the Win32 clock and its precise timer. They check how a wait slice becomes timer
 * units, and how wait_until answers a deadline already passed, a stop flag already set, a deadline
 * in the future and a stop set from another thread, for both the high-resolution and the plain
 * timer kind. They also check that timers made by the clock start on the clock's own time scale.
 */
#include "quelk_win/win32_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quelk::win {
namespace {

using namespace std::chrono_literals;

TEST(SliceInTimerUnits, RoundsUpToWholeHundredNanoseconds) {
  struct Case {
    std::chrono::nanoseconds slice;
    std::int64_t units;
  };
  // The cases show rounding up to whole 100 ns units with a floor of 1. 101 ns is 1.01 units,
  // rounded up to 2; 1 ms is 1,000,000 ns / 100 = 10,000; zero and negative slices still give 1.
  const Case cases[] = {{0ns, 1}, {1ns, 1}, {100ns, 1}, {101ns, 2}, {1ms, 10'000}, {30ms, 300'000}, {-5ns, 1}};
  for (const Case& c : cases) EXPECT_EQ(slice_in_timer_units(c.slice), c.units) << c.slice.count();
}

class PreciseTimerKinds : public ::testing::TestWithParam<bool> {};

TEST_P(PreciseTimerKinds, PassedDeadlineReturnsAtOnceWithoutArming) {
  // The parameter asks for the high-resolution timer (true) or the plain one (false), so each test
  // runs once per kind.
  Win32PreciseTimer timer(GetParam());
  std::atomic<bool> stop{false};
  EXPECT_TRUE(timer.wait_until(0ns, stop));
  EXPECT_TRUE(timer.wait_until(-1s, stop));
  // An armed_count of 0 shows that a deadline already passed returns before any timer is set.
  EXPECT_EQ(timer.armed_count(), 0u);
}

TEST_P(PreciseTimerKinds, SetStopFlagReturnsFalseAtOnce) {
  Win32PreciseTimer timer(GetParam());
  std::atomic<bool> stop{true};
  // Even a deadline already passed: the flag is looked at first.
  EXPECT_FALSE(timer.wait_until(0ns, stop));
  EXPECT_FALSE(timer.wait_until(timer.elapsed() + 10s, stop));
  EXPECT_EQ(timer.armed_count(), 0u);
}

TEST_P(PreciseTimerKinds, WaitsUntilTheDeadlineInSlices) {
  Win32PreciseTimer timer(GetParam());
  std::atomic<bool> stop{false};
  const auto deadline = timer.elapsed() + 75ms;
  EXPECT_TRUE(timer.wait_until(deadline, stop));
  EXPECT_GE(timer.elapsed(), deadline);
  // The timer was armed for slices no longer than 30 ms (how many depends on the load of the machine:
  // a late wake-up covers more than its slice).
  if (timer.kind() != TimerKind::None) {
    EXPECT_GE(timer.armed_count(), 1u);
  }
}

TEST_P(PreciseTimerKinds, StopFromAnotherThreadEndsALongWait) {
  Win32PreciseTimer timer(GetParam());
  std::atomic<bool> stop{false};
  const auto deadline = timer.elapsed() + 60s;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.store(true);
  });
  // false means the wait ended because of the stop flag, long before the 60 s deadline.
  EXPECT_FALSE(timer.wait_until(deadline, stop));
  stopper.join();
  EXPECT_LT(timer.elapsed(), deadline);
}

INSTANTIATE_TEST_SUITE_P(HighResolutionAndPlain, PreciseTimerKinds, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HighResolution" : "Plain"; });

TEST(PreciseTimer, PrefersTheHighResolutionTimerAndFallsBackToAPlainOne) {
  // Wine and Windows 10 1803+ both offer the high-resolution timer.
  EXPECT_EQ(Win32PreciseTimer(true).kind(), TimerKind::HighResolution);
  EXPECT_EQ(Win32PreciseTimer(false).kind(), TimerKind::Plain);
}

TEST(Win32Clock, TimersStartOnTheClockScale) {
  Win32Clock clock;
  const Duration before = clock.now();
  auto timer = clock.make_timer();
  const Duration after = clock.now();
  // The timer's start must lie between two clock readings taken around make_timer, which shows
  // both use one scale.
  EXPECT_GE(timer->start(), before);
  EXPECT_LE(timer->start(), after);
  EXPECT_GE(timer->elapsed(), 0ns);
  EXPECT_EQ(clock.raise_thread_priority(), std::nullopt);
}

}  // namespace
}  // namespace quelk::win
