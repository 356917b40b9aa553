/*
 * Tests of play_recording, which replays recorded mouse steps through a quelk::Input against the
 * fixture's virtual clock. Each test builds Steps with the helpers below and wraps them in a
 * PlaybackRequest whose link carries the fixture's stop flag, stop switch and report callback. It
 * then plays the request and compares the inputs the recording input saw, timed from kStart, and
 * the PlaybackPass and PlaybackEnded reports with the expected values. Table tests build a fresh
 * EngineFixture for each case, so no case inherits another's clock time, recorded inputs or
 * reports.
 */
#include <gtest/gtest.h>

#include "engines/player.hpp"
#include "engines_fixture.hpp"

namespace pelorin::engines_test {
namespace {

using quelk::MouseButton;
using quelk::Speed;
using quelk::Step;
using quelk::StepAction;
using K = InputRecord::Kind;

// Builds a Step with every field the tests compare filled in; the button defaults to Left, so
// moves made here always carry the same button.
Step step(Duration time, StepAction action, std::int32_t x, std::int32_t y, MouseButton b = MouseButton::Left) {
  Step s;
  s.time = time;
  s.action = action;
  s.button = b;
  s.x = x;
  s.y = y;
  return s;
}
Step move(Duration t, std::int32_t x, std::int32_t y) { return step(t, StepAction::Move, x, y); }
Step down(Duration t, std::int32_t x, std::int32_t y, MouseButton b = MouseButton::Left) {
  return step(t, StepAction::Down, x, y, b);
}
Step up(Duration t, std::int32_t x, std::int32_t y, MouseButton b = MouseButton::Left) {
  return step(t, StepAction::Up, x, y, b);
}

// What was sent, with times counted from the start of the test.
struct Sent {
  K kind;
  // The input's clock time minus kStart, so expectations are written as offsets such as 10ms.
  Duration at;
  quelk::Point point;
  // Defaults to Left because sent() stores the real button only for presses and releases, so moves
  // compare equal whatever button their record holds.
  MouseButton button = MouseButton::Left;
  // Member-wise equality over all four fields, which lets EXPECT_EQ compare whole vectors of Sent.
  friend bool operator==(const Sent&, const Sent&) = default;
};
// Lets gtest print a readable mismatch; kind and button appear as their integer values.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << static_cast<int>(s.kind) << " at " << s.at.count() << "ns (" << s.point.x << ","
            << s.point.y << ") b" << static_cast<int>(s.button) << "}";
}

// Combines gtest's fixture with EngineFixture, so tests reach clock, input, reports, stop_at and
// times_of directly.
class Player : public ::testing::Test, public EngineFixture {
 protected:
  // Recordings are timed unless the test says otherwise; the link ties the request to this
  // fixture's reports and stop switch.
  PlaybackRequest request(std::vector<Step> steps, bool timed = true) {
    PlaybackRequest r;
    r.steps = std::move(steps);
    r.timed = timed;
    r.link = link(ActivityKind::Playback, {1});
    return r;
  }
  // Plays through the fixture's recording input unless another Input, such as a SelectiveInput
  // wrapper, is passed to stand between the player and the recording.
  PlaybackEnded play(const PlaybackRequest& r, quelk::Input* through = nullptr) {
    return play_recording(r, *clock, through ? *through : *input);
  }
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : inputs()) {
      const bool button = r.kind == K::Press || r.kind == K::Release;
      // Records without a position become (0, 0).
      out.push_back({r.kind, r.time - kStart, r.at.value_or(quelk::Point{}), button ? r.button : MouseButton::Left});
    }
    return out;
  }
  std::vector<std::uint32_t> passes() const {
    std::vector<std::uint32_t> out;
    for (const auto& p : reports.of<PlaybackPass>()) out.push_back(p.pass);
    return out;
  }
};

// A move at once, a press at 1 s and a release at 1.5 s; at Normal speed the press and release
// land at exactly those times.
const std::vector<Step> kClick = {move(0ms, 5, 5), down(1s, 10, 20), up(1500ms, 10, 20)};

TEST_F(Player, EachSpeedScalesTheRecordedTimes) {
  struct Case {
    Speed speed;
    Duration press, release;
  };
  // Each speed divides the recorded times: Quarter turns 1 s into 4 s and 1.5 s into 6 s, while
  // ThreeQuarters turns 1 s into 1333333333 ns, truncated to whole nanoseconds. The move at 0
  // stays at kStart in every case.
  const Case cases[] = {
      {Speed::Quarter, 4s, 6s},          {Speed::Half, 2s, 3s},        {Speed::ThreeQuarters, 1333333333ns, 2s},
      {Speed::Normal, 1s, 1500ms},       {Speed::Double, 500ms, 750ms}, {Speed::Triple, 333333333ns, 500ms},
      {Speed::Quadruple, 250ms, 375ms},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps each speed's clock and recorded inputs apart.
    EngineFixture f;
    PlaybackRequest r;
    r.steps = kClick;
    r.speed = c.speed;
    r.link = f.link(ActivityKind::Playback);
    const PlaybackEnded ended = play_recording(r, *f.clock, *f.input);
    EXPECT_EQ(ended.reason, EndReason::Finished);
    EXPECT_EQ(ended.pass, 1u);
    const auto times = f.times_of(K::Press);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0] - kStart, c.press) << static_cast<int>(c.speed);
    EXPECT_EQ(f.times_of(K::Release).at(0) - kStart, c.release) << static_cast<int>(c.speed);
    EXPECT_EQ(f.times_of(K::Move).at(0), kStart);
    // Once play_recording has returned, the stop switch is expected to hold no flag.
    EXPECT_FALSE(f.stop_switch->holds_flag());
  }
}

TEST_F(Player, AQuarterOfAMillisecondAtFourTimesTheSpeed) {
  auto r = request({move(0ms, 1, 1), move(1ms, 2, 2)});
  r.speed = Speed::Quadruple;
  play(r);
  // 1 ms at four times the speed becomes 250 µs, so scaling keeps sub-millisecond precision.
  EXPECT_EQ(times_of(K::Move), (std::vector<Duration>{kStart, kStart + 250us}));
}

TEST_F(Player, UntimedRecordingsSpaceButtonsTenMillisecondsApart) {
  // With timed set to false, recorded times are ignored. Each press and release goes 10 ms after
  // the step before, and moves go at once: the press lands at 10 ms, the move at 10 ms and the
  // release at 20 ms.
  play(request({move(0ms, 1, 1), down(0ms, 2, 2), move(0ms, 3, 3), up(0ms, 4, 4)}, false));
  EXPECT_EQ(sent(), (std::vector<Sent>{{K::Move, 0ms, {1, 1}},
                                       {K::Press, 10ms, {2, 2}},
                                       {K::Move, 10ms, {3, 3}},
                                       {K::Release, 20ms, {4, 4}}}));
}

TEST_F(Player, OnlyAStallAboveHalfASecondShiftsTheRestOfThePass) {
  struct Case {
    Duration stall;
    std::vector<Duration> moves;  // times of the four moves
  };
  // Traced for 150 ms: the second move is due at 100 ms and arrives at 250 ms. The third, due at
  // 200 ms, has already passed and goes at 250 ms. The fourth keeps its 300 ms. For 600 ms, which
  // is above the half-second limit, every later step moves by 600 ms instead.
  const Case cases[] = {
      {600ms, {0ms, 100ms + 600ms, 200ms + 600ms, 300ms + 600ms}},
      {501ms, {0ms, 100ms + 501ms, 200ms + 501ms, 300ms + 501ms}},
      // Not shifted: the late step goes at once and the next ones are sent without waiting until the
      // schedule is met.
      {500ms, {0ms, 600ms, 600ms, 600ms}},
      {400ms, {0ms, 500ms, 500ms, 500ms}},
      {150ms, {0ms, 250ms, 250ms, 300ms}},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    // The counter lives behind a shared_ptr because the lambda is not mutable, so a captured int
    // could not be incremented.
    f.input->on_input([&f, c, n = std::make_shared<int>(0)](const InputRecord&) {
      // The thread stalls before the second step (due at 100 ms) and arrives `stall` late.
      if (++*n == 1) f.clock->advance(100ms + c.stall);
    });
    PlaybackRequest r;
    r.steps = {move(0ms, 0, 0), move(100ms, 1, 1), move(200ms, 2, 2), move(300ms, 3, 3)};
    r.link = f.link(ActivityKind::Playback);
    play_recording(r, *f.clock, *f.input);
    std::vector<Duration> times;
    for (Duration t : f.times_of(K::Move)) times.push_back(t - kStart);
    EXPECT_EQ(times, c.moves) << c.stall.count();
  }
}

TEST_F(Player, HeldButtonsAreReleasedWhateverEndsThePass) {
  // Error code 87 is expected back in PlaybackEnded.error_code for the InputFailed case.
  const quelk::InputError refused{quelk::InputError::Reason::Refused, 87};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Duration stop_at;  // since the start; 0: never
    bool refuse_third_move;
    EndReason reason;
    std::uint32_t played;
    std::vector<Sent> last;  // the final inputs: the releases of what was held
  };
  // Releases go out at the position of their press, not the pointer's last position. For example,
  // the stopped case releases at (10, 10) at the 1 s stop, although the move went to (30, 30). A
  // pass that ends early does not count, so played is 0 for every case except the one that
  // finished.
  const Case cases[] = {
      {"a recording that ends with buttons down",
       {down(0ms, 10, 10), down(5ms, 20, 20, MouseButton::Right), move(10ms, 30, 30)}, 0ms, false,
       EndReason::Finished, 1, {{K::Release, 10ms, {10, 10}}, {K::Release, 10ms, {20, 20}, MouseButton::Right}}},
      {"stopped while a button is down", {down(0ms, 10, 10), move(50ms, 30, 30), up(5s, 30, 30)}, 1s, false,
       EndReason::Stopped, 0, {{K::Release, 1s, {10, 10}}}},
      {"refused input while a button is down", {down(0ms, 10, 10), move(1ms, 30, 30), move(2ms, 31, 31)}, 0ms,
       true, EndReason::InputFailed, 0, {{K::Release, 2ms, {10, 10}}}},
      {"a press on no monitor while another is down",
       {down(0ms, 10, 10, MouseButton::Middle), down(1ms, -50, -50)}, 0ms, false, EndReason::OffScreen, 0,
       {{K::Release, 1ms, {10, 10}, MouseButton::Middle}}},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    // Wraps the fixture's input so the chosen input can be refused while the rest still reach the
    // recording.
    SelectiveInput flaky(f.input);
    if (c.refuse_third_move) flaky.refuse(K::Move, 1, refused);
    PlaybackRequest r;
    r.steps = c.steps;
    r.link = f.link(ActivityKind::Playback);
    if (c.stop_at > 0ms) f.stop_at(kStart + c.stop_at);
    const PlaybackEnded ended = play_recording(r, *f.clock, flaky);
    EXPECT_EQ(ended.reason, c.reason) << c.name;
    EXPECT_EQ(ended.pass, c.played) << c.name;
    EXPECT_EQ(ended.error_code, c.reason == EndReason::InputFailed ? 87u : 0u) << c.name;
    std::vector<Sent> all;
    for (const auto& rec : f.input->records()) {
      // Reads the records directly and assumes every record has a position; only moves have their
      // button forced to Left.
      all.push_back({rec.kind, rec.time - kStart, *rec.at, rec.kind == K::Move ? MouseButton::Left : rec.button});
    }
    ASSERT_GE(all.size(), c.last.size()) << c.name;
    // Only the tail is compared, since what comes before the releases differs from case to case.
    EXPECT_EQ(std::vector<Sent>(all.end() - static_cast<std::ptrdiff_t>(c.last.size()), all.end()), c.last)
        << c.name;
  }
}

TEST_F(Player, AReleaseThatIsRefusedIsTriedAgainAsThePassEnds) {
  SelectiveInput flaky(input);
  // The refused release carries code 5, which the end report is expected to repeat.
  flaky.refuse(K::Release, 0, {quelk::InputError::Reason::Refused, 5}, 1);
  const PlaybackEnded ended = play(request({down(0ms, 10, 10), up(20ms, 12, 12)}), &flaky);
  EXPECT_EQ(ended.reason, EndReason::InputFailed);
  EXPECT_EQ(ended.error_code, 5u);
  // The release appears once at 20 ms, and the pass still ends as InputFailed with the refusal's
  // code.
  EXPECT_EQ(sent(), (std::vector<Sent>{{K::Press, 0ms, {10, 10}}, {K::Release, 20ms, {12, 12}}}));
}

TEST_F(Player, PressesOnTheProgramsWindowAreLeftOutWithTheirReleases) {
  // Window 1 covers (0, 0) to (100, 100), so the left press at (50, 50) falls on it.
  input->add_window(1, {0, 0, 100, 100}, false);
  play(request({down(0ms, 50, 50), down(1ms, 500, 500, MouseButton::Right), up(2ms, 600, 600),
                up(3ms, 510, 510, MouseButton::Right), up(4ms, 50, 50, MouseButton::Middle)}));
  // The left press over our window and its release (elsewhere) are not sent; a release whose press is
  // not in the recording still goes out.
  EXPECT_EQ(sent(), (std::vector<Sent>{{K::Press, 1ms, {500, 500}, MouseButton::Right},
                                       {K::Release, 3ms, {510, 510}, MouseButton::Right},
                                       {K::Release, 4ms, {50, 50}, MouseButton::Middle}}));
}

TEST_F(Player, APressDueSoonHasItsPlaceAskedForBeforeTheWait) {
  play(request({down(0ms, 5, 5), up(1ms, 5, 5), move(2ms, 1, 1), down(22ms, 10, 10), up(25ms, 10, 10),
                down(46ms, 30, 30), up(47ms, 30, 30)}));
  // Asked when the step before went out: the first press is due at once and the second 20 ms after
  // the move; the third, 21 ms after the release before it, asks at its deadline. Moves and releases
  // ask nothing.
  using ReadAhead = quelk::testing::RecordingInput::ReadAhead;
  EXPECT_EQ(input->read_aheads(),
            (std::vector<ReadAhead>{{kStart, quelk::Point{5, 5}}, {kStart + 2ms, quelk::Point{10, 10}}}));
  // The asks ahead of time do not move the presses: each one still goes at its recorded time.
  EXPECT_EQ(times_of(K::Press), (std::vector<Duration>{kStart, kStart + 22ms, kStart + 46ms}));
}

TEST_F(Player, APressOnNoMonitorEndsThePlaybackBeforeAnythingOfItIsSent) {
  auto r = request({move(0ms, 1, 1), down(10ms, 3000, 10)});
  // Uncounted, so only the off-screen press can end this playback; the press at x = 3000 ends it
  // with pass 0 after only the first move.
  r.counted = false;
  const PlaybackEnded ended = play(r);
  EXPECT_EQ(ended.reason, EndReason::OffScreen);
  EXPECT_EQ(ended.pass, 0u);
  EXPECT_EQ(sent(), (std::vector<Sent>{{K::Move, 0ms, {1, 1}}}));
}

TEST_F(Player, PassesGapsAndStops) {
  struct Case {
    const char* name;
    bool counted;
    std::uint32_t count;
    std::optional<std::chrono::seconds> gap;
    Duration stop_at;  // 0: never
    EndReason reason;
    std::uint32_t played;
    std::vector<Duration> pass_starts;
  };
  // A recording of 30 ms.
  const Case cases[] = {
      {"three counted passes, no gap", true, 3, std::nullopt, 0ms, EndReason::Finished, 3, {0ms, 30ms, 60ms}},
      {"two passes five seconds apart", true, 2, std::chrono::seconds(5), 0ms, EndReason::Finished, 2,
       {0ms, 5030ms}},
      {"stopped during the gap", true, 5, std::chrono::seconds(5), 2s, EndReason::Stopped, 1, {0ms}},
      {"stopped during the second pass", true, 5, std::nullopt, 45ms, EndReason::Stopped, 1, {0ms, 30ms}},
      {"until stopped", false, 0, std::nullopt, 100ms, EndReason::Stopped, 3, {0ms, 30ms, 60ms, 90ms}},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    PlaybackRequest r;
    r.steps = {move(0ms, 1, 1), move(30ms, 2, 2)};
    r.counted = c.counted;
    r.count = c.count;
    r.gap = c.gap;
    r.link = f.link(ActivityKind::Playback);
    if (c.stop_at > 0ms) f.stop_at(kStart + c.stop_at);
    const PlaybackEnded ended = play_recording(r, *f.clock, *f.input);
    EXPECT_EQ(ended.reason, c.reason) << c.name;
    EXPECT_EQ(ended.pass, c.played) << c.name;
    std::vector<Duration> starts;
    const auto moves = f.times_of(K::Move);
    // Every pass sends two moves, so every other move marks a pass start. When stopped at 45 ms,
    // the moves are 0, 30 and 30, which gives starts of 0 and 30.
    for (std::size_t i = 0; i < moves.size(); i += 2) starts.push_back(moves[i] - kStart);
    EXPECT_EQ(starts, c.pass_starts) << c.name;
    std::vector<std::uint32_t> numbers;
    for (const auto& p : f.reports.of<PlaybackPass>()) numbers.push_back(p.pass);
    ASSERT_EQ(numbers.size(), c.pass_starts.size()) << c.name;
    // Pass reports number from 1, one for each pass started, including one that a stop interrupts.
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1) << c.name;
    // Exactly one end report, the last one.
    EXPECT_EQ(f.reports.of<PlaybackEnded>().size(), 1u) << c.name;
    EXPECT_TRUE(std::holds_alternative<PlaybackEnded>(f.reports.all().back())) << c.name;
  }
}

TEST_F(Player, AOneStepRecordingUntilStoppedStartsAPassEveryTenMilliseconds) {
  auto r = request({move(0ms, 7, 7)});
  r.counted = false;
  // Passes of a one-step recording start 10 ms apart; with the stop at 55 ms, six moves go out,
  // from 0 to 50 ms, and all six passes count.
  stop_at(kStart + 55ms);
  const PlaybackEnded ended = play(r);
  EXPECT_EQ(ended.reason, EndReason::Stopped);
  EXPECT_EQ(ended.pass, 6u);
  EXPECT_EQ(times_of(K::Move), (std::vector<Duration>{kStart, kStart + 10ms, kStart + 20ms, kStart + 30ms,
                                                      kStart + 40ms, kStart + 50ms}));
}

TEST_F(Player, AHotkeyStartWaitsForItsModifiers) {
  // The first modifier is held until 300 ms, and the playback's first move waits until then.
  input->hold_modifiers({true, false, false}, kStart + 300ms);
  auto r = request({move(0ms, 1, 1)});
  r.modifiers = TriggerModifiers{true, false, false};
  play(r);
  EXPECT_EQ(times_of(K::Move), (std::vector<Duration>{kStart + 300ms}));

  EngineFixture f;
  // Held with no release time, so the wait lasts until the stop at 1 s, and no pass starts or is
  // reported.
  f.input->hold_modifiers({true, false, false});
  f.stop_at(kStart + 1s);
  PlaybackRequest held;
  held.steps = {move(0ms, 1, 1)};
  held.modifiers = TriggerModifiers{true, false, false};
  held.link = f.link(ActivityKind::Playback);
  const PlaybackEnded ended = play_recording(held, *f.clock, *f.input);
  EXPECT_EQ(ended.reason, EndReason::Stopped);
  EXPECT_EQ(ended.pass, 0u);
  EXPECT_TRUE(f.reports.of<PlaybackPass>().empty());
}

}  // namespace
}  // namespace pelorin::engines_test
