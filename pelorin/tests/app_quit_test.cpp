/*
 * Tests how the App quits. The message loop is asked to end at once when nothing runs, or only
 * after a running click run, recording or playback reports its end; a 3-second watchdog ends it
 * otherwise. QuitTest gives each process its own temporary folder for the settings file and shows
 * the main window at {100, -8}. After quit it reads the saved file back to check the stored window
 * position. Other cases check that the countdown is cancelled, an open box is closed, a second
 * quit does nothing, and a failed save is logged and reported once.
 */
#include <filesystem>

#include "quelk_core/settings.hpp"
#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using namespace std::chrono_literals;

class QuitTest : public AppTest {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart, and remove_all first clears anything
    // left by an earlier run with the same id.
    dir = std::filesystem::temp_directory_path() / ("pelorin-quit-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    make_app();
    windows.main->win.visible = true;
    // The idle case expects exactly {100, -8} in the saved file, so a negative coordinate is
    // stored unchanged.
    windows.main->win.pos = {100, -8};
    on_app([this](App& a) { a.settings_path = dir / "settings.json"; });
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Loads the file quit wrote and fails the test unless the load kind is Loaded.
  quelk::Settings saved() {
    auto load = quelk::Settings::load(dir / "settings.json");
    EXPECT_EQ(load.kind, quelk::SettingsLoad::Kind::Loaded);
    return load.settings;
  }
  std::filesystem::path dir;
};

TEST_F(QuitTest, WhileIdleTheLoopEndsInTheSameDispatch) {
  on_app([](App& a) { a.quit(); });
  EXPECT_EQ(loop.quit_calls(), 1);
  // LoopEndAsked records that the loop's end was already asked for, which is why advancing 5 s
  // later adds no second quit call and no watchdog log line.
  EXPECT_EQ(app().quit_state, QuitState::LoopEndAsked);
  EXPECT_FALSE(windows.main->win.visible);
  EXPECT_FALSE(windows.recorder->win.visible);
  EXPECT_EQ(saved().window_position, (std::optional<quelk::ScreenPoint>{{100, -8}}));
  loop.advance(5s);
  EXPECT_EQ(loop.quit_calls(), 1);
  EXPECT_TRUE(log.empty());  // no watchdog line
}

TEST_F(QuitTest, DuringAClickRunTheLoopEndsAfterItsReport) {
  on_app([](App& a) {
    a.run_state = RunState::Running;
    a.start_run(App::RunCommand::Start, quelk::ClickSettings{}, std::nullopt);
  });
  // The stop flag is copied out before quit so it can still be checked after the run is asked to
  // stop.
  const StopFlag flag = engines->runs.at(0).link.stop;
  on_app([](App& a) { a.quit(); });
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(app().run_state, RunState::StopRequested);
  // The loop keeps running until the run reports its end. That report then ends the loop and sends
  // a stopped usage event with reason app_quit.
  EXPECT_EQ(loop.quit_calls(), 0);
  report(RunEnded{EndReason::Stopped, 12, 0});
  EXPECT_EQ(loop.quit_calls(), 1);
  EXPECT_EQ(usage->sent<QuelkStopped>().at(0).reason, "app_quit");
  loop.advance(5s);
  EXPECT_EQ(loop.quit_calls(), 1);  // the watchdog finds the loop's end already asked for
}

TEST_F(QuitTest, DuringRecordingThePlaybackSideIsClosed) {
  on_app([](App& a) {
    a.recorder_state = RecorderState::Recording;
    a.start_recording();
  });
  on_app([](App& a) { a.quit(); });
  // Quitting during a recording stops the recorder with Closed. The recording's later report ends
  // the loop without raising any notice.
  EXPECT_EQ(*engines->recorder_stops, std::vector<quelk::RecordStop>{quelk::RecordStop::Closed});
  EXPECT_EQ(loop.quit_calls(), 0);
  report(RecordingEnded{make_recording(1), quelk::RecordLimit::Neither});
  EXPECT_EQ(loop.quit_calls(), 1);
  EXPECT_TRUE(notices->shown.empty());
}

TEST_F(QuitTest, DuringAPlaybackThatNeverStopsTheWatchdogEndsIt) {
  on_app([](App& a) {
    a.recording = make_recording(1);
    a.recorder_state = RecorderState::Playing;
    a.start_playback(Trigger::Button);
  });
  on_app([](App& a) { a.quit(); });
  EXPECT_EQ(app().recorder_state, RecorderState::StoppingPlayback);
  EXPECT_TRUE(engines->playbacks.at(0).link.stop->load());
  // The playback never reports, so after 3 s the watchdog itself asks the loop to end and logs
  // why. quit_state stays Quitting rather than LoopEndAsked.
  loop.advance(3s);
  EXPECT_EQ(loop.quit_calls(), 1);
  EXPECT_EQ(log.back(),
            "what the app stopped to quit did not report its end within 3 seconds, so the app ends without that report");
  EXPECT_EQ(app().quit_state, QuitState::Quitting);
}

TEST_F(QuitTest, DuringTheCountdownNothingIsCarriedOut) {
  on_app([](App& a) { a.begin_countdown(quelk::PowerAction::ShutDown); });
  on_app([](App& a) { a.quit(); });
  EXPECT_EQ(loop.quit_calls(), 1);
  // With no run in flight the loop ends at once, and the countdown timer is stopped, so advancing
  // 20 s carries out no power action.
  EXPECT_FALSE(handles->countdown_timer->active());
  loop.advance(20s);
  EXPECT_TRUE(power->actions.empty());
}

TEST_F(QuitTest, FromTheTrayTheHiddenWindowKeepsItsPosition) {
  on_app([](App& a) {
    a.settings.window_position = quelk::ScreenPoint{5, 6};
    a.hidden_in_tray = true;
  });
  // The window is hidden at {0, 0}, but since it is in the tray the stored {5, 6} is saved instead
  // of the hidden window's place.
  windows.main->win.visible = false;
  windows.main->win.pos = {0, 0};
  on_app([](App& a) { a.quit(); });
  EXPECT_EQ(saved().window_position, (std::optional<quelk::ScreenPoint>{{5, 6}}));
}

// A minimised window has no place of its own on screen (Windows puts it at -32000): the place stored
// before stays.
TEST_F(QuitTest, WhileMinimisedTheStoredPositionStays) {
  on_app([](App& a) { a.settings.window_position = quelk::ScreenPoint{5, 6}; });
  windows.main->win.visible = true;
  windows.main->win.minimized = true;
  windows.main->win.pos = {-32000, -32000};
  on_app([](App& a) { a.quit(); });
  EXPECT_EQ(saved().window_position, (std::optional<quelk::ScreenPoint>{{5, 6}}));
}

TEST_F(QuitTest, OpenBoxIsClosedAndASecondQuitChangesNothing) {
  auto& main = windows.main->win;
  on_app([&](App& a) {
    a.box = OpenBox::plain(BoxKind::ClickHotkeys);
    // Listing the main window as the box's owner lets the test check that quit enables it again as
    // the box closes.
    handles->box_owners = AppHandles::BoxOwners{{&main}, BoxKind::ClickHotkeys, {}};
    (void)windows.hotkeys->win.show();
  });
  on_app([](App& a) { a.quit(); });
  EXPECT_FALSE(windows.hotkeys->win.visible);
  EXPECT_TRUE(main.enabled);
  EXPECT_EQ(app().pick_state, PickState::Closed);
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
  // The file is removed so that a second quit which saved again would be caught; the loop's quit
  // count must also stay at 1.
  std::filesystem::remove(dir / "settings.json");
  on_app([](App& a) { a.quit(); });
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
  EXPECT_EQ(loop.quit_calls(), 1);
}

TEST_F(QuitTest, SettingsThatCannotBeSavedAreLoggedAndReportedOnce) {
  std::filesystem::create_directories(dir / "blocked");
  on_app([this](App& a) { a.settings_path = dir / "blocked"; });  // a folder where the file should be
  on_app([](App& a) { a.quit(); });
  EXPECT_EQ(loop.quit_calls(), 1);
  ASSERT_EQ(usage->errors.size(), 1u);
  EXPECT_EQ(usage->errors[0].first.kind, quelk::usage::AppErrorKind::SettingsNotSaved);
  ASSERT_FALSE(log.empty());
  // rfind with start position 0 checks that the log line begins with the prefix.
  EXPECT_EQ(log.back().rfind("the settings file could not be written: ", 0), 0u) << log.back();
  // The report carries the error and the file error that caused it.
  ASSERT_TRUE(usage->errors[0].second);
  EXPECT_EQ(usage->errors[0].second->text, log.back());
  ASSERT_EQ(usage->errors[0].second->sources.size(), 1u);
  // The cause in sources is the file error text, and the log line is the prefix followed by that
  // text.
  EXPECT_EQ("the settings file could not be written: " + usage->errors[0].second->sources[0], log.back());
}

}  // namespace
}  // namespace pelorin::testing
