/*
 * Tests the main window's logic: reading and checking the click fields into the settings, the
 * delayed save after edits, what closing the window does, picking a location through an overlay,
 * and building help addresses. Each action runs on the app thread through on_app, against a fake
 * window that holds the field texts. Refusals show up as notices, and a refused read must leave
 * the stored click settings as they were. SavedSettings uses a real temporary directory, so saves
 * can be seen as a settings file.
 */
#include "app/main_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/boxes.hpp"
#include "entry/shell.hpp"
#include "quelk_sys_testing/fake_windows.hpp"
#include "support/app_fixture.hpp"

namespace pelorin {
namespace {

using testing::AppTest;

// An overlay that only keeps the task it is given, so the test can read the task's texts and
// deliver a pick result by hand.
class CapturedOverlay final : public quelk::Overlay {
 public:
  CapturedOverlay() = default;
  // Notes whether the window was on the screen as the overlay started.
  explicit CapturedOverlay(const testing::FakeToolkitWindow* watched) : watched_(watched) {}
  void start(quelk::OverlayTask t) override {
    task.emplace(std::move(t));
    // Read at start so the test can tell whether the overlay began before the watched window was
    // hidden.
    if (watched_) shown_at_start = watched_->visible;
  }
  std::optional<quelk::OverlayTask> task;
  std::optional<bool> shown_at_start;

 private:
  const testing::FakeToolkitWindow* watched_ = nullptr;
};

// Field texts as a user would type them; the defaults make a valid 100 ms interval with the
// offset, count and spot switches all off.
struct Fields {
  std::string hours = "0", minutes = "0", seconds = "0", millis = "100", variation = "40", count = "1", x = "",
              y = "";
  bool vary = false, counted = false, use_spot = false;
  std::int32_t button = 0, kind = 0;
};

// Sets every field, so each case starts from a known window state and not from whatever the
// previous case left.
void fill(testing::FakeAppWindow& w, const Fields& f) {
  w.set_interval_hours(f.hours);
  w.set_interval_minutes(f.minutes);
  w.set_interval_seconds(f.seconds);
  w.set_interval_millis(f.millis);
  w.set_variation(f.variation);
  w.set_count(f.count);
  w.set_spot_x(f.x);
  w.set_spot_y(f.y);
  w.set_vary(f.vary);
  w.set_counted(f.counted);
  w.set_use_spot(f.use_spot);
  w.set_button(f.button);
  w.set_kind(f.kind);
}

struct NoticeCase {
  const char* name;
  Fields fields;
  const char* notice;  // nullptr: accepted
};

class ReadClickSettings : public AppTest, public ::testing::WithParamInterface<NoticeCase> {};

// On refusal exactly one notice appears, naming the first rule broken, and app.settings.click must
// still equal the copy taken before the read.
TEST_P(ReadClickSettings, ShowsTheFirstRefusalOrTakesTheValues) {
  const NoticeCase& c = GetParam();
  App& app = make_app();
  const quelk::ClickSettings before = app.settings.click;
  fill(*windows.main, c.fields);
  bool accepted = false;
  on_app([&](App& a) { accepted = read_click_settings(a, *windows.main); });
  if (c.notice) {
    EXPECT_FALSE(accepted);
    ASSERT_EQ(notice_texts().size(), 1u);
    EXPECT_EQ(notice_texts()[0], c.notice);
    EXPECT_EQ(app.settings.click, before);
  } else {
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(notice_texts().empty());
  }
}

// Builds a Fields from the defaults with only the edits a case needs.
Fields with(std::function<void(Fields&)> edit) {
  Fields f;
  edit(f);
  return f;
}

const char* const kNotWhole = "Enter whole numbers in the click interval boxes.";
const char* const kZero = "The click interval adds up to zero. Enter at least 1 millisecond.";
const char* const kLong = "The longest click interval is 24 hours.";
const char* const kOffset = "Enter the random offset as a whole number of milliseconds, 1 or more.";
const char* const kCount = "Enter a repeat count from 1 to 9,999,999.";
const char* const kSpot = "Pick a location, or enter whole numbers for X and Y.";

// The cases trace these rules. Blank parts count as zero, and a plus sign with spaces around it is
// accepted. The interval must total from 1 ms to 24 hours, so 24 h plus 0 ms (86,400,000 ms)
// passes and one more millisecond fails. Offset, count and spot are checked only when their switch
// is on. The interval is checked before the offset, so the last case reports the zero interval.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadClickSettings,
    ::testing::Values(
        NoticeCase{"defaults", Fields{}, nullptr},
        NoticeCase{"blanks_and_plus", with([](Fields& f) { f.hours = " "; f.minutes = ""; f.millis = " +5 "; }), nullptr},
        NoticeCase{"letters", with([](Fields& f) { f.seconds = "1a"; }), kNotWhole},
        NoticeCase{"negative", with([](Fields& f) { f.minutes = "-1"; }), kNotWhole},
        NoticeCase{"zero", with([](Fields& f) { f.millis = "0"; }), kZero},
        NoticeCase{"exactly_a_day", with([](Fields& f) { f.hours = "24"; f.millis = "0"; }), nullptr},
        NoticeCase{"a_day_and_a_millisecond", with([](Fields& f) { f.hours = "24"; f.millis = "1"; }), kLong},
        // Four of the largest 32-bit values add up far beyond 32 bits and are still refused as too long.
        NoticeCase{"largest_parts", with([](Fields& f) {
                     f.hours = f.minutes = f.seconds = f.millis = "4294967295";
                   }), kLong},
        NoticeCase{"millis_wrap_to_zero_in_32_bits", with([](Fields& f) { f.millis = "4294967295"; f.seconds = "1"; }), kLong},
        NoticeCase{"offset_zero_while_vary", with([](Fields& f) { f.vary = true; f.variation = "0"; }), kOffset},
        NoticeCase{"offset_bad_but_unused", with([](Fields& f) { f.variation = "x"; }), nullptr},
        NoticeCase{"count_zero_while_counted", with([](Fields& f) { f.counted = true; f.count = "0"; }), kCount},
        NoticeCase{"count_too_big_while_counted", with([](Fields& f) { f.counted = true; f.count = "10000000"; }), kCount},
        NoticeCase{"count_bad_but_unused", with([](Fields& f) { f.count = "0"; }), nullptr},
        NoticeCase{"spot_empty_while_used", with([](Fields& f) { f.use_spot = true; }), kSpot},
        NoticeCase{"spot_negative", with([](Fields& f) { f.use_spot = true; f.x = "-20"; f.y = " 10 "; }), nullptr},
        NoticeCase{"interval_before_offset", with([](Fields& f) { f.millis = "0"; f.vary = true; f.variation = "0"; }), kZero}),
    [](const auto& info) { return std::string(info.param.name); });

// An accepted read copies only the fields in use. The count stays 7 because counting is off and
// its text is never read. The out-of-range button 9 becomes Left, kind 1 becomes Double, and the
// spot keeps its negative Y.
TEST_F(AppTest, AcceptedFieldsBecomeTheClickSettingsAndUnusedBadValuesKeepTheStoredOnes) {
  App& app = make_app();
  app.settings.click.count = 7;
  fill(*windows.main, with([](Fields& f) {
         f.hours = "1"; f.minutes = "2"; f.seconds = "3"; f.millis = "4";
         f.count = "nope"; f.button = 9; f.kind = 1; f.use_spot = true; f.x = "10"; f.y = "-20";
       }));
  on_app([&](App& a) { EXPECT_TRUE(read_click_settings(a, *windows.main)); });
  const quelk::ClickSettings& c = app.settings.click;
  EXPECT_EQ(c.interval, (quelk::Interval{1, 2, 3, 4}));
  EXPECT_EQ(c.count, 7u);
  EXPECT_EQ(c.button, quelk::MouseButton::Left);
  EXPECT_EQ(c.kind, quelk::ClickKind::Double);
  EXPECT_TRUE(c.use_spot);
  EXPECT_EQ(c.spot, (quelk::ScreenPoint{10, -20}));
}

// Each test gets its own directory, named after the test and this fixture's address so no two
// tests share one. It also gets a timer on the fake loop that saves the settings on the app thread
// when it fires.
class SavedSettings : public AppTest {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("pelorin-main-window-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // Clears anything an earlier run left behind before creating the directory, so saved() only
    // sees a file this test wrote.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    App& app = make_app();
    app.settings_path = dir / "settings.json";
    timer = loop.make_timer([this] { on_app([](App& a) { a.save_settings(); }); });
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  bool saved() const { return std::filesystem::exists(dir / "settings.json"); }
  std::filesystem::path dir;
  std::unique_ptr<Timer> timer;
};

// Each edit restarts the save timer. The edits land at 0, 200 and 400 ms and the loop ends at 600
// ms, so the save is due 500 ms after the last edit, at 900 ms: at 899 ms there is no file, at 900
// ms there is.
TEST_F(SavedSettings, ABurstOfEditsIsSavedOnceHalfASecondAfterTheLast) {
  for (const char* millis : {"2", "25", "250"}) {
    windows.main->set_interval_millis(millis);
    on_app([&](App& a) { settings_edited(a, *windows.main, timer.get()); });
    loop.advance(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(saved());
  loop.advance(std::chrono::milliseconds(299));
  EXPECT_FALSE(saved());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(saved());
  EXPECT_EQ(app().settings.click.interval.millis, 250u);
  // A refused edit changes nothing and shows nothing.
  windows.main->set_interval_millis("0");
  // A refused edit keeps the last accepted 250 and, unlike read_click_settings called directly,
  // shows no notice.
  on_app([&](App& a) { settings_edited(a, *windows.main, timer.get()); });
  EXPECT_EQ(app().settings.click.interval.millis, 250u);
  EXPECT_TRUE(notice_texts().empty());
}

// One close scenario: whether a tray is present, the state set up before the close, the answer
// expected, and whether the app quits or hides to the tray.
struct CloseCase {
  const char* name;
  TrayPresence tray;
  std::function<void(App&, testing::FakeAppWindow&)> prepare;
  CloseAnswer answer;
  bool quits;
  bool hides_to_tray;
};

class CloseMainWindow : public SavedSettings, public ::testing::WithParamInterface<CloseCase> {};

// The save timer is left pending before the close. Hiding to the tray must save at once and stop
// the timer, while KeepShown must leave it running.
TEST_P(CloseMainWindow, DecidesInOrder) {
  const CloseCase& c = GetParam();
  (void)windows.main->window().show();
  windows.main->win.pos = WindowPosition{30, 40};
  if (c.prepare) c.prepare(app(), *windows.main);
  timer->start(kSaveDelay, false);
  CloseAnswer answer = CloseAnswer::KeepShown;
  on_app([&](App& a) { answer = close_main_window(a, windows.ui(), c.tray, timer.get()); });
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(app().quit_state != QuitState::Running, c.quits);
  if (c.hides_to_tray) {
    EXPECT_TRUE(app().hidden_in_tray);
    EXPECT_FALSE(windows.main->win.visible);
    EXPECT_TRUE(saved());
    EXPECT_FALSE(timer->active());
  }
  if (c.answer == CloseAnswer::KeepShown) {
    EXPECT_TRUE(timer->active());
  }
}

// Both parts of TrayPresence are set, the tray thread and the icon, so a close can hide to the
// tray.
const TrayPresence kTray{true, true};

// The cases: without a tray thread or without an icon the close quits; during a pick, or with the
// window already in the tray, it just hides; an open box keeps the window shown; otherwise the
// window hides to the tray.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseMainWindow,
    ::testing::Values(
        CloseCase{"no_tray_thread_quits", TrayPresence{false, true}, nullptr, CloseAnswer::Hide, true, false},
        CloseCase{"no_icon_quits", TrayPresence{true, false}, nullptr, CloseAnswer::Hide, true, false},
        CloseCase{"picking_closes", kTray, [](App& a, auto&) { a.pick_state = PickState::Picking; }, CloseAnswer::Hide,
                  false, false},
        CloseCase{"already_in_tray_closes", kTray, [](App& a, auto&) { a.hidden_in_tray = true; }, CloseAnswer::Hide,
                  false, false},
        CloseCase{"box_open_keeps_it", kTray, [](App& a, auto&) { a.box = OpenBox::plain(BoxKind::ClickHotkeys); },
                  CloseAnswer::KeepShown, false, false},
        CloseCase{"otherwise_to_the_tray", kTray, nullptr, CloseAnswer::Hide, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first close stores 30,40. The second closes a minimised window that reports a far-off
// position, and the stored 30,40 must survive it.
TEST_F(SavedSettings, ClosingToTheTrayStoresThePositionUnlessMinimised) {
  (void)windows.main->window().show();
  windows.main->win.pos = WindowPosition{30, 40};
  on_app([&](App& a) { close_main_window(a, windows.ui(), kTray, timer.get()); });
  EXPECT_EQ(app().settings.window_position, (quelk::ScreenPoint{30, 40}));

  // Clears the flag so the second close is handled as a fresh close and not as one from the tray.
  app().hidden_in_tray = false;
  (void)windows.main->window().show();
  windows.main->window().minimize();
  windows.main->win.pos = WindowPosition{-32000, -32000};
  on_app([&](App& a) { close_main_window(a, windows.ui(), kTray, timer.get()); });
  EXPECT_EQ(app().settings.window_position, (quelk::ScreenPoint{30, 40}));
}

// A pick starts the overlay and then hides the window, and a second pick is refused. Applying the
// picked point shows the window again, fills the spot fields and saves the settings.
TEST_F(SavedSettings, APickHidesTheWindowAndAPickedPointFillsTheFields) {
  fill(*windows.main, Fields{});
  (void)windows.main->window().show();
  const std::uint64_t main_handle = windows.main->window().native_handle();
  ASSERT_NE(main_handle, 0u);
  CapturedOverlay overlay(&windows.main->win);
  std::optional<quelk::PickResult> delivered;
  bool started = false;
  // The frame as the system reports it, title bar included: larger than the window's own area.
  const quelk::Rect frame{50, 60, 404, 330};
  const auto ops = quelk::testing::FakeWindows::make();
  ops->add_window(main_handle, true, quelk::WindowGeometry{frame, {0, 0, 1920, 1040}, 2, 28, 0});
  on_app([&](App& a) {
    started = start_pick(a, windows.ui(), overlay, ops.get(), [&](quelk::PickResult r) { delivered = r; });
  });
  ASSERT_TRUE(started);
  EXPECT_EQ(app().pick_state, PickState::Picking);
  EXPECT_FALSE(windows.main->win.visible);
  // The overlay holds the input before the window goes: what the user does at the hide reaches no program
  // that the window uncovers.
  EXPECT_EQ(overlay.shown_at_start, std::optional<bool>(true));
  ASSERT_TRUE(overlay.task);
  EXPECT_EQ(overlay.task->hint, windows.main->texts.pick_hint());
  EXPECT_EQ(overlay.task->position, windows.main->texts.pick_position());

  // A second pick while one runs is refused.
  CapturedOverlay second;
  on_app([&](App& a) { EXPECT_FALSE(start_pick(a, windows.ui(), second, ops.get(), [](quelk::PickResult) {})); });
  EXPECT_FALSE(second.task);

  // Delivering the reply hands the result to the callback given to start_pick; the test then
  // applies it itself with apply_pick on the app thread.
  overlay.task->reply.deliver(quelk::PickResult::at(quelk::Point{10, -20}));
  ASSERT_TRUE(delivered);
  const std::int32_t refresh = windows.main->refresh_count();
  on_app([&](App& a) { apply_pick(a, windows.ui(), *delivered); });
  EXPECT_EQ(app().pick_state, PickState::Idle);
  EXPECT_TRUE(windows.main->win.visible);
  // apply_pick refreshes the window exactly once, and the negative Y of -20 is kept as given.
  EXPECT_EQ(windows.main->refresh_count(), refresh + 1);
  EXPECT_TRUE(windows.main->use_spot());
  EXPECT_EQ(windows.main->spot_x(), "10");
  EXPECT_EQ(windows.main->spot_y(), "-20");
  EXPECT_TRUE(app().settings.click.use_spot);
  EXPECT_EQ(app().settings.click.spot, (quelk::ScreenPoint{10, -20}));
  EXPECT_TRUE(saved());
}

// A cancel only shows the window again: the spot switch stays off, a hand-typed X of 5 stays, and
// no settings file is written. A null window service is accepted for the start.
TEST_F(SavedSettings, ACancelledPickOnlyBringsTheWindowBack) {
  CapturedOverlay overlay;
  on_app([&](App& a) { start_pick(a, windows.ui(), overlay, nullptr, [](quelk::PickResult) {}); });
  windows.main->set_spot_x("5");
  on_app([&](App& a) { apply_pick(a, windows.ui(), quelk::PickResult::cancel()); });
  EXPECT_TRUE(windows.main->win.visible);
  EXPECT_FALSE(windows.main->use_spot());
  EXPECT_EQ(windows.main->spot_x(), "5");
  EXPECT_FALSE(saved());
}

// Each round resets every state to idle and then sets one busy condition, so that condition alone
// causes the refusal. An overlay that never received a task shows that nothing started.
TEST_F(AppTest, APickIsRefusedWhileAnythingRuns) {
  make_app();
  for (auto busy : std::vector<std::function<void(App&)>>{
           [](App& a) { a.box = OpenBox::plain(BoxKind::Speed); }, [](App& a) { a.run_state = RunState::Running; },
           [](App& a) { a.recorder_state = RecorderState::Playing; }, [](App& a) { a.quit_state = QuitState::Quitting; }}) {
    App& a = app();
    a.box = OpenBox{};
    a.run_state = RunState::Idle;
    a.recorder_state = RecorderState::Idle;
    a.quit_state = QuitState::Running;
    busy(a);
    CapturedOverlay overlay;
    on_app([&](App& x) { EXPECT_FALSE(start_pick(x, windows.ui(), overlay, nullptr, [](quelk::PickResult) {})); });
    EXPECT_FALSE(overlay.task);
  }
}

// The help text comes from the main window's own texts and is shown as a single notice.
TEST_F(AppTest, RandomOffsetHelpIsANoticeOfTheMainWindow) {
  make_app();
  on_app([&](App& a) { show_random_offset_help(a, *windows.main); });
  ASSERT_EQ(notice_texts().size(), 1u);
  EXPECT_EQ(notice_texts()[0], windows.main->texts.random_offset_help());
}

// help_address joins the https scheme, the host and a path for each page. A page value outside the
// enum, or a host that is empty, holds a space or holds a DEL control byte, gives nullopt.
TEST(HelpAddress, MadeFromHostAndPage) {
  struct Case {
    std::string_view host;
    HelpPage page;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"example.org", HelpPage::CannotRecordOrPlay, "https://example.org/help/cannot-record-or-play"},
      {"example.org", HelpPage::Help, "https://example.org/help"},
      {"example.org", HelpPage::BandwidthSharing, "https://example.org/bandwidth-sharing"},
      {"example.org", static_cast<HelpPage>(6), std::nullopt},  // no such page
      {"example.org", static_cast<HelpPage>(-1), std::nullopt},
      {"", HelpPage::Help, std::nullopt},
      {"exa mple.org", HelpPage::Help, std::nullopt},
      {"example.org\x7f", HelpPage::Help, std::nullopt},
  };
  // The host and page value are streamed so a failure names its case.
  for (const Case& c : cases)
    EXPECT_EQ(help_address(c.host, c.page), c.address) << c.host << " " << static_cast<int>(c.page);
}

}  // namespace
}  // namespace pelorin
