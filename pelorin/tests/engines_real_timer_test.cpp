// One coarse run on the platform's real clock and timer: the engine's deadlines hold up outside the
// virtual clock, and a stop reaches a long wait promptly. Precise timing is measured in bench/.

#include <gtest/gtest.h>

#include <thread>

#include "engines/click_runner.hpp"
#include "engines_fixture.hpp"

#ifdef _WIN32
#include "quelk_win/win32_clock.hpp"
using RealClock = quelk::win::Win32Clock;
#else
#include "quelk_x11/x11_clock.hpp"
using RealClock = quelk::x11::MonotonicClock;
#endif

namespace pelorin::engines_test {
namespace {

TEST(RealTimer, ClicksKeepTheirPaceAndStopPromptly) {
  auto clock = std::make_shared<RealClock>();
  auto input = std::make_shared<quelk::testing::RecordingInput>(clock);
  auto stop_switch = std::make_shared<StopSwitch>();
  Reports reports;

  quelk::ClickSettings config;
  config.interval = {0, 0, 0, 5};
  config.counted = true;
  config.count = 40;
  auto armed = stop_switch->arm(ActivityKind::ClickRun, make_stop_flag());
  RunRequest counted{config, std::nullopt, EngineLink{armed.flag, stop_switch, armed.generation, reports.callback(), {}}};
  const RunEnded ended = run_clicks(counted, *clock, *input, 3);
  EXPECT_EQ(ended.reason, EndReason::Finished);
  const auto records = input->records();
  ASSERT_EQ(records.size(), 40u);
  const Duration span = records.back().time - records.front().time;
  EXPECT_GE(span, 39 * 5ms);
  EXPECT_LT(span, 39 * 5ms + 1s);  // coarse: a loaded machine may be late, never this late

  // A ten-second gap ends as soon as the flag is set from another thread.
  config.interval = {0, 0, 10, 0};
  config.counted = false;
  armed = stop_switch->arm(ActivityKind::ClickRun, make_stop_flag());
  RunRequest long_gap{config, std::nullopt, EngineLink{armed.flag, stop_switch, armed.generation, reports.callback(), {}}};
  std::thread stopper([flag = armed.flag] {
    std::this_thread::sleep_for(100ms);
    flag->store(true);
  });
  const auto before = std::chrono::steady_clock::now();
  const RunEnded stopped = run_clicks(long_gap, *clock, *input, 4);
  const auto took = std::chrono::steady_clock::now() - before;
  stopper.join();
  EXPECT_EQ(stopped.reason, EndReason::Stopped);
  EXPECT_EQ(stopped.clicks, 1u);
  EXPECT_LT(took, 2s);
}

}  // namespace
}  // namespace pelorin::engines_test
