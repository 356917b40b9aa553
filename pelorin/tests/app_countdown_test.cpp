/*
 * Tests the countdown that precedes a power action: ten one-second ticks of a loop timer, checked
 * against a separate monotonic clock, a saved settings file and the power action on the tenth. The
 * fixture points settings_path at a temporary directory so each test can see whether the settings
 * were saved. The clock and the loop are advanced apart, so a test can make the clock disagree
 * with the timer and see the countdown called off with a log line. Further tests cover cancelling,
 * a notice that cannot stay on screen, a refused or late power answer, a countdown started by a
 * finished playback, and where the notice opens.
 */
#include <filesystem>
#include <thread>

#include "app/countdown.hpp"
#include "support/app_fixture.hpp"
#include "support/box_fixture.hpp"

namespace pelorin::testing {
namespace {

using namespace std::chrono_literals;
using quelk::PowerAction;
using quelk::usage::AppErrorKind;

class CountdownTest : public AppTest {
 protected:
  void SetUp() override {
    make_app();
    // The process id keeps test processes running side by side out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("pelorin-countdown-" + std::to_string(::getpid()));
    // A leftover directory is removed first, so a settings file from an earlier run cannot make an
    // exists check pass.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void begin(PowerAction action) {
    on_app([&](App& a) {
      a.settings_path = dir / "settings.json";
      a.begin_countdown(action);
    });
  }
  // One timer tick, the clock having moved by `clock_step` since the last one.
  void tick(std::chrono::milliseconds clock_step) {
    // The clock moves by its own step while the loop always moves 1 s, which fires the countdown
    // timer once.
    advance_clock(clock_step);
    loop.advance(1000ms);
  }
  bool counting() { return std::holds_alternative<CountdownActivity>(app().activity); }

  std::filesystem::path dir;
};

// Readings print in seconds with trailing zeros dropped: 12500 ms is 12.5s, 250 ms is 0.25s, and
// Duration(1000000001), a count of nanoseconds, is 1.000000001s; a missing reading prints as no
// reading.
TEST(ClockReadingText, ShortSecondsForm) {
  const std::pair<MonotonicReading, const char*> cases[] = {
      {std::nullopt, "no reading"},   {Duration(0), "0s"},           {Duration(3s), "3s"},
      {Duration(12500ms), "12.5s"},   {Duration(1000000001), "1.000000001s"}, {Duration(250ms), "0.25s"},
  };
  for (auto [reading, text] : cases) EXPECT_EQ(clock_reading_text(reading), text);
}

// The notice starts at 10 seconds left and is at 1 after nine ticks with nothing done; the tenth
// tick saves the settings, runs the action, hides the notice, stops the timer and leaves the state
// Idle.
TEST_F(CountdownTest, TenRegularTicksSaveTheSettingsAndActOnTheTenth) {
  for (PowerAction action : {PowerAction::Lock, PowerAction::SignOut, PowerAction::ShutDown}) {
    SCOPED_TRACE(static_cast<int>(action));
    // Each action starts with no recorded actions and no settings file, so its checks do not see
    // the previous action's.
    power->actions.clear();
    std::filesystem::remove(dir / "settings.json");
    begin(action);
    EXPECT_TRUE(windows.countdown->win.visible);
    EXPECT_EQ(windows.countdown->action_, static_cast<int>(action));
    EXPECT_EQ(windows.countdown->seconds_left_, 10);
    EXPECT_TRUE(handles->countdown_timer->active());
    for (int i = 0; i < 9; ++i) tick(1000ms);
    EXPECT_EQ(windows.countdown->seconds_left_, 1);
    EXPECT_TRUE(power->actions.empty());
    tick(1000ms);
    EXPECT_EQ(power->actions, std::vector<PowerAction>{action});
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
    EXPECT_FALSE(counting());
    EXPECT_FALSE(windows.countdown->win.visible);
    EXPECT_FALSE(handles->countdown_timer->active());
    EXPECT_EQ(app().recorder_state, RecorderState::Idle);
    EXPECT_TRUE(notices->shown.empty());
  }
}

// The clock starts at 1000 s: readings more than 3 s apart (1002 then 1005.5) or going backwards
// (1001 then 1000.999) call it off at once; the tenth tick also needs at least 9 s since the first
// reading, so 10 × 500 ms reaching 1005 s and 10 × 899 ms reaching 1008.99 s fail while 10 × 900
// ms and 9.999 s pass.
TEST_F(CountdownTest, ClockThatMisbehavesCallsTheCountdownOff) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> steps;  // clock steps of the ticks
    bool acts;
    const char* line;  // the log line's start, or nullptr
  };
  const Case cases[] = {
      {"a tick 3.5 s after the last one", {1000ms, 1000ms, 3500ms}, false,
       "the countdown was called off: the last two readings of its clock were 1002s and 1005.5s, where at most 3s "
       "may lie between two readings"},
      {"exactly 3 s between ticks still passes", {3000ms, 3000ms, 3000ms, 1000ms, 1000ms, 1000ms, 1000ms, 1000ms,
                                                   1000ms, 1000ms},
       true, nullptr},
      {"a clock going backwards", {1000ms, -1ms}, false,
       "the countdown was called off: the last two readings of its clock were 1001s and 1000.999s"},
      {"ticks faster than a second", {500ms, 500ms, 500ms, 500ms, 500ms, 500ms, 500ms, 500ms, 500ms, 500ms}, false,
       "the countdown was called off: its first reading was 1000s and its last 1005s, where at least 9s must lie "
       "between the two"},
      {"9.999 s in all", {999ms, 1000ms, 1000ms, 1000ms, 1000ms, 1000ms, 1000ms, 1000ms, 1000ms, 1000ms}, true,
       nullptr},
      {"exactly 9 s in all", {900ms, 900ms, 900ms, 900ms, 900ms, 900ms, 900ms, 900ms, 900ms, 900ms}, true, nullptr},
      {"just under 9 whole seconds", {899ms, 899ms, 899ms, 899ms, 899ms, 899ms, 899ms, 899ms, 899ms, 899ms}, false,
       "the countdown was called off: its first reading was 1000s and its last 1008.99s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.make_app();
    h.on_app([](App& a) { a.begin_countdown(PowerAction::Lock); });
    for (auto step : c.steps) {
      h.advance_clock(step);
      h.loop.advance(1000ms);
    }
    EXPECT_EQ(h.power->actions.size(), c.acts ? 1u : 0u);
    EXPECT_FALSE(std::holds_alternative<CountdownActivity>(h.app().activity));
    if (c.line) {
      ASSERT_FALSE(h.log.empty());
      // rfind at position 0 tests that the log line starts with the expected text, which may be
      // followed by more.
      EXPECT_EQ(h.log.back().rfind(c.line, 0), 0u) << h.log.back();
    }
  }
}

// Cancelled with one second left, nothing is saved or done, the tray and main window are freed,
// and the cancel time is kept from the clock; the two later ticks show that the stopped timer no
// longer acts.
TEST_F(CountdownTest, CancelAtOneSecondLeftDoesNothingAndNotesTheStop) {
  begin(PowerAction::ShutDown);
  for (int i = 0; i < 9; ++i) tick(1000ms);
  on_app([](App& a) { a.cancel_countdown(); });
  EXPECT_FALSE(counting());
  EXPECT_FALSE(windows.countdown->win.visible);
  EXPECT_EQ(tray->activities.back(), TrayActivity::None);
  EXPECT_FALSE(windows.main->recorder_busy_);
  EXPECT_EQ(app().last_countdown_stop, clock_now);
  tick(1000ms);
  tick(1000ms);
  EXPECT_TRUE(power->actions.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

// The countdown never acts if its notice fails to show, is hidden while it runs, or the clock has
// no first reading; twelve ticks are more than the ten it needs, so a countdown that went on would
// have acted.
TEST_F(CountdownTest, NeverActsWithoutItsNoticeOnScreen) {
  struct Case {
    const char* name;
    bool notice_fails;
    bool hidden_later;
    bool clock_missing;
    const char* line;
  };
  const Case cases[] = {
      {"notice cannot be shown", true, false, false,
       "the countdown was called off before it began: its notice could not be shown"},
      {"notice hidden by something else", false, true, false,
       "the countdown was called off: its notice is no longer on screen"},
      {"clock gives no first reading", false, false, true,
       "the countdown was called off before it began: its clock gave no reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.make_app();
    h.windows.countdown->win.fail_show = c.notice_fails;
    if (c.clock_missing) h.clock_now.reset();
    h.on_app([](App& a) { a.begin_countdown(PowerAction::ShutDown); });
    if (c.hidden_later) {
      h.advance_clock(1000ms);
      h.loop.advance(1000ms);
      (void)h.windows.countdown->win.hide();
    }
    for (int i = 0; i < 12; ++i) {
      h.advance_clock(1000ms);
      h.loop.advance(1000ms);
    }
    EXPECT_TRUE(h.power->actions.empty());
    EXPECT_EQ(h.app().recorder_state, RecorderState::Idle);
    EXPECT_FALSE(h.handles->countdown_timer->active());
    ASSERT_FALSE(h.log.empty());
    EXPECT_EQ(h.log.back(), c.line);
  }
}

// A refused action is still attempted once after the save, and is reported to usage with no OS
// code, shown as a PowerActionFailed notice and logged.
TEST_F(CountdownTest, RefusedQuickActionIsReportedAndShown) {
  power->refuse = true;
  begin(PowerAction::Lock);
  for (int i = 0; i < 10; ++i) tick(1000ms);
  EXPECT_EQ(power->actions.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));  // saved before the refused action
  ASSERT_EQ(usage->errors.size(), 1u);
  EXPECT_EQ(usage->errors[0].first.kind, AppErrorKind::PowerRefused);
  EXPECT_FALSE(usage->errors[0].first.os_code.has_value());
  EXPECT_EQ(notice_texts(), std::vector<std::string>{notice_text(NoticeKind::PowerActionFailed, {})});
  EXPECT_EQ(log.back().rfind("the power action was not carried out: ", 0), 0u) << log.back();
}

// Sleep and hibernate return only after the machine woke: silence is no refusal, a late refusal still
// reaches the user.
TEST_F(CountdownTest, SleepAnswersInTimeLateOrNever) {
  struct Case {
    const char* name;
    // hold keeps the power call from returning until release; refuse makes it fail.
    bool hold;       // the call has not returned when the wait is over
    bool refuse;
    bool notice_at_once;
    bool notice_after_release;
  };
  const Case cases[] = {
      {"done at once", false, false, false, false},
      {"refused at once", false, true, true, true},
      {"asleep past the wait, then done", true, false, false, false},
      {"refused after the wait", true, true, false, true},
  };
  for (PowerAction action : {PowerAction::Sleep, PowerAction::Hibernate}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(action)) + ": " + c.name);
      AppHarness h;
      // An answer that comes at once ends the wait when it comes, however long the wait may be, so on a
      // busy machine a slow start of the power thread cannot turn it into a late one.
      if (!c.hold) h.customize = [](AppServices& s) { s.power_answer_wait = std::chrono::seconds(30); };
      h.make_app();
      h.power->hold = c.hold;
      h.power->refuse = c.refuse;
      h.on_app([&](App& a) { a.begin_countdown(action); });
      for (int i = 0; i < 10; ++i) {
        h.advance_clock(1000ms);
        h.loop.advance(1000ms);
      }
      // Exactly one call is made in every case, whether or not it has returned.
      EXPECT_EQ(h.power->calls(), 1u);
      EXPECT_EQ(!h.notices->shown.empty(), c.notice_at_once);
      // Lets a held call return, so a late refusal can arrive.
      h.power->release();
      // The late answer comes as a posted closure.
      for (int i = 0; i < 200 && h.notices->shown.empty() && c.notice_after_release; ++i) {
        std::this_thread::sleep_for(5ms);
        h.loop.drain();
      }
      // A last pause and drain give an unexpected closure time to arrive, so the zero counts below
      // mean something.
      std::this_thread::sleep_for(20ms);
      h.loop.drain();
      EXPECT_EQ(h.notices->shown.size(), c.notice_after_release ? 1u : 0u);
      EXPECT_EQ(h.usage->errors.size(), c.notice_after_release ? 1u : 0u);
    }
  }
}

// A playback that ends with Finished and a power action for its finish goes straight into
// CountingDown with that action; stop_countdown returns the action and stops the timer and the
// recorder window's countdown.
TEST_F(AppTest, PlaybackFinishedWithAPowerActionCountsDownFromTheReport) {
  quelk::Settings settings;
  settings.on_finish = quelk::FinishAction::Hibernate;
  make_app(settings);
  on_app([](App& a) {
    a.recording = make_recording(1);
    a.recorder_state = RecorderState::Playing;
    a.start_playback(Trigger::Button);
  });
  report(PlaybackEnded{EndReason::Finished, 1, 0});
  EXPECT_EQ(app().recorder_state, RecorderState::CountingDown);
  EXPECT_TRUE(handles->countdown_timer->active());
  EXPECT_EQ(windows.countdown->action_, static_cast<int>(PowerAction::Hibernate));
  EXPECT_TRUE(windows.recorder->counting_down_);
  EXPECT_EQ(tray->activities.back(), TrayActivity::CountingDown);
  // What the notice's Cancel runs; that the program installs it is checked through the real start-up.
  on_app([](App& a) { EXPECT_EQ(a.stop_countdown(), PowerAction::Hibernate); });
  EXPECT_FALSE(handles->countdown_timer->active());
  EXPECT_FALSE(windows.recorder->counting_down_);
}

// ---- where the notice opens ----

struct NoticePlaceCase {
  const char* name;
  bool recorder_shown;
  std::optional<quelk::WindowGeometry> recorder, main;
  WindowPosition expected;
};
class CountdownPlacement : public BoxTest, public ::testing::WithParamInterface<NoticePlaceCase> {};

// The only warning before the action opens in the middle of the screen the playback's window is on,
// inside that screen's work area, whatever place it had before.
TEST_P(CountdownPlacement, CentredOnTheScreenOfThePlaybacksWindow) {
  const NoticePlaceCase& c = GetParam();
  start();
  if (c.recorder_shown) show_recorder();
  if (c.recorder) ops->add_window(kRecorderHandle, true, c.recorder);
  if (c.main) ops->add_window(kMainHandle, true, c.main);
  // A starting place and size the notice must either leave or be moved from.
  windows.countdown->win.pos = {7, 8};
  windows.countdown->win.size_width = 300;
  windows.countdown->win.size_height = 80;
  on_app([](App& a) { a.begin_countdown(PowerAction::ShutDown); });
  EXPECT_TRUE(windows.countdown->win.visible);
  EXPECT_EQ(windows.countdown->win.pos, c.expected);
}

// A second screen to the right of the first, with a taskbar of 40 pixels at the bottom of each.
constexpr quelk::Rect kFirstWork{0, 0, 1920, 1040};
constexpr quelk::Rect kSecondWork{1920, 0, 1280, 984};

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountdownPlacement,
    ::testing::Values(
        // 300+16 wide and 80+39 high with the frame.
        NoticePlaceCase{"recorder_on_the_second_screen", true, quelk::WindowGeometry{{2500, 700, 356, 200}, kSecondWork, 16, 39, 20},
                        quelk::WindowGeometry{{100, 100, 400, 300}, kFirstWork, 16, 39, 0}, WindowPosition{2402, 432}},
        NoticePlaceCase{"recorder_on_the_first_screen", true, quelk::WindowGeometry{{100, 500, 356, 200}, kFirstWork, 0, 0, 20},
                        quelk::WindowGeometry{{2000, 100, 400, 300}, kSecondWork, 0, 0, 0}, WindowPosition{810, 480}},
        NoticePlaceCase{"recorder_hidden_the_main_windows_screen", false,
                        quelk::WindowGeometry{{100, 500, 356, 200}, kFirstWork, 0, 0, 20},
                        quelk::WindowGeometry{{2000, 100, 400, 300}, kSecondWork, 0, 0, 0}, WindowPosition{2410, 452}},
        NoticePlaceCase{"no_geometry_stays_put", true, std::nullopt, std::nullopt, WindowPosition{7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorin::testing
