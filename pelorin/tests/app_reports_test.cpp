/*
 * Drives the app with worker reports and checks what each one leaves behind. A table of cases puts
 * the app into a prior activity: a click run, a playback (possibly already called off), a
 * recording, or nothing. It may also mark the app as quitting, then advances the fake clock by
 * 1500 ms and clears notices and errors. After that it delivers one report and checks the recorder
 * and run state, the single QuelkStopped usage event, errors, notices, the loop's quit and the
 * countdown. The tests that follow cover the stop switch after an engine ends, pass display,
 * recordings with no clicks, saving and failing to save, the closed gate, and teardown.
 */
#include <filesystem>
#include <fstream>

#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using namespace std::chrono_literals;
using quelk::usage::AppErrorKind;

// The activity the app is put into before the report. PlayingActionCalledOff starts a playback and
// then switches the recorder to StoppingPlayback.
enum class Before : std::uint8_t { Clicking, Playing, PlayingActionCalledOff, Recording, Idle };

// One table row: the setup fields come first, then everything expected after the report.
struct ReportCase {
  const char* name;
  Before before;
  bool quitting;
  quelk::FinishAction on_finish;
  WorkerReport report;
  // expected
  RecorderState recorder_after;
  RunState run_after;
  // A value here means exactly one QuelkStopped event with this reason, whose elapsed time must be
  // the 1500 ms the test advanced.
  const char* usage_reason;  // nullptr: no quelk_stopped
  std::optional<std::uint32_t> usage_count;
  std::optional<AppErrorKind> error;
  // This is checked only when the case is not quitting; a quitting app is expected to show no
  // notice at all.
  std::optional<NoticeKind> notice;
  // True means the event loop must be asked to quit exactly once, otherwise never.
  bool loop_ends;
  // True means a CountdownActivity, a visible countdown window and a busy recorder flag in the
  // main window, all at once.
  bool counting_down;
};

// GoogleTest prints a parameter through PrintTo, so a failing case is named by its text rather
// than dumped as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// Rows follow ReportCase's field order. Cases starting from Before::Idle check that a report with
// no matching activity changes nothing and sends nothing. For example, "run input refused" gets
// RunEnded{InputFailed, 4, 5} and expects reason input_failed, count 4, a ClickFailed error and
// the ClicksBlocked notice. With FA::ShutDown, a finished playback leads to CountingDown. The same
// action after the playback was called off leaves the recorder Idle with no countdown.
std::vector<ReportCase> report_cases() {
  using FA = quelk::FinishAction;
  using RS = RecorderState;
  using RN = RunState;
  return {
      {"run stopped", Before::Clicking, false, FA::Nothing, RunEnded{EndReason::Stopped, 7, 0}, RS::Idle, RN::Idle,
       "stopped", 7, {}, {}, false, false},
      {"run stopped while quitting", Before::Clicking, true, FA::Nothing, RunEnded{EndReason::Stopped, 3, 0}, RS::Idle,
       RN::Idle, "app_quit", 3, {}, {}, true, false},
      {"run count reached", Before::Clicking, false, FA::Nothing, RunEnded{EndReason::Finished, 10, 0}, RS::Idle,
       RN::Idle, "finished", 10, {}, {}, false, false},
      {"run fixed point off screen", Before::Clicking, false, FA::Nothing, RunEnded{EndReason::OffScreen, 2, 0},
       RS::Idle, RN::Idle, "off_screen", 2, {}, NoticeKind::SpotOffScreen, false, false},
      {"run input refused", Before::Clicking, false, FA::Nothing, RunEnded{EndReason::InputFailed, 4, 5}, RS::Idle,
       RN::Idle, "input_failed", 4, AppErrorKind::ClickFailed, NoticeKind::ClicksBlocked, false, false},
      {"run end already handled", Before::Idle, false, FA::Nothing, RunEnded{EndReason::Stopped, 1, 0}, RS::Idle,
       RN::Idle, nullptr, {}, {}, {}, false, false},
      {"playback finished, nothing after", Before::Playing, false, FA::Nothing,
       PlaybackEnded{EndReason::Finished, 3, 0}, RS::Idle, RN::Idle, "finished", 3, {}, {}, false, false},
      {"playback finished, shut down counts down", Before::Playing, false, FA::ShutDown,
       PlaybackEnded{EndReason::Finished, 1, 0}, RS::CountingDown, RN::Idle, "finished", 1, {}, {}, false, true},
      {"playback finished, quit", Before::Playing, false, FA::Quit, PlaybackEnded{EndReason::Finished, 2, 0},
       RS::Idle, RN::Idle, "finished", 2, {}, {}, true, false},
      {"playback stopped by its hotkey, shut down called off", Before::PlayingActionCalledOff, false, FA::ShutDown,
       PlaybackEnded{EndReason::Stopped, 1, 0}, RS::Idle, RN::Idle, "stopped", 1, {}, {}, false, false},
      {"playback finished after its action was called off", Before::PlayingActionCalledOff, false, FA::Sleep,
       PlaybackEnded{EndReason::Finished, 1, 0}, RS::Idle, RN::Idle, "finished", 1, {}, {}, false, false},
      {"playback stopped while quitting", Before::Playing, true, FA::Lock, PlaybackEnded{EndReason::Stopped, 1, 0},
       RS::Idle, RN::Idle, "app_quit", 1, {}, {}, true, false},
      {"playback step off screen", Before::Playing, false, FA::Lock, PlaybackEnded{EndReason::OffScreen, 1, 0},
       RS::Idle, RN::Idle, "off_screen", 1, {}, NoticeKind::RecordedClickOffScreen, false, false},
      {"playback input refused", Before::Playing, false, FA::Lock, PlaybackEnded{EndReason::InputFailed, 2, 87},
       RS::Idle, RN::Idle, "input_failed", 2, AppErrorKind::ClickFailed, NoticeKind::ClicksBlocked, false, false},
      {"playback end without a playback", Before::Idle, false, FA::ShutDown, PlaybackEnded{EndReason::Finished, 1, 0},
       RS::Idle, RN::Idle, nullptr, {}, {}, {}, false, false},
      {"recording failed", Before::Recording, false, FA::Nothing, RecordingFailed{}, RS::Idle, RN::Idle, nullptr, {},
       AppErrorKind::RecordFailed, NoticeKind::RecordRefused, false, false},
      {"recording failed while quitting", Before::Recording, true, FA::Nothing, RecordingFailed{}, RS::Idle, RN::Idle,
       nullptr, {}, AppErrorKind::RecordFailed, {}, true, false},
      {"recording ended by the hour", Before::Recording, false, FA::Nothing,
       RecordingEnded{make_recording(1), quelk::RecordLimit::Hour}, RS::Idle, RN::Idle, nullptr, {}, {},
       NoticeKind::RecordingHourLimit, false, false},
      {"recording ended by the step limit", Before::Recording, false, FA::Nothing,
       RecordingEnded{make_recording(1), quelk::RecordLimit::Steps}, RS::Idle, RN::Idle, nullptr, {}, {},
       NoticeKind::RecordingStepLimit, false, false},
      {"recording report without a recording", Before::Idle, false, FA::Nothing,
       RecordingEnded{make_recording(1), quelk::RecordLimit::Neither}, RS::Idle, RN::Idle, nullptr, {}, {}, {}, false,
       false},
  };
}

// Combines the app harness with the parameter interface, so each table row runs as its own test.
class ReportTable : public AppTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTable, StateUsageNoticesAndTheLoop) {
  const ReportCase& c = GetParam();
  quelk::Settings settings;
  settings.on_finish = c.on_finish;
  make_app(settings);
  windows.main->win.visible = true;
  // The process id in the name keeps concurrently running test processes from sharing one folder.
  const auto dir = std::filesystem::temp_directory_path() / ("pelorin-reports-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  on_app([&](App& a) {
    a.recording_path = dir / "recording.json";
    // Every case has a two-step recording and a path inside the temporary folder, so a playback
    // has something to play.
    a.recording = make_recording(2);
    switch (c.before) {
      case Before::Clicking:
        a.run_state = RunState::Running;
        a.start_run(App::RunCommand::Start, settings.click, std::nullopt);
        break;
      case Before::Playing:
      case Before::PlayingActionCalledOff:
        a.recorder_state = RecorderState::Playing;
        a.start_playback(Trigger::Button);
        // The playback is started first and only then marked as called off, so the report reaches
        // a playback already in StoppingPlayback.
        if (c.before == Before::PlayingActionCalledOff) a.recorder_state = RecorderState::StoppingPlayback;
        break;
      case Before::Recording:
        a.recorder_state = RecorderState::Recording;
        a.start_recording();
        break;
      case Before::Idle: break;
    }
    // Quitting is set after the activity starts, so the report arrives while quitting rather than
    // before it.
    if (c.quitting) {
      // A click run or playback under way keeps the quitting program waiting for its report.
      a.quit_state = QuitState::Quitting;
    }
  });
  // The elapsed time checked on QuelkStopped must equal exactly this 1500 ms.
  advance_clock(1500ms);
  // Clearing here means the size checks below count only what the report itself caused.
  notices->shown.clear();
  usage->errors.clear();

  report(c.report);

  EXPECT_EQ(app().recorder_state, c.recorder_after);
  EXPECT_EQ(app().run_state, c.run_after);
  const auto stopped = usage->sent<QuelkStopped>();
  if (c.usage_reason) {
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].reason, c.usage_reason);
    EXPECT_EQ(stopped[0].count, c.usage_count);
    EXPECT_EQ(stopped[0].elapsed, std::optional<Duration>(1500ms));
    // Sending QuelkStopped also clears the run's stamp.
    EXPECT_FALSE(app().run_stamp.has_value());
  } else {
    EXPECT_TRUE(stopped.empty());
  }
  if (c.error) {
    ASSERT_EQ(usage->errors.size(), 1u);
    EXPECT_EQ(usage->errors[0].first.kind, *c.error);
  } else {
    EXPECT_TRUE(usage->errors.empty());
  }
  // A quitting app shows no notice, even for a case that lists one.
  if (c.notice && !c.quitting) {
    EXPECT_EQ(notice_texts(), std::vector<std::string>{notice_text(*c.notice, {})});
  } else {
    EXPECT_TRUE(notices->shown.empty());
  }
  EXPECT_EQ(loop.quit_calls(), c.loop_ends ? 1 : 0);
  EXPECT_EQ(std::holds_alternative<CountdownActivity>(app().activity), c.counting_down);
  EXPECT_EQ(windows.countdown->win.visible, c.counting_down);
  // No report leaves the main window showing a click run.
  EXPECT_FALSE(windows.main->clicking_);
  EXPECT_EQ(windows.main->recorder_busy_, c.counting_down);
  std::filesystem::remove_all(dir);
}

// Expands every row of report_cases() into a separate instance of the test above.
INSTANTIATE_TEST_SUITE_P(Reports, ReportTable, ::testing::ValuesIn(report_cases()));

// The click run's engine disarms the stop switch as it ends, but the switch keeps its kind until
// the app handles the report.
TEST_F(AppTest, EndedEngineLeavesNothingForAHotkeyToStop) {
  make_app();
  on_app([](App& a) {
    a.run_state = RunState::Running;
    a.start_run(App::RunCommand::Start, quelk::ClickSettings{}, std::nullopt);
  });
  ASSERT_EQ(engines->runs.size(), 1u);
  const EngineLink& link = engines->runs[0].link;
  EXPECT_EQ(app().stop_switch()->kind(), ActivityKind::ClickRun);
  // The run disarms as it ends; a press that comes before the report still finds a click run.
  link.stop_switch->disarm(link.generation);
  EXPECT_TRUE(app().stop_switch()->stop_if(ActivityKind::ClickRun));
  EXPECT_FALSE(link.stop->load());
  // Handling the run's end resets the switch to Nothing, so a later press matches no activity.
  report(RunEnded{EndReason::Finished, 1, 0});
  EXPECT_EQ(app().stop_switch()->kind(), ActivityKind::Nothing);
  EXPECT_FALSE(app().stop_switch()->stop_if(ActivityKind::ClickRun));
}

TEST_F(AppTest, PassReportsShowThePassAndNeverEndTheLoop) {
  make_app();
  on_app([](App& a) {
    a.recording = make_recording(1);
    a.recorder_state = RecorderState::Playing;
    a.start_playback(Trigger::Button);
    // Quitting is set on purpose, to show that pass reports never end the loop even then.
    a.quit_state = QuitState::Quitting;
  });
  // A pass above the int32 range is shown clamped to 2147483647.
  const std::pair<std::uint32_t, std::int32_t> passes[] = {{2, 2}, {4000000000u, 2147483647}};
  for (auto [pass, shown] : passes) {
    report(PlaybackPass{pass});
    EXPECT_EQ(windows.recorder->pass_, shown);
  }
  EXPECT_EQ(loop.quit_calls(), 0);
}

// A recording that ends with no recording attached never writes a file or shows a notice. The
// status depends on the click option and on an earlier recording: with clicks on, NoClickKept or
// NoClick; with clicks off, Recorded or NothingRecorded.
TEST_F(AppTest, RecordingWithoutClicksKeepsTheEarlierOneAndTheFile) {
  struct Case {
    const char* name;
    bool earlier;
    bool clicks_option;
    RecorderStatus status;
  };
  const Case cases[] = {
      {"earlier kept", true, true, RecorderStatus::NoClickKept},
      {"nothing kept", false, true, RecorderStatus::NoClick},
      {"clicks not recorded, earlier", true, false, RecorderStatus::Recorded},
      {"clicks not recorded, none", false, false, RecorderStatus::NothingRecorded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case keeps the state of one case out of the next.
    AppHarness h;
    quelk::Settings settings;
    settings.record.clicks = c.clicks_option;
    h.make_app(settings);
    const auto path = std::filesystem::temp_directory_path() / ("pelorin-none-" + std::to_string(::getpid()) + ".json");
    // Removing any leftover file first means the check at the end only sees a file that this
    // report wrote.
    std::filesystem::remove(path);
    h.on_app([&](App& a) {
      a.recording_path = path;
      if (c.earlier) a.recording = make_recording(3);
      a.recorder_state = RecorderState::Recording;
      a.start_recording();
    });
    h.report(RecordingEnded{std::nullopt, quelk::RecordLimit::Neither});
    EXPECT_EQ(h.windows.recorder->status_, c.status);
    EXPECT_EQ(h.app().recording.has_value(), c.earlier);
    if (c.earlier) {
      EXPECT_EQ(h.app().recording->steps().size(), make_recording(3).steps().size());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(h.notices->shown.empty());
  }
}

TEST_F(AppTest, NewRecordingIsSavedThenItsLimitNoticeShown) {
  make_app();
  const auto dir = std::filesystem::temp_directory_path() / ("pelorin-save-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  on_app([&](App& a) {
    a.recording_path = dir / "recording.json";
    a.recorder_state = RecorderState::Recording;
    a.start_recording();
  });
  // A two-step recording lasting 2001 ms is saved to disk and reported as 3 s, because the
  // duration is rounded up.
  report(RecordingEnded{make_recording(2, 2001ms), quelk::RecordLimit::Hour});
  ASSERT_TRUE(std::filesystem::exists(dir / "recording.json"));
  auto loaded = quelk::load_stored_recording(dir / "recording.json");
  ASSERT_TRUE(loaded.ok());
  // Loading the file back must produce the same recording.
  EXPECT_EQ(*loaded.value(), make_recording(2, 2001ms));
  EXPECT_EQ(windows.recorder->status_, RecorderStatus::Recorded);
  EXPECT_TRUE(windows.recorder->has_recording_);
  EXPECT_EQ(windows.recorder->click_count_, 2);
  EXPECT_EQ(windows.recorder->duration_, 3);  // 2.001 s rounded up
  EXPECT_EQ(notice_texts(), std::vector<std::string>{notice_text(NoticeKind::RecordingHourLimit, {})});
  std::filesystem::remove_all(dir);
}

TEST_F(AppTest, RecordingThatCannotBeSavedStaysInMemoryAndSaysSo) {
  make_app();
  const auto dir = std::filesystem::temp_directory_path() / ("pelorin-nosave-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // A plain file named "file" makes the folder part of the recording path unusable, so writing
    // has to fail.
    std::ofstream blocker(dir / "file");
  }
  on_app([&](App& a) {
    a.recording_path = dir / "file" / "recording.json";  // a file where the folder should be
    a.recorder_state = RecorderState::Recording;
    a.start_recording();
  });
  report(RecordingEnded{make_recording(1), quelk::RecordLimit::Steps});
  // The new recording stays in memory even though saving it failed.
  EXPECT_TRUE(app().recording.has_value());
  ASSERT_EQ(usage->errors.size(), 1u);
  EXPECT_EQ(usage->errors[0].first.kind, AppErrorKind::RecordingNotSaved);
  // The store error with the file error behind it, as a chain.
  ASSERT_TRUE(usage->errors[0].second.has_value());
  const quelk::usage::ErrorCause& cause = *usage->errors[0].second;
  ASSERT_EQ(cause.sources.size(), 1u);
  // The single source carries the operating system's error code.
  EXPECT_NE(cause.sources[0].find("(os error "), std::string::npos) << cause.sources[0];
  EXPECT_EQ(cause.text, "the recording could not be written: " + cause.sources[0]);
  ASSERT_FALSE(log.empty());
  // rfind at position 0 tests that the last log line starts with this text.
  EXPECT_EQ(log.back().rfind("the recording file could not be written (", 0), 0u) << log.back();
  // The limit notice comes first, then the notice that saving failed.
  EXPECT_EQ(notice_texts(), (std::vector<std::string>{notice_text(NoticeKind::RecordingStepLimit, {}),
                                                      notice_text(NoticeKind::RecordingNotSaved, {})}));
  std::filesystem::remove_all(dir);
}

// Once the gate is closed, a report is dropped: the run stays Running and no usage event is sent.
TEST_F(AppTest, ReportsAfterTheGateClosedAreDropped) {
  make_app();
  on_app([](App& a) {
    a.run_state = RunState::Running;
    a.start_run(App::RunCommand::Start, quelk::ClickSettings{}, std::nullopt);
  });
  gate->close();
  report(RunEnded{EndReason::Finished, 1, 0});
  EXPECT_EQ(app().run_state, RunState::Running);
  EXPECT_TRUE(usage->sent<QuelkStopped>().empty());
}

// Both cases expect exactly one QuelkStopped. If the report came, that event carries its reason.
// If not, teardown sends app_quit with no count and sets the engine's stop flag.
TEST_F(AppTest, TeardownReportsARunWhoseEndNeverCame) {
  const std::pair<bool, std::size_t> cases[] = {{false, 1}, {true, 1}};
  for (auto [reported, expected] : cases) {
    AppHarness h;
    h.make_app();
    h.on_app([](App& a) {
      a.run_state = RunState::Running;
      a.start_run(App::RunCommand::Start, quelk::ClickSettings{}, std::nullopt);
    });
    if (reported) h.report(RunEnded{EndReason::Stopped, 5, 0});
    // The shared stop flag is taken before the app is destroyed, so it can still be read
    // afterwards.
    const auto stop_flag = h.engines->runs[0].link.stop;
    // Taking the app out and resetting it destroys it, which runs the teardown under test.
    h.dispatch->take_app().reset();
    const auto stopped = h.usage->sent<QuelkStopped>();
    ASSERT_EQ(stopped.size(), expected);
    if (!reported) {
      EXPECT_EQ(stopped[0].reason, "app_quit");
      EXPECT_FALSE(stopped[0].count.has_value());
      EXPECT_TRUE(stop_flag->load());
    } else {
      EXPECT_EQ(stopped[0].reason, "stopped");
    }
  }
}

}  // namespace
}  // namespace pelorin::testing
