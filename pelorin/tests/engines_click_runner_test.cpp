/*
 * Tests the click runner and its timing helpers on a virtual clock and a recording input. Pure
 * checks cover click_gap, the Wyrand generator and its offset draws, and the deadline rule that
 * keeps the pace after a stall. The run tests call run_clicks with a RunRequest linked to a stop
 * switch, then read back the recorded inputs, their virtual times and the RunEnded result. Table
 * cases build their own EngineFixture, so clocks, inputs and reports never carry from one case to
 * the next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engines/click_runner.hpp"
#include "engines/click_timing.hpp"
#include "engines_fixture.hpp"

namespace pelorin::engines_test {
namespace {

using quelk::ClickKind;
using quelk::MouseButton;

// The interval's last two fields take seconds and milliseconds: every(250, 2) gives the 2250 ms
// gap expected below.
quelk::ClickSettings every(std::uint32_t millis, std::uint32_t seconds = 0) {
  quelk::ClickSettings c;
  c.interval = {0, 0, seconds, millis};
  return c;
}

quelk::ClickSettings counted(quelk::ClickSettings c, std::uint32_t count) {
  c.counted = true;
  c.count = count;
  return c;
}

std::vector<Duration> gaps(const std::vector<Duration>& times) {
  std::vector<Duration> out;
  for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
  return out;
}

class ClickRunner : public ::testing::Test, public EngineFixture {
 protected:
  RunEnded run(quelk::ClickSettings config, std::optional<TriggerModifiers> trigger = std::nullopt,
               std::vector<std::uint64_t> own = {}, quelk::Input* through = nullptr) {
    RunRequest request{config, trigger, link(ActivityKind::ClickRun, std::move(own))};
    return run_clicks(request, *clock, through ? *through : *input, 12345);
  }
  std::vector<Duration> click_times() const { return times_of(InputRecord::Kind::Click); }
};

// ---- timing rules ----

TEST(ClickGap, OffsetStaysWithinItsBoundsAndNeverBelowOneMillisecond) {
  struct Case {
    Duration interval;
    bool vary;
    std::uint32_t variation;
    double unit;
    Duration gap;
  };
  // The cases fit gap = interval + unit × variation ms, kept at 1 ms or more. For 100 ms with 40
  // and −0.25 this gives 100 − 10 = 90 ms. For 100 ms with 200 and −0.75 it would give −50 ms, so
  // the gap becomes 1 ms.
  const Case cases[] = {
      {1ms, false, 40, -1.0, 1ms},   // without vary the draw plays no part
      {100ms, false, 40, 0.9, 100ms},
      {1ms, true, 40, -0.5, 1ms},    // shortened below 1 ms: exactly 1 ms
      {1ms, true, 40, -1.0, 1ms},
      {1ms, true, 40, 0.0, 1ms},
      {1ms, true, 40, 0.5, 21ms},
      {1ms, true, 40, 0.999999, 1ms + Duration(39999960)},  // rounded to the nearest nanosecond
      {100ms, true, 40, -1.0, 60ms},
      {100ms, true, 40, -0.25, 90ms},
      {100ms, true, 40, 0.25, 110ms},
      {100ms, true, 200, -0.75, 1ms},  // the offset would take the gap below zero
      {2ms, true, 1, -1.0, 1ms},       // exactly 1 ms stays 1 ms
  };
  for (const auto& c : cases) {
    EXPECT_EQ(click_gap(c.interval, c.vary, c.variation, c.unit), c.gap)
        << c.interval.count() << " " << c.vary << " " << c.variation << " " << c.unit;
  }
}

TEST(ClickGap, GeneratorGivesTheSameWordsOnEveryCompiler) {
  // The full 128-bit products of the first two steps from seed 7, worked out apart.
  Wyrand rng(7);
  EXPECT_EQ(rng.next(), 0xe21b87e1e24a18c1ULL);
  EXPECT_EQ(rng.next(), 0xdaf7cca9fc31c738ULL);
}

TEST(ClickGap, DrawsCoverMinusOneToOneAndNeverReachOne) {
  Wyrand rng(7);
  double low = 1, high = -1;
  for (int i = 0; i < 100000; ++i) {
    // Each draw must lie in [−1, 1). Over 100000 draws from seed 7 both ends come within 0.01, so
    // the whole range is used.
    const double v = draw_offset_unit(rng);
    ASSERT_GE(v, -1.0);
    ASSERT_LT(v, 1.0);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_LT(low, -0.99);
  EXPECT_GT(high, 0.99);
  // Different seeds give different sequences (runs do not repeat each other).
  Wyrand a(fresh_seed()), b(fresh_seed() + 1);
  EXPECT_NE(a.next(), b.next());
}

TEST(ClickDeadline, AStalledThreadResumesWithOneClickThenTheNormalGap) {
  struct Case {
    Duration previous, now, gap, next;
  };
  // The next deadline is the previous one plus the gap while that still lies ahead of now, else
  // now plus the gap. So 10 + 10 = 20 holds at 12 and at 20, but at 55 it is behind and becomes 55
  // + 10 = 65.
  const Case cases[] = {
      {0ms, 0ms, 10ms, 10ms},
      {10ms, 12ms, 10ms, 20ms},  // a little late: the schedule holds
      {10ms, 20ms, 10ms, 20ms},
      {10ms, 55ms, 10ms, 65ms},  // behind: no burst, the gap counts from now
  };
  for (const auto& c : cases) EXPECT_EQ(next_click_deadline(c.previous, c.now, c.gap), c.next);
  // millis_to_nanos saturates: 86400000 ms is one day, and the largest 64-bit count gives
  // Duration::max instead of wrapping.
  EXPECT_EQ(millis_to_nanos(86400000), Duration(24h));
  EXPECT_EQ(millis_to_nanos(~std::uint64_t{0}), Duration::max());
}

// ---- runs ----

TEST_F(ClickRunner, CountedRunsClickOnAbsoluteDeadlines) {
  struct Case {
    quelk::ClickSettings config;
    std::size_t clicks;
    Duration gap;
  };
  // With one click there are no gaps, so the 0 ms in that row is never compared.
  const Case cases[] = {
      {counted(every(1), 5), 5, 1ms},
      {counted(every(1), 1), 1, 0ms},
      {counted(every(250, 2), 3), 3, 2250ms},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    RunRequest request{c.config, std::nullopt, f.link(ActivityKind::ClickRun)};
    const RunEnded ended = run_clicks(request, *f.clock, *f.input, 1);
    EXPECT_EQ(ended.reason, EndReason::Finished);
    EXPECT_EQ(ended.clicks, c.clicks);
    const auto times = f.times_of(InputRecord::Kind::Click);
    ASSERT_EQ(times.size(), c.clicks);
    EXPECT_EQ(times.front(), kStart);  // the first click follows at once
    for (Duration g : gaps(times)) EXPECT_EQ(g, c.gap);
    // One report, and the switch no longer holds the run's flag.
    ASSERT_EQ(f.reports.all().size(), 1u);
    EXPECT_EQ(f.reports.of<RunEnded>().at(0).clicks, c.clicks);
    EXPECT_FALSE(f.stop_switch->holds_flag());
    EXPECT_EQ(f.clock->priority_raises(), 1u);
  }
}

TEST_F(ClickRunner, RandomOffsetKeepsEveryGapBetweenOneAndFortyOneMilliseconds) {
  auto config = counted(every(1), 3000);
  config.vary = true;
  config.variation = 40;
  EXPECT_EQ(run(config).reason, EndReason::Finished);
  const auto g = gaps(click_times());
  // 3000 clicks give 2999 gaps. With a 1 ms interval and variation 40, each gap lies between 1 and
  // 1 + 40 = 41 ms.
  ASSERT_EQ(g.size(), 2999u);
  std::size_t at_one = 0;
  for (Duration d : g) {
    ASSERT_GE(d, 1ms);
    ASSERT_LE(d, 41ms);
    if (d == 1ms) ++at_one;
  }
  // Half of the draws shorten the gap, and every shortened gap is exactly 1 ms.
  EXPECT_GT(at_one, 1200u);
  EXPECT_LT(at_one, 1800u);
}

TEST_F(ClickRunner, FixedPointAndButtonGoIntoEveryClick) {
  auto config = counted(every(5), 2);
  config.use_spot = true;
  config.spot = {-100, 300};
  config.button = MouseButton::Right;
  config.kind = ClickKind::Double;
  // The spot lies on the monitor at negative x, and the cursor at (5, 5) plays no part once
  // use_spot is set.
  input->set_monitors({{-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}});
  input->set_cursor({5, 5});
  EXPECT_EQ(run(config).reason, EndReason::Finished);
  for (const auto& r : inputs()) {
    EXPECT_EQ(r.kind, InputRecord::Kind::Click);
    EXPECT_EQ(r.at, (quelk::Point{-100, 300}));
    EXPECT_EQ(r.button, MouseButton::Right);
    EXPECT_TRUE(r.double_click);
  }
  // At the cursor, the click carries no point.
  EngineFixture f;
  RunRequest at_cursor{counted(every(5), 1), std::nullopt, f.link(ActivityKind::ClickRun)};
  run_clicks(at_cursor, *f.clock, *f.input, 1);
  ASSERT_EQ(f.inputs().size(), 1u);
  EXPECT_FALSE(f.inputs()[0].at.has_value());
}

TEST_F(ClickRunner, AsksForTheNextPlaceRightAfterAClickOnlyWhenTheGapIsShort) {
  using ReadAhead = quelk::testing::RecordingInput::ReadAhead;
  // The cases show the rule: the runner asks ahead right after each click but the last, only when
  // the gap is at most kReadAhead. The ask carries the spot, or no point when clicking at the
  // cursor. One millisecond more and nothing is asked ahead.
  const auto short_gap = static_cast<std::uint32_t>(kReadAhead.count());
  struct Case {
    const char* name;
    quelk::ClickSettings config;
    std::vector<ReadAhead> asked;
  };
  auto at_spot = [](quelk::ClickSettings c) {
    c.use_spot = true;
    c.spot = {300, 400};
    return c;
  };
  const quelk::Point spot{300, 400};
  const Case cases[] = {
      // After every click but the last: a finished run asks nothing more.
      {"1 ms at the cursor", counted(every(1), 4), {{kStart, {}}, {kStart + 1ms, {}}, {kStart + 2ms, {}}}},
      {"the longest short gap at a point", at_spot(counted(every(short_gap), 3)),
       {{kStart, spot}, {kStart + kReadAhead, spot}}},
      {"a longer gap asks at the click", counted(every(short_gap + 1), 3), {}},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    RunRequest request{c.config, std::nullopt, f.link(ActivityKind::ClickRun)};
    EXPECT_EQ(run_clicks(request, *f.clock, *f.input, 1).reason, EndReason::Finished) << c.name;
    EXPECT_EQ(f.input->read_aheads(), c.asked) << c.name;
  }
}

TEST_F(ClickRunner, EndsOffScreenBeforeTheNextClick) {
  struct Case {
    const char* name;
    quelk::ScreenPoint spot;
    std::size_t unplug_after;  // 0: never on a monitor
    std::uint32_t clicks;
  };
  const Case cases[] = {
      {"off every monitor from the start", {5000, 5000}, 0, 0},
      {"just past the right edge", {1920, 10}, 0, 0},
      {"monitor unplugged after three clicks", {100, 100}, 3, 3},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    auto config = every(10);
    config.use_spot = true;
    config.spot = c.spot;
    if (c.unplug_after > 0) {
      // The sink copies its hook for every input: the count lives outside it.
      f.input->on_input([&f, n = std::make_shared<std::size_t>(0), c](const InputRecord&) {
        // After the third recorded click only the monitor left of zero stays, so (100, 100) is off
        // every screen before a fourth click.
        if (++*n == c.unplug_after) f.input->set_monitors({{-1920, 0, 1920, 1080}});
      });
    }
    RunRequest request{config, std::nullopt, f.link(ActivityKind::ClickRun)};
    const RunEnded ended = run_clicks(request, *f.clock, *f.input, 1);
    EXPECT_EQ(ended.reason, EndReason::OffScreen) << c.name;
    EXPECT_EQ(ended.clicks, c.clicks) << c.name;
    EXPECT_EQ(f.inputs().size(), c.clicks) << c.name;
  }
}

TEST_F(ClickRunner, RefusedInputEndsTheRunAndLetsTheButtonGo) {
  struct Case {
    std::size_t passing;
    quelk::InputError error;
    std::uint32_t code;
  };
  // Clicks pass until `passing` of them went through, then every one fails. The run's error_code
  // is the code the error carries, 5 in the first row.
  const Case cases[] = {
      {0, {quelk::InputError::Reason::Refused, 5}, 5},
      {4, {quelk::InputError::Reason::Refused, 0}, 0},
      {2, {quelk::InputError::Reason::NoScreen, 0}, 0},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    SelectiveInput flaky(f.input);
    flaky.refuse(InputRecord::Kind::Click, c.passing, c.error);
    f.input->set_cursor({40, 50});
    auto config = every(10);
    config.button = MouseButton::Middle;
    RunRequest request{config, std::nullopt, f.link(ActivityKind::ClickRun)};
    const RunEnded ended = run_clicks(request, *f.clock, flaky, 1);
    EXPECT_EQ(ended.reason, EndReason::InputFailed);
    EXPECT_EQ(ended.clicks, c.passing);
    EXPECT_EQ(ended.error_code, c.code);
    // The refused batch may have pressed the button: the run releases it where it clicked.
    const auto all = f.inputs();
    // The refused click never reaches the recording, so the record holds the passing clicks and
    // one release. The release is a different kind, so the wrapper lets it through.
    ASSERT_EQ(all.size(), c.passing + 1);
    EXPECT_EQ(all.back().kind, InputRecord::Kind::Release);
    EXPECT_EQ(all.back().button, MouseButton::Middle);
    EXPECT_EQ(all.back().at, (quelk::Point{40, 50}));
    EXPECT_FALSE(f.stop_switch->holds_flag());
  }
}

TEST_F(ClickRunner, StopDuringALongGapEndsTheRunThere) {
  // With a 10 s interval the first click comes at the start, and the stop at 3 s ends the wait.
  // The clock standing at exactly kStart + 3s shows the runner did not sleep the full gap.
  auto config = every(0, 10);
  stop_at(kStart + 3s);
  const RunEnded ended = run(config);
  EXPECT_EQ(ended.reason, EndReason::Stopped);
  EXPECT_EQ(ended.clicks, 1u);
  EXPECT_EQ(clock->now(), kStart + 3s);
  // A flag already set before the run: nothing is clicked.
  EngineFixture f;
  RunRequest request{every(10), std::nullopt, f.link(ActivityKind::ClickRun)};
  f.stop->store(true);
  EXPECT_EQ(run_clicks(request, *f.clock, *f.input, 1).clicks, 0u);
  EXPECT_TRUE(f.inputs().empty());
}

TEST_F(ClickRunner, ClicksOverOwnWindowsAreLeftOutWithoutChangingThePace) {
  input->set_cursor({10, 10});
  input->add_window(77, {0, 0, 100, 100}, false);
  // The cursor starts over own window 77, so the clicks due at 0, 10, 20, 30 and 40 ms are left
  // out. It leaves at 45 ms, and the next deadline, 50 ms, clicks. Left-out clicks do not count
  // toward the 3, which come at 50, 60 and 70 ms.
  clock->at(kStart + 45ms, [this] { input->set_cursor({500, 500}); });
  const RunEnded ended = run(counted(every(10), 3), std::nullopt, {77});
  EXPECT_EQ(ended.reason, EndReason::Finished);
  EXPECT_EQ(ended.clicks, 3u);
  EXPECT_EQ(click_times(), (std::vector<Duration>{kStart + 50ms, kStart + 60ms, kStart + 70ms}));
}

TEST_F(ClickRunner, AWindowOfThisProcessCountsAsOwnEvenWhenNotListed) {
  auto config = counted(every(10), 1);
  config.use_spot = true;
  config.spot = {10, 10};
  // The last argument marks window 5 as this process's. It is not in the run's own list, yet
  // clicks over it are left out until the stop at 1 s.
  input->add_window(5, {0, 0, 100, 100}, true);
  stop_at(kStart + 1s);
  EXPECT_EQ(run(config).reason, EndReason::Stopped);
  EXPECT_TRUE(inputs().empty());
}

TEST_F(ClickRunner, AStallIsFollowedByOneClickAndThenTheNormalGap) {
  // The hook jumps the virtual clock by 55 ms at the second click. After clicks at 0 and 10 ms,
  // the 20 ms deadline has passed at 65 ms, so one click comes at once (gap 55). The next
  // deadlines are then 75 and 85 ms.
  input->on_input([this, n = std::make_shared<int>(0)](const InputRecord&) {
    if (++*n == 2) clock->advance(55ms);
  });
  run(counted(every(10), 5));
  EXPECT_EQ(gaps(click_times()), (std::vector<Duration>{10ms, 55ms, 10ms, 10ms}));
}

TEST_F(ClickRunner, WaitsForTheHotkeyModifiersAtMostTwoSeconds) {
  struct Case {
    const char* name;
    std::optional<TriggerModifiers> trigger;
    quelk::ModifierKeys held;
    std::optional<Duration> released;  // since the start; none: held for ever
    Duration first_click;
  };
  // Only flagged modifiers are waited for, and a run started by the button waits for none. With
  // Ctrl held for ever the wait gives up at 2 s. Releases at 500 and 505 ms give clicks at 500 and
  // 510 ms, which places the looks 10 ms apart.
  const Case cases[] = {
      {"started by the button", std::nullopt, {true, true, true}, std::nullopt, 0ms},
      {"Ctrl+Shift, nothing held", TriggerModifiers{true, false, true}, {}, std::nullopt, 0ms},
      {"Ctrl+Shift, Ctrl kept down", TriggerModifiers{true, false, true}, {true, false, false}, std::nullopt, 2s},
      {"Ctrl+Shift, both up after 500 ms", TriggerModifiers{true, false, true}, {true, false, true}, 500ms, 500ms},
      {"Ctrl+Shift, up after 505 ms (seen at the next look)", TriggerModifiers{true, false, true},
       {true, false, true}, 505ms, 510ms},
      {"Alt only, while Ctrl (not flagged) is down", TriggerModifiers{false, true, false}, {true, false, false},
       std::nullopt, 0ms},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    f.input->hold_modifiers(c.held, c.released ? std::optional<Duration>(kStart + *c.released) : std::nullopt);
    RunRequest request{counted(every(10), 1), c.trigger, f.link(ActivityKind::ClickRun)};
    run_clicks(request, *f.clock, *f.input, 1);
    const auto times = f.times_of(InputRecord::Kind::Click);
    ASSERT_EQ(times.size(), 1u) << c.name;
    EXPECT_EQ(times[0], kStart + c.first_click) << c.name;
  }
}

TEST_F(ClickRunner, StopWhileWaitingForModifiersClicksNothing) {
  input->hold_modifiers({true, false, false});
  stop_at(kStart + 300ms);
  // Ctrl stays down for the whole run, so the stop at 300 ms comes during the wait and no click is
  // made.
  const RunEnded ended = run(every(10), TriggerModifiers{true, false, false});
  EXPECT_EQ(ended.reason, EndReason::Stopped);
  EXPECT_EQ(ended.clicks, 0u);
  EXPECT_TRUE(inputs().empty());
}

}  // namespace
}  // namespace pelorin::engines_test
