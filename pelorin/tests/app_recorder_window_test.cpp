/*
 * Tests placing and opening the Record & Playback window. place_beside and outer_extent are
 * checked as pure functions: the window goes below its owner when it fits, else above, else beside
 * it, clamped into the work area. RecorderWindowTest builds an App with a hotkey service on fake
 * ports, a fake window list holding the main window at {200, 100, 400, 300}, and a per-test folder
 * for the recording file. open() runs open_recorder_window inside the App's dispatch. The cases
 * check position, hotkey registration, reading and setting aside the recording file, notices, and
 * the gates that keep the window closed.
 */
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/recorder_window.hpp"
#include "quelk_sys_testing/fake_hotkeys.hpp"
#include "quelk_sys_testing/fake_windows.hpp"
#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using quelk::HotkeySlot;

// Builds geometry with a 16 x 39 frame, so at scale 1 a 400 x 300 window measures 416 x 339
// outside.
quelk::WindowGeometry geometry(quelk::Rect outer, quelk::Rect work) {
  return quelk::WindowGeometry{outer, work, 16, 39, 0};
}

// The Record & Playback window (340 x 170 logical pixels) beside a main window, on a 1920 x 1040 work
// area, with the frame of a fixed-size window at 96 DPI (6 x 29) and at 144 DPI (10 x 41): its outer
// size is 346 x 199 and 520 x 296. It covers nothing of the main window wherever there is room.
struct BesideCase {
  const char* name;
  double scale;
  // Frame size added to the scaled content size to get the outer size, for example 340 * 1.5 + 10
  // = 520.
  std::int32_t frame_width, frame_height;
  quelk::Rect owner;
  // Expected top-left corner of the outer window.
  quelk::Point at;
};

class PlaceBeside : public ::testing::TestWithParam<BesideCase> {};

TEST_P(PlaceBeside, CoversNothingOfTheOwnerWhereThereIsRoom) {
  const BesideCase& c = GetParam();
  const quelk::Rect work{0, 0, 1920, 1040};
  const quelk::WindowGeometry owner{c.owner, work, c.frame_width, c.frame_height, 0};
  // place_beside takes the owner's geometry, the DPI scale and the logical content size 340 x 170.
  const quelk::Point p = place_beside(owner, c.scale, 340, 170);
  EXPECT_EQ(p.x, c.at.x);
  EXPECT_EQ(p.y, c.at.y);
}

INSTANTIATE_TEST_SUITE_P(
    RoomAround, PlaceBeside,
    ::testing::Values(BesideCase{"room_below_96", 1.0, 6, 29, {100, 100, 534, 458}, {100, 558}},
                      BesideCase{"room_only_above_96", 1.0, 6, 29, {100, 700, 534, 300}, {100, 501}},
                      BesideCase{"room_only_right_96", 1.0, 6, 29, {100, 0, 534, 1000}, {634, 0}},
                      BesideCase{"room_only_left_96", 1.0, 6, 29, {1500, 0, 400, 1000}, {1154, 0}},
                      BesideCase{"no_room_96", 1.0, 6, 29, {200, 20, 1600, 1000}, {200, 1040 - 199}},
                      BesideCase{"room_below_144", 1.5, 10, 41, {100, 100, 801, 600}, {100, 700}},
                      BesideCase{"room_only_above_144", 1.5, 10, 41, {100, 400, 801, 600}, {100, 104}},
                      // The main window as it opens, centred on a 1920 x 1080 screen.
                      BesideCase{"room_only_right_144", 1.5, 10, 41, {560, 182, 801, 687}, {1361, 182}},
                      BesideCase{"room_only_left_144", 1.5, 10, 41, {1100, 182, 801, 687}, {580, 182}},
                      BesideCase{"no_room_144", 1.5, 10, 41, {200, 20, 1600, 1000}, {200, 1040 - 296}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaceBesideEdges, StaysInsideTheWorkAreaAndNeverOverflows) {
  const quelk::Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    quelk::Rect owner;
    double scale;
    std::int32_t w, h;
    quelk::Point at;
  };
  const Case cases[] = {
      {"below, pushed left by the right edge", {1800, 100, 400, 300}, 1.0, 400, 300, {1920 - 416, 400}},
      {"above, pushed left by the right edge", {1800, 700, 400, 300}, 1.0, 400, 300, {1920 - 416, 700 - 339}},
      {"right, pushed up by the bottom edge", {100, 500, 400, 500}, 1.0, 400, 600, {500, 1040 - 639}},
      {"larger than the work area: left and top edges win", {500, 500, 400, 300}, 1.0, 3000, 3000, {0, 0}},
      {"huge logical size saturates instead of wrapping", {500, 500, 400, 300}, 1e12, 2147483647, 2147483647, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const quelk::Point p = place_beside(geometry(c.owner, work), c.scale, c.w, c.h);
    EXPECT_EQ(p.x, c.at.x);
    EXPECT_EQ(p.y, c.at.y);
  }
  // A work area on a monitor left of the primary one.
  const quelk::Point left = place_beside(geometry({-1500, 100, 400, 300}, {-1920, 0, 1920, 1040}), 1.0, 400, 300);
  EXPECT_EQ(left.x, -1500);
  EXPECT_EQ(left.y, 400);
  // For outer_extent(size, scale, frame), a NaN or negative scale yields the frame alone, and a
  // size plus frame past the int32 maximum saturates.
  EXPECT_EQ(outer_extent(100, std::nan(""), 16), 16);
  EXPECT_EQ(outer_extent(100, -2.0, 16), 16);
  EXPECT_EQ(outer_extent(2147483647, 1.0, 16), 2147483647);
}

class RecorderWindowTest : public AppTest {
 protected:
  RecorderWindowTest() {
    // The folder name joins the random seed and the test name so each test gets its own, removed
    // first in case it remains from an earlier run.
    folder = std::filesystem::temp_directory_path() /
             ("pelorin-recorder-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The hotkey service runs on fake ports with a callback that ignores presses, and the
    // destructor stops it before the folder is removed.
    hotkeys.service = std::make_shared<quelk::HotkeyService>(quelk::HotkeyService::start(ports->factory(), [](HotkeySlot) {}));
    hotkeys.windows = windows.ui();
    // Any point inside a 1920 x 1080 screen counts as on screen, so the stored place {-5000, 480}
    // used below is off every screen.
    hotkeys.on_screen = [](quelk::Point p) { return p.x >= 0 && p.y >= 0 && p.x < 1920 && p.y < 1080; };
    // Registers 0x100 as the shown main window at {200, 100} sized 400 x 300, the owner the
    // recorder is placed below.
    ops->add_window(quelk::WindowId{0x100}, true, geometry({200, 100, 400, 300}, {0, 0, 1920, 1040}));
  }
  ~RecorderWindowTest() override {
    hotkeys.service->stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  App& start(quelk::Settings settings = {}) {
    App& a = make_app(std::move(settings));
    // recording_path points into the per-test folder so no test reads another test's recording.
    a.recording_path = folder / "recording.json";
    windows.main->win.show();
    return a;
  }
  void open() {
    on_app([this](App& a) { open_recorder_window(a, windows.ui(), RecorderOpening{&hotkeys, ops.get(), "example.org"}); });
  }
  std::shared_ptr<quelk::testing::FakeHotkeyPorts> ports = quelk::testing::FakeHotkeyPorts::make();
  std::shared_ptr<quelk::testing::FakeWindows> ops = quelk::testing::FakeWindows::make();
  HotkeyContext hotkeys;
  std::filesystem::path folder;
};

TEST_F(RecorderWindowTest, FirstOpeningPlacesFillsAndRegisters) {
  start();
  ASSERT_TRUE(quelk::write_stored_recording(folder / "recording.json", make_recording(3)));
  open();
  EXPECT_TRUE(app().recorder_shown);
  EXPECT_TRUE(windows.recorder->win.visible);
  // Below the main window: x stays 200 and y is 100 + 300 = 400.
  EXPECT_EQ(windows.recorder->win.pos, (WindowPosition{200, 400}));
  // The window takes the size its content computes.
  EXPECT_EQ(windows.recorder->win.size_width, windows.recorder->window_width());
  EXPECT_EQ(windows.recorder->win.size_height, windows.recorder->window_height());
  // Slots 1 and 2 are Play and Record, and opening registers both with their default shortcuts
  // Ctrl+1 and Ctrl+3.
  EXPECT_TRUE(app().hotkey_registered[1]);
  EXPECT_TRUE(app().hotkey_registered[2]);
  EXPECT_EQ(windows.recorder->play_shortcut_text_, "Ctrl+1");
  EXPECT_EQ(windows.recorder->record_shortcut_text_, "Ctrl+3");
  EXPECT_TRUE(windows.recorder->has_recording_);
  EXPECT_EQ(windows.recorder->click_count_, 3);
  EXPECT_EQ(windows.recorder->status_, RecorderStatus::Recorded);
  EXPECT_TRUE(windows.recorder->help_available_);
  EXPECT_TRUE(notice_texts().empty());

  // Its handle is given while it is shown and never for the hidden window, though that one has a
  // native window still.
  EXPECT_EQ(app().recorder_handle(), 0x101u);
  on_app([](App& a) { a.close_recorder(); });
  (void)windows.recorder->win.hide();
  EXPECT_NE(windows.recorder->win.native_handle(), 0u);
  EXPECT_EQ(app().recorder_handle(), 0u);
}

class StoredRecorderPlace : public RecorderWindowTest,
                            public ::testing::WithParamInterface<std::pair<quelk::ScreenPoint, WindowPosition>> {};

// A stored place on a screen wins; near an edge the window (340 x 150) moves just far enough to stay
// whole inside the work area above the taskbar, as the main window does.
TEST_P(StoredRecorderPlace, WinsKeepingTheWindowWhole) {
  quelk::Settings s;
  s.recorder_position = GetParam().first;
  start(s);
  open();
  // For {1800, 1000} the window moves until its right and bottom edges meet the work area: 1920 -
  // 340 = 1580 and 1040 - 150 = 890. {640, 480} fits and is kept.
  EXPECT_EQ(windows.recorder->win.pos, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Places, StoredRecorderPlace,
                         ::testing::Values(std::pair{quelk::ScreenPoint{640, 480}, WindowPosition{640, 480}},
                                           std::pair{quelk::ScreenPoint{1800, 1000}, WindowPosition{1580, 890}}));

TEST_F(RecorderWindowTest, AStoredPlaceOffEveryScreenFallsBackBelowTheMainWindow) {
  quelk::Settings s;
  s.recorder_position = quelk::ScreenPoint{-5000, 480};
  start(s);
  open();
  // The fallback matches the first opening: below the main window at {200, 400}.
  EXPECT_EQ(windows.recorder->win.pos, (WindowPosition{200, 400}));
}

TEST_F(RecorderWindowTest, AMissingFileShowsNothingAndAnOversizedOneIsSetAsideOnce) {
  start();
  open();
  EXPECT_EQ(windows.recorder->status_, RecorderStatus::NothingRecorded);
  EXPECT_TRUE(notice_texts().empty());
  EXPECT_TRUE(usage->errors.empty());

  // A second opening in the same run does not read the file again, whatever lies there now.
  on_app([](App& a) { a.close_recorder(); });
  // recorder_shown is cleared by hand so the next open() is not treated as opening a window that
  // is already shown.
  app().recorder_shown = false;
  {
    std::ofstream big(folder / "recording.json", std::ios::binary);
    big << '{';
    // '{' plus kMaxRecordingFileBytes spaces is one byte over the limit and would be set aside if
    // read, so finding the file still in place shows no second read happened.
    big << std::string(quelk::kMaxRecordingFileBytes, ' ');
  }
  open();
  EXPECT_TRUE(std::filesystem::exists(folder / "recording.json"));
  EXPECT_TRUE(notice_texts().empty());
}

TEST_F(RecorderWindowTest, AnUnreadableFileIsSetAsideReportedAndNoticed) {
  start();
  {
    std::ofstream big(folder / "recording.json", std::ios::binary);
    big << '{' << std::string(quelk::kMaxRecordingFileBytes, ' ');  // 32 MiB + 1 byte
  }
  open();
  // The oversized file is moved to its set-aside path, followed by exactly one notice and one
  // usage error. recording stays empty while recording_path stays set.
  EXPECT_FALSE(std::filesystem::exists(folder / "recording.json"));
  EXPECT_TRUE(std::filesystem::exists(quelk::set_aside_path(folder / "recording.json")));
  EXPECT_EQ(notice_texts(), std::vector<std::string>{"Your saved recording could not be read, so nothing is recorded."});
  ASSERT_EQ(usage->errors.size(), 1u);
  EXPECT_EQ(usage->errors[0].first.kind, quelk::usage::AppErrorKind::RecordingUnreadable);
  EXPECT_FALSE(app().recording.has_value());
  EXPECT_TRUE(app().recording_path.has_value());
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("the recording file could not be read, and was moved to "), std::string::npos);
}

TEST_F(RecorderWindowTest, PlayAndRecordBothOnTheClickShortcutGiveOneNotice) {
  quelk::Settings s;
  // Play and Record both take the click shortcut F6. Only one notice results, and the Play
  // shortcut text is empty because it is not registered.
  s.play_shortcut = s.shortcut;
  s.record_shortcut = s.shortcut;
  start(s);
  open();
  EXPECT_EQ(notice_texts(), std::vector<std::string>{"F6 is already used by another Pelorin hotkey. Choose a different hotkey."});
  EXPECT_EQ(windows.recorder->play_shortcut_text_, "");
}

TEST_F(RecorderWindowTest, ATakenShortcutIsNamed) {
  // The fake ports refuse only the default Record shortcut, so Play (slot 1) still registers and
  // the notice names Ctrl+3.
  ports->refuse(quelk::Settings{}.record_shortcut, quelk::HotkeyError::already_registered());
  start();
  open();
  EXPECT_TRUE(app().hotkey_registered[1]);
  EXPECT_FALSE(app().hotkey_registered[2]);
  EXPECT_EQ(notice_texts(), std::vector<std::string>{"Ctrl+3 is being used by another program. Choose a different hotkey."});
}

TEST_F(RecorderWindowTest, AWindowThatCannotBeShownGivesItsHotkeysBack) {
  start();
  // fail_show makes show() fail, so the Play and Record hotkeys just registered must be released,
  // leaving at most the click hotkey with the ports.
  windows.recorder->win.fail_show = true;
  open();
  EXPECT_FALSE(app().recorder_shown);
  EXPECT_FALSE(app().hotkey_registered[1]);
  EXPECT_FALSE(app().hotkey_registered[2]);
  EXPECT_TRUE(ports->registered().size() <= 1u) << "only the click hotkey may stay";
}

TEST_F(RecorderWindowTest, NothingOpensWhileABoxIsOpenOrAPickRuns) {
  start();
  // Each gate is set directly on the App between openings, and neither a running pick nor an open
  // box lets the window show.
  app().pick_state = PickState::Picking;
  open();
  EXPECT_FALSE(app().recorder_shown);
  app().pick_state = PickState::Idle;
  app().box = OpenBox::plain(BoxKind::ClickHotkeys);
  open();
  EXPECT_FALSE(app().recorder_shown);
}

TEST_F(RecorderWindowTest, OpeningAgainRaisesWithoutReading) {
  start();
  open();
  // A second open() on a shown window refreshes its content once and raises it once more, without
  // reading the file.
  const int refresh = windows.recorder->refresh;
  const int raises = windows.recorder->win.raise_calls;
  open();
  EXPECT_EQ(windows.recorder->refresh, refresh + 1);
  EXPECT_EQ(windows.recorder->win.raise_calls, raises + 1);
}

}  // namespace
}  // namespace pelorin::testing
