#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

#include "quelk_core/playback/player_steps.hpp"

namespace quelk::playback {
namespace {

using namespace std::chrono_literals;

Step step(StepAction action, Nanos time = 0ns, MouseButton button = MouseButton::Left, std::int32_t x = 0,
          std::int32_t y = 0) {
  Step s;
  s.time = time;
  s.action = action;
  s.button = button;
  s.x = x;
  s.y = y;
  return s;
}

struct SpeedCase {
  Speed speed;
  Nanos recorded;
  Nanos due;
};

class SpeedDeadline : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedDeadline, ScalesTheRecordedTimeFromThePassBase) {
  const auto& c = GetParam();
  const Nanos base = 7s;
  PassSchedule schedule(true, c.speed, base);
  const Step s = step(StepAction::Down, c.recorded);
  // `now` must not matter for a timed recording.
  EXPECT_EQ(schedule.deadline(s, 100s), base + c.due);
  EXPECT_EQ(schedule.deadline(s, 0s), base + c.due);
}

INSTANTIATE_TEST_SUITE_P(
    AllSevenSpeeds, SpeedDeadline,
    ::testing::Values(SpeedCase{Speed::Quarter, 1s, 4s}, SpeedCase{Speed::Half, 1s, 2s},
                      SpeedCase{Speed::ThreeQuarters, 1s, 1333333333ns}, SpeedCase{Speed::Normal, 1s, 1s},
                      SpeedCase{Speed::Double, 1s, 500ms}, SpeedCase{Speed::Triple, 1s, 333333333ns},
                      SpeedCase{Speed::Quadruple, 1s, 250ms}, SpeedCase{Speed::Quadruple, 1ms, 250us},
                      SpeedCase{Speed::Quarter, 0ns, 0ns},
                      // the longest step a recording holds, at the slowest speed
                      SpeedCase{Speed::Quarter, 3599999ms, 4 * 3599999ms}));

TEST(ScaledTime, SaturatesInsteadOfOverflowing) {
  const Nanos huge = Nanos::max() / 2;
  EXPECT_EQ(scaled_time(huge, 25), Nanos::max());
  EXPECT_EQ(scaled_time(Nanos::max(), 100), Nanos::max());
  EXPECT_EQ(scaled_time(Nanos::max(), 400), Nanos::max() / 4);
  // A base near the end of the clock cannot wrap round either.
  PassSchedule schedule(true, Speed::Quarter, Nanos::max() - 1s);
  EXPECT_EQ(schedule.deadline(step(StepAction::Move, 1s), 0s), Nanos::max());
}

TEST(PassSchedule, UntimedStepsFollowTheStepBefore) {
  PassSchedule schedule(false, Speed::Quarter, 3s);
  struct Case {
    StepAction action;
    Nanos due_after_now;
  };
  for (const auto& c : {Case{StepAction::Move, 0ms}, Case{StepAction::Down, 10ms}, Case{StepAction::Up, 10ms}}) {
    // The speed plays no part without recorded delays.
    EXPECT_EQ(schedule.deadline(step(c.action), 42s), 42s + c.due_after_now) << static_cast<int>(c.action);
  }
}

struct LateCase {
  Nanos late;
  bool shifts;
};

class Lateness : public ::testing::TestWithParam<LateCase> {};

TEST_P(Lateness, OnlyAStallAboveHalfASecondMovesTheRestOfThePass) {
  const auto& c = GetParam();
  PassSchedule schedule(true, Speed::Normal, 10s);
  const Step first = step(StepAction::Move, 1s);
  const Step later = step(StepAction::Move, 2s);
  const Nanos due = schedule.deadline(first, 0s);
  EXPECT_EQ(schedule.arrived(due, due + c.late), c.shifts);
  const Nanos shift = c.shifts ? c.late : 0ns;
  EXPECT_EQ(schedule.base(), 10s + shift);
  EXPECT_EQ(schedule.start(), 10s);
  EXPECT_EQ(schedule.deadline(later, 0s), 12s + shift);
}

INSTANTIATE_TEST_SUITE_P(Stalls, Lateness,
                         ::testing::Values(LateCase{-5ms, false}, LateCase{0ns, false}, LateCase{400ms, false},
                                           LateCase{500ms, false}, LateCase{500ms + 1ns, true},
                                           LateCase{600ms, true}, LateCase{3s, true}));

TEST(PassSchedule, StallsAddUpWithinAPass) {
  PassSchedule schedule(true, Speed::Normal, 0s);
  EXPECT_TRUE(schedule.arrived(1s, 1s + 600ms));
  EXPECT_TRUE(schedule.arrived(2s + 600ms, 2s + 600ms + 700ms));
  EXPECT_EQ(schedule.base(), 1300ms);
}

// A sequence of recorded presses and releases, and what the held list answers.
struct HeldOp {
  bool press;
  MouseButton button;
  bool sent;            // press: whether it went out
  bool expect_release;  // release: whether a release must be sent
};

TEST(HeldButtons, ReleasesFollowTheLatestPressOfTheirButton) {
  using B = MouseButton;
  struct Case {
    const char* name;
    std::vector<HeldOp> ops;
    std::vector<B> still_sent;  // what take_sent gives afterwards, in order
  };
  const std::vector<Case> cases = {
      {"a plain click", {{true, B::Left, true, false}, {false, B::Left, false, true}}, {}},
      {"a release with no press (recording began with the button down)", {{false, B::Right, false, true}}, {}},
      {"a press over the program's window hides its release",
       {{true, B::Left, false, false}, {false, B::Left, false, false}},
       {}},
      {"an own-window press between: the later release belongs to the latest press",
       {{true, B::Left, true, false}, {true, B::Left, false, false}, {false, B::Left, false, false}},
       {B::Left}},
      {"other buttons in between do not disturb a hidden press",
       {{true, B::Middle, false, false},
        {true, B::Right, true, false},
        {false, B::Right, false, true},
        {false, B::Middle, false, false}},
       {}},
      {"a recording that ends with buttons down",
       {{true, B::Right, true, false}, {true, B::Left, false, false}, {true, B::Middle, true, false}},
       {B::Right, B::Middle}},
  };
  for (const auto& c : cases) {
    HeldButtons held;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      const auto& op = c.ops[i];
      if (op.press) {
        held.pressed({static_cast<std::int32_t>(i), 5}, op.button, op.sent);
      } else {
        EXPECT_EQ(held.released(op.button), op.expect_release) << c.name << ", step " << i;
      }
    }
    const auto left = held.take_sent();
    std::vector<B> buttons;
    for (const auto& h : left) {
      buttons.push_back(h.button);
      EXPECT_TRUE(h.sent);
    }
    EXPECT_EQ(buttons, c.still_sent) << c.name;
    EXPECT_TRUE(held.empty()) << c.name;
  }
}

TEST(HeldButtons, EachHeldButtonIsReleasedAtItsOwnPoint) {
  HeldButtons held;
  held.pressed({10, 20}, MouseButton::Left, true);
  held.pressed({30, 40}, MouseButton::Right, true);
  const auto left = held.take_sent();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], (HeldButton{{10, 20}, MouseButton::Left, true}));
  EXPECT_EQ(left[1], (HeldButton{{30, 40}, MouseButton::Right, true}));
  EXPECT_TRUE(held.take_sent().empty());
}

TEST(PlanStep, EachStepAsksForItsInput) {
  using K = StepInput::Kind;
  struct Case {
    const char* name;
    bool press_first;  // a sent press of Left at (1, 1) is held before the step
    Step step;
    bool on_screen;
    bool own;
    K kind;
    std::size_t held_after;
  };
  const std::vector<Case> cases = {
      {"move", false, step(StepAction::Move, 0ns, MouseButton::Left, 4, 5), true, false, K::Move, 0},
      {"move off every screen still goes", false, step(StepAction::Move, 0ns, MouseButton::Left, -9000, 5), false,
       false, K::Move, 0},
      {"press", false, step(StepAction::Down, 0ns, MouseButton::Right, 4, 5), true, false, K::Press, 0},
      {"press off screen", false, step(StepAction::Down, 0ns, MouseButton::Right, 4, 5), false, false,
       K::OffScreen, 0},
      {"press off screen and over nothing of ours", false, step(StepAction::Down), false, true, K::OffScreen, 0},
      {"press on the program's window", false, step(StepAction::Down, 0ns, MouseButton::Left, 4, 5), true, true,
       K::Nothing, 1},
      {"release of a sent press", true, step(StepAction::Up, 0ns, MouseButton::Left, 7, 8), true, true,
       K::Release, 0},
      {"release with nothing held", false, step(StepAction::Up, 0ns, MouseButton::Middle, 7, 8), true, false,
       K::Release, 0},
      {"release of another button keeps the press", true, step(StepAction::Up, 0ns, MouseButton::Right), true,
       false, K::Release, 1},
  };
  for (const auto& c : cases) {
    HeldButtons held;
    if (c.press_first) held.pressed({1, 1}, MouseButton::Left, true);
    int own_asked = 0;
    PointQuestions ask{[&](ScreenPoint) { return c.on_screen; },
                       [&](ScreenPoint) {
                         ++own_asked;
                         return c.own;
                       }};
    const StepInput in = plan_step(c.step, held, ask);
    EXPECT_EQ(in.kind, c.kind) << c.name;
    EXPECT_EQ(in.at, (ScreenPoint{c.step.x, c.step.y})) << c.name;
    EXPECT_EQ(in.button, c.step.button) << c.name;
    EXPECT_EQ(held.held().size(), c.held_after) << c.name;
    if (c.kind == K::OffScreen || c.step.action != StepAction::Down) {
      EXPECT_EQ(own_asked, 0) << c.name;
    }
  }
}

TEST(PlanStep, APressLeftOutTakesItsReleaseWithIt) {
  HeldButtons held;
  PointQuestions ask{[](ScreenPoint) { return true; }, [](ScreenPoint p) { return p.x < 100; }};
  EXPECT_EQ(plan_step(step(StepAction::Down, 0ns, MouseButton::Left, 50, 0), held, ask).kind,
            StepInput::Kind::Nothing);
  EXPECT_EQ(plan_step(step(StepAction::Up, 0ns, MouseButton::Left, 500, 0), held, ask).kind,
            StepInput::Kind::Nothing);
  EXPECT_TRUE(held.empty());
}

TEST(Passes, NumberStaysAtTheLargestValue) {
  EXPECT_EQ(next_pass_number(0), 1u);
  EXPECT_EQ(next_pass_number(41), 42u);
  constexpr auto top = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(next_pass_number(top - 1), top);
  EXPECT_EQ(next_pass_number(top), top);
}

TEST(Passes, NextPassBeginsAfterTheGapOrTenMillisecondsAfterTheLastStart) {
  EXPECT_EQ(next_pass_start(std::nullopt, 5s, 2s), 2s + 10ms);
  EXPECT_EQ(next_pass_start(std::chrono::seconds(90), 5s, 2s), 95s);
  EXPECT_EQ(next_pass_start(std::chrono::seconds(24 * 3600), 5s, 2s), 5s + 24h);
  EXPECT_EQ(next_pass_start(std::chrono::seconds(1), Nanos::max() - 1ns, 0s), Nanos::max());
}

}  // namespace
}  // namespace quelk::playback
