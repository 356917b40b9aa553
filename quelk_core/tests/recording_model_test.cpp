/*
 * Tests the checks a recording must pass, and the step that turns a raw capture into a finished
 * recording. Recording::check takes a step list and a timed flag, and either refuses it with one
 * RecordingFault or keeps the steps exactly as given. finish_recording takes a Capture and the way
 * recording stopped. It drops and cuts steps, adds releases for presses still down, shifts times
 * so the first step is at zero, and then applies the same check. It gives nothing when the result
 * is empty or refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "quelk_core/recording.hpp"

namespace quelk {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Move steps still carry a button, Left, so an expected move and an actual move compare equal
// field by field.
Step move(std::int64_t ms, std::int32_t x = 0, std::int32_t y = 0) {
  return Step{milliseconds(ms), StepAction::Move, MouseButton::Left, x, y};
}
Step down(std::int64_t ms, MouseButton b = MouseButton::Left, std::int32_t x = 0, std::int32_t y = 0) {
  return Step{milliseconds(ms), StepAction::Down, b, x, y};
}
Step up(std::int64_t ms, MouseButton b = MouseButton::Left, std::int32_t x = 0, std::int32_t y = 0) {
  return Step{milliseconds(ms), StepAction::Up, b, x, y};
}

struct CheckCase {
  const char* name;
  std::vector<Step> steps;
  bool timed;
  std::optional<RecordingFault> fault;
};

// Several cases break more than one rule, so the expected fault shows which check runs first. For
// example, move(5), down(0) untimed both starts late and has a time, and it gives TimeWhenUntimed.
// Equal neighbouring times pass. A step one nanosecond before the previous one fails, so times are
// compared in nanoseconds, not rounded to milliseconds.
TEST(RecordingCheck, RefusesTheFirstFaultInOrder) {
  const CheckCase cases[] = {
      {"one step", {move(0)}, true, std::nullopt},
      {"equal times", {move(0), down(5), up(5)}, true, std::nullopt},
      {"untimed zeros", {move(0), down(0)}, false, std::nullopt},
      {"empty", {}, true, RecordingFault::Empty},
      {"late start", {move(5), down(6)}, true, RecordingFault::LateStart},
      {"untimed with a time, before the first-step test", {move(5), down(0)}, false, RecordingFault::TimeWhenUntimed},
      {"back", {move(0), down(10), up(9)}, true, RecordingFault::TimeGoesBack},
      {"back by a nanosecond",
       {move(0), Step{nanoseconds(1'000'000'001), StepAction::Move}, Step{nanoseconds(1'000'000'000), StepAction::Move}},
       true,
       RecordingFault::TimeGoesBack},
  };
  for (const auto& c : cases) {
    auto checked = Recording::check(c.steps, c.timed);
    if (c.fault) {
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error(), *c.fault) << c.name;
      EXPECT_FALSE(text(*c.fault).empty());
    } else {
      // gtest builds the streamed message only when the assertion fails, so error() is read only
      // for a check that was refused.
      ASSERT_TRUE(checked.ok()) << c.name << ": " << text(checked.error());
      // An accepted list comes back step for step as given, and the timed flag is kept.
      EXPECT_EQ(checked->steps(), c.steps) << c.name;
      EXPECT_EQ(checked->timed(), c.timed) << c.name;
    }
  }
}

// kMaxRecordingSteps is the largest count accepted: the same list with one more step is refused as
// TooManySteps.
TEST(RecordingCheck, StepLimit) {
  std::vector<Step> steps(kMaxRecordingSteps, move(0));
  EXPECT_TRUE(Recording::check(steps, true).ok());
  steps.push_back(move(0));
  auto refused = Recording::check(std::move(steps), true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), RecordingFault::TooManySteps);
}

struct FinishCase {
  const char* name;
  Capture capture;
  RecordStop stop;
  std::optional<std::vector<Step>> expected;
  // Only the no-delays case sets this to false; its expected times are all zero.
  bool timed = true;
};

RecordOptions options(bool clicks, bool moves, bool delays) { return RecordOptions{clicks, moves, delays}; }

// In the first case, times 100, 150 and 180 shift by the first step's 100 to 0, 50 and 80. The
// Left press listed as held gets an up at 80, at the last step's position (9, 9). In the third
// case, the index 1 press is dropped as a taskbar press and move(40) is cut. The unreleased Right
// press is then released at time 30 at (2, 2). In the second case, index 4 is a taskbar press, so
// the last ordinary click ends at index 2.
TEST(FinishRecording, ReleasesCutsRebasesAndChecks) {
  const MouseButton L = MouseButton::Left;
  const MouseButton R = MouseButton::Right;
  const FinishCase cases[] = {
      {"a press still down at a hotkey stop is released at the last step",
       Capture{{move(100, 1, 1), down(150, L, 2, 2), move(180, 9, 9)}, {{false, L}}, {}, 0, options(true, true, true)},
       RecordStop::Hotkey,
       std::vector<Step>{move(0, 1, 1), down(50, L, 2, 2), move(80, 9, 9), up(80, L, 9, 9)}},
      {"after a button stop, the tail after the last ordinary click goes",
       Capture{{move(10), down(20, L, 5, 5), up(30, L, 5, 5), move(40), down(50, L, 7, 7), up(60, L, 7, 7), move(70)},
               {},
               {4},
               3,
               options(true, true, true)},
       RecordStop::Button,
       std::vector<Step>{move(0), down(10, L, 5, 5), up(20, L, 5, 5)}},
      {"an unreleased taskbar press inside the kept steps goes, an ordinary one gets its release",
       Capture{{down(0, R, 3, 3), down(10, L, 1, 1), down(20, L, 2, 2), up(30, L, 2, 2), move(40, 4, 4)},
               {},
               {1},
               4,
               options(true, true, true)},
       RecordStop::Closed,
       std::vector<Step>{down(0, R, 3, 3), down(20, L, 2, 2), up(30, L, 2, 2), up(30, R, 2, 2)}},
      {"held presses count as ordinary clicks unless on the taskbar",
       Capture{{move(5), down(10, L, 1, 1), move(20, 2, 2)}, {{false, L}, {true, R}}, {}, 0, options(true, true, true)},
       RecordStop::Button,
       std::vector<Step>{move(0), down(5, L, 1, 1), move(15, 2, 2), up(15, L, 2, 2)}},
      {"a button stop with no ordinary click keeps nothing",
       Capture{{move(10), down(20), up(30), move(40)}, {}, {1}, 0, options(true, true, true)},
       RecordStop::Button,
       std::nullopt},
      {"a limit stop keeps the tail",
       Capture{{down(10), up(20), move(30)}, {}, {}, 0, options(true, true, true)},
       RecordStop::Limit,
       std::vector<Step>{down(0), up(10), move(20)}},
      {"with clicks off, moves make a recording",
       Capture{{move(10), move(20)}, {}, {}, 0, options(false, true, true)},
       RecordStop::Button,
       std::vector<Step>{move(0), move(10)}},
      {"with clicks off, no move gives nothing",
       Capture{{down(10), up(20)}, {}, {}, 2, options(false, true, true)},
       RecordStop::Hotkey,
       std::nullopt},
      {"with clicks on, no press gives nothing",
       Capture{{move(10), move(20)}, {}, {}, 0, options(true, true, true)},
       RecordStop::Hotkey,
       std::nullopt},
      {"without delays every time is zero",
       Capture{{move(10), down(20), up(35)}, {}, {}, 3, options(true, true, false)},
       RecordStop::Hotkey,
       std::vector<Step>{move(0), down(0), up(0)},
       false},
      {"an empty capture gives nothing", Capture{{}, {{false, L}}, {}, 0, options(true, true, true)},
       RecordStop::Hotkey, std::nullopt},
      {"a cut past the steps keeps them",
       Capture{{down(10), up(20)}, {}, {}, 9, options(true, true, true)},
       RecordStop::Button,
       std::vector<Step>{down(0), up(10)}},
  };
  for (const auto& c : cases) {
    auto result = finish_recording(c.capture, c.stop);
    // A nullopt expectation means finish_recording must give no recording at all.
    if (!c.expected) {
      EXPECT_FALSE(result.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->steps(), *c.expected) << c.name;
    EXPECT_EQ(result->timed(), c.timed) << c.name;
  }
}

// Clicks are off, so a list of moves alone is a valid recording. It is refused with
// kMaxRecordingSteps + 1 steps and kept after pop_back leaves exactly kMaxRecordingSteps, so the
// limit applies to the finished steps.
TEST(FinishRecording, TooManyStepsGiveNothing) {
  Capture capture;
  capture.options = options(false, true, true);
  capture.steps.assign(kMaxRecordingSteps + 1, move(0));
  EXPECT_FALSE(finish_recording(capture, RecordStop::Limit).has_value());
  capture.steps.pop_back();
  EXPECT_TRUE(finish_recording(std::move(capture), RecordStop::Limit).has_value());
}

}  // namespace
}  // namespace quelk
