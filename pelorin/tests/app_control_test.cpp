/*
 * Tests how the App starts and stops playbacks, recordings and click runs, and how the StopSwitch
 * decides which activity a stop reaches. Each test drives the App only through on_app closures on
 * a harness, then checks what the fake engines were handed, the usage events sent, the window and
 * tray state, and the log. Every activity is armed on the App's StopSwitch with a fresh stop flag
 * and generation, and that flag is shared with the engine the activity runs on. A thread that
 * cannot start still ends through a report posted to the loop, so several checks come only after
 * loop.drain().
 */
#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using namespace std::chrono_literals;
// Sets the state to Playing before start_playback, the order every test here keeps; start_playback
// then needs a recording, or it puts the state back to Idle and starts nothing.
void start_playback(App& a, Trigger by = Trigger::Button) {
  a.recorder_state = RecorderState::Playing;
  a.start_playback(by);
}

// The gap is the sum of the three fields, capped at 86400 s, and usage gets the capped value split
// back into fields: 1:2:3 gives 3600+120+3 = 3723 s; 30:0:0, 24:0:0 and 0:0:86401 all give 86400
// s, sent as 24:0:0; all three fields at the largest uint32 still give 86400 s, with no overflow.
// A zero gap hands no gap, and with the gap off usage gets the raw fields unchanged.
TEST_F(AppTest, GapBetweenPassesIsCappedAtADay) {
  struct Case {
    bool on;
    std::uint32_t h, m, s;
    std::optional<std::chrono::seconds> gap;
    std::uint32_t sent_h, sent_m, sent_s;
  };
  const Case cases[] = {
      {true, 30, 0, 0, 86400s, 24, 0, 0},     {true, 0, 0, 0, std::nullopt, 0, 0, 0},
      {true, 1, 2, 3, 3723s, 1, 2, 3},         {true, 24, 0, 0, 86400s, 24, 0, 0},
      {true, 0, 0, 86401, 86400s, 24, 0, 0},  {false, 1, 2, 3, std::nullopt, 1, 2, 3},
      {true, 4294967295u, 4294967295u, 4294967295u, 86400s, 24, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh harness per case, so the engine and usage fakes hold exactly this case's one
    // playback.
    AppHarness h;
    quelk::Settings settings;
    settings.playback.gap_on = c.on;
    settings.playback.gap_hours = c.h;
    settings.playback.gap_minutes = c.m;
    settings.playback.gap_seconds = c.s;
    h.make_app(settings);
    h.on_app([](App& a) {
      a.recording = make_recording(2);
      start_playback(a);
    });
    ASSERT_EQ(h.engines->playbacks.size(), 1u);
    EXPECT_EQ(h.engines->playbacks[0].gap, c.gap) << c.h << ":" << c.m << ":" << c.s;
    const auto started = h.usage->sent<PlaybackStarted>();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].gap_hours, c.sent_h);
    EXPECT_EQ(started[0].gap_minutes, c.sent_m);
    EXPECT_EQ(started[0].gap_seconds, c.sent_s);
  }
}

// Settings and the hotkey's modifiers reach the engine request, and the request's stop flag is the
// App's current one, so stopping the App stops the engine; usage and the recorder window (pass 1
// of 7) are told at the same start.
TEST_F(AppTest, PlaybackStartHandsTheRecordingAndTellsUsageAboutIt) {
  quelk::Settings settings;
  settings.playback.speed = quelk::Speed::Triple;
  settings.playback.counted = true;
  settings.playback.count = 7;
  settings.on_finish = quelk::FinishAction::Lock;
  make_app(settings);
  on_app([](App& a) {
    a.own_windows = {0x100, 0x101};
    a.recording = make_recording(3, 4200ms);
    start_playback(a, Trigger::Hotkey);
  });
  ASSERT_EQ(engines->playbacks.size(), 1u);
  const PlaybackRequest& r = engines->playbacks[0];
  // The same arguments to make_recording give equal steps, so a second recording serves as the
  // expected value.
  EXPECT_EQ(r.steps, make_recording(3, 4200ms).steps());
  EXPECT_EQ(r.speed, quelk::Speed::Triple);
  EXPECT_EQ(r.count, 7u);
  EXPECT_EQ(r.modifiers, (TriggerModifiers{true, false, false}));  // Ctrl+1 started it
  EXPECT_EQ(r.link.own_windows, (std::vector<std::uint64_t>{0x100, 0x101}));
  EXPECT_EQ(r.link.stop, app().current_stop_flag());
  EXPECT_EQ(app().stop_switch()->kind(), ActivityKind::Playback);

  const auto started = usage->sent<PlaybackStarted>();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].by_hotkey);
  EXPECT_EQ(started[0].on_finish, quelk::FinishAction::Lock);
  // Length, steps and presses come from the recording made above, not from settings.
  EXPECT_EQ(started[0].length, Duration(4200ms));
  EXPECT_EQ(started[0].steps, 8u);
  EXPECT_EQ(started[0].presses, 3u);
  EXPECT_EQ(windows.recorder->status_, RecorderStatus::Playing);
  EXPECT_EQ(windows.recorder->pass_, 1);
  EXPECT_EQ(windows.recorder->passes_, 7);
  EXPECT_TRUE(windows.main->recorder_busy_);
  EXPECT_EQ(tray->activities.back(), TrayActivity::Playing);

  // stop_playback must set the very flag handed to the engine, which the engine polls to end.
  on_app([](App& a) { a.stop_playback(); });
  EXPECT_TRUE(r.link.stop->load());
}

// With no key combination behind the start, the engine gets no modifiers to wait for, and usage
// marks the start as not by hotkey.
TEST_F(AppTest, PlaybackByButtonNeverWaitsForModifiers) {
  make_app();
  on_app([](App& a) {
    a.recording = make_recording(1);
    start_playback(a, Trigger::Button);
  });
  ASSERT_EQ(engines->playbacks.size(), 1u);
  EXPECT_FALSE(engines->playbacks[0].modifiers.has_value());
  EXPECT_FALSE(usage->sent<PlaybackStarted>()[0].by_hotkey);
}

TEST_F(AppTest, PlaybackWithoutARecordingStartsNothing) {
  make_app();
  // Both Playing and StoppingPlayback fall back to Idle when there is no recording, and neither
  // reaches the engines or usage.
  for (RecorderState s : {RecorderState::Playing, RecorderState::StoppingPlayback}) {
    on_app([s](App& a) {
      a.recorder_state = s;
      a.start_playback(Trigger::Button);
    });
    EXPECT_EQ(app().recorder_state, RecorderState::Idle);
  }
  EXPECT_TRUE(engines->playbacks.empty());
  EXPECT_TRUE(usage->events.empty());
}

// A balloon appears only with notify set; its hotkey hint is added only when that hotkey is
// registered, and without notify nothing is shown even when it is.
TEST_F(AppTest, BalloonsNameTheHotkeyOnlyWhenItIsRegistered) {
  struct Case {
    bool notify;
    bool registered;
    bool recording;  // else playback
    std::vector<std::string> balloons;
  };
  const Case cases[] = {
      {true, false, true, {"Recording."}},
      {true, true, true, {"Recording. Press Ctrl+3 to finish."}},
      {true, false, false, {"Playing."}},
      {true, true, false, {"Playing. Press Ctrl+1 to stop."}},
      {false, true, true, {}},
      {false, true, false, {}},
  };
  for (const Case& c : cases) {
    AppHarness h;
    quelk::Settings settings;
    settings.notify = c.notify;
    h.make_app(settings);
    h.on_app([&](App& a) {
      a.recording = make_recording(1);
      // The first entry stays true in every case; the other two follow the case.
      a.hotkey_registered = {true, c.registered, c.registered};
      a.recorder_state = c.recording ? RecorderState::Recording : RecorderState::Playing;
      if (c.recording)
        a.start_recording();
      else
        a.start_playback(Trigger::Button);
    });
    EXPECT_EQ(h.tray->balloons, c.balloons);
  }
}

// With minimize_playing, PlayingActivity records only the windows the playback itself minimised: a
// main window already minimised or waiting hidden in the tray, or a recorder window not shown, is
// left out, and only the recorded windows are raised when the playback ends.
TEST_F(AppTest, MinimisedWindowsAreTheOnesRestored) {
  struct Case {
    const char* name;
    bool main_already_minimized;
    bool recorder_shown;
    bool in_tray;
    Minimized minimized;
  };
  const Case cases[] = {
      {"both minimised", false, true, false, {true, true}},
      {"main window already minimised", true, true, false, {false, true}},
      {"recorder window not shown", false, false, false, {true, false}},
      {"waiting in the tray since start", false, true, true, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    quelk::Settings settings;
    settings.minimize_playing = true;
    h.make_app(settings);
    h.windows.main->win.visible = !c.in_tray;
    h.windows.main->win.minimized = c.main_already_minimized;
    h.windows.recorder->win.visible = c.recorder_shown;
    h.on_app([&](App& a) {
      a.hidden_in_tray = c.in_tray;
      a.recording = make_recording(1);
      start_playback(a);
    });
    ASSERT_TRUE(std::holds_alternative<PlayingActivity>(h.app().activity));
    EXPECT_EQ(std::get<PlayingActivity>(h.app().activity).minimized, c.minimized);
    // Raises are counted from here, so any raise done while starting does not count toward the
    // end's.
    const int main_raises = h.windows.main->win.raise_calls;
    const int recorder_raises = h.windows.recorder->win.raise_calls;
    h.report(PlaybackEnded{EndReason::Stopped, 1, 0});
    EXPECT_EQ(h.windows.main->win.raise_calls - main_raises, c.minimized.main ? 1 : 0);
    EXPECT_EQ(h.windows.recorder->win.raise_calls - recorder_raises, c.minimized.recorder ? 1 : 0);
  }
}

// With the engines refusing to start threads, each start logs why at once but only ends once its
// posted report runs on drain, leaving the state Idle and sending QuelkStopped; the notices
// collect two ClicksBlocked and one RecordRefused.
TEST_F(AppTest, ThreadsThatCannotStartEndThroughTheirReports) {
  engines->refuse = true;
  make_app();
  windows.main->win.visible = true;
  windows.recorder->win.visible = true;
  on_app([](App& a) {
    a.run_state = RunState::Running;
    // Passing modifiers makes usage record the run as started by hotkey.
    a.start_run(App::RunCommand::Start, quelk::ClickSettings{}, TriggerModifiers{true, false, true});
  });
  EXPECT_EQ(usage->sent<ClickRunStarted>().size(), 1u);
  EXPECT_EQ(usage->sent<ClickRunStarted>()[0].trigger, Trigger::Hotkey);
  EXPECT_EQ(log.back(), "the thread of a run could not be started: " + quelk::ThreadError{11}.text());
  loop.drain();
  EXPECT_EQ(app().run_state, RunState::Idle);
  EXPECT_EQ(usage->sent<QuelkStopped>().back().reason, "input_failed");
  EXPECT_EQ(app().stop_switch()->kind(), ActivityKind::Nothing);

  on_app([](App& a) {
    a.recording = make_recording(1);
    start_playback(a);
  });
  EXPECT_EQ(log.back(), "the thread of a playback could not be started: " + quelk::ThreadError{11}.text());
  loop.drain();
  EXPECT_EQ(app().recorder_state, RecorderState::Idle);
  EXPECT_EQ(usage->sent<QuelkStopped>().back().mode, RunMode::Playback);

  on_app([](App& a) {
    a.recorder_state = RecorderState::Recording;
    a.start_recording();
  });
  EXPECT_EQ(log.back(), "the thread of a recording could not be started: " + quelk::ThreadError{11}.text());
  // The recorder counts as not running before the drain, even though the state stays Recording
  // until the report is handled.
  EXPECT_FALSE(app().recorder_running());
  loop.drain();
  EXPECT_EQ(app().recorder_state, RecorderState::Idle);
  EXPECT_EQ(notice_texts(), (std::vector<std::string>{notice_text(NoticeKind::ClicksBlocked, {}),
                                                      notice_text(NoticeKind::ClicksBlocked, {}),
                                                      notice_text(NoticeKind::RecordRefused, {})}));
}

// Stopping with no recording started tells no recorder anything; starting a second recording stops
// the first one with Closed and creates a new recorder.
TEST_F(AppTest, RecorderIsToldToStopAndReplacedByANewOne) {
  make_app();
  on_app([](App& a) { a.stop_recording(quelk::RecordStop::Button); });  // none started: nothing
  EXPECT_TRUE(engines->recorder_stops->empty());
  on_app([](App& a) {
    a.recorder_state = RecorderState::Recording;
    a.start_recording();
    a.stop_recording(quelk::RecordStop::Hotkey);
    a.start_recording();
  });
  EXPECT_EQ(*engines->recorder_stops, (std::vector<quelk::RecordStop>{quelk::RecordStop::Hotkey, quelk::RecordStop::Closed}));
  EXPECT_EQ(engines->recorders.size(), 2u);
  EXPECT_EQ(windows.recorder->status_, RecorderStatus::Recording);
}

// Starting a playback while a run is going sets the run's flag, arms a different flag for the
// playback and raises the generation, so the two engines never share a stop.
TEST_F(AppTest, EveryActivityGetsAFreshStopFlagAndStopsTheOneBefore) {
  make_app();
  on_app([](App& a) {
    a.recording = make_recording(1);
    a.run_state = RunState::Running;
    a.start_run(App::RunCommand::Start, quelk::ClickSettings{}, std::nullopt);
  });
  on_app([](App& a) { start_playback(a); });
  ASSERT_EQ(engines->runs.size(), 1u);
  ASSERT_EQ(engines->playbacks.size(), 1u);
  const EngineLink& run = engines->runs[0].link;
  const EngineLink& play = engines->playbacks[0].link;
  EXPECT_TRUE(run.stop->load());
  EXPECT_FALSE(play.stop->load());
  EXPECT_NE(run.stop, play.stop);
  EXPECT_GT(play.generation, run.generation);
  // The late end of the overlapped run does not disarm the playback.
  run.stop_switch->disarm(run.generation);
  EXPECT_TRUE(app().stop_switch()->holds_flag());
  EXPECT_TRUE(app().stop_switch()->stop_any());
  EXPECT_TRUE(play.stop->load());
}

// stop_if sets the flag only for the kind that is armed; disarm clears the flag only for its own
// generation; settle resets the kind to Nothing only when given the kind it holds, so kind stays
// ClickRun after disarm until settled.
TEST_F(AppTest, StopSwitchAnswersTheHotkeyAndTrayThreads) {
  StopSwitch sw;
  EXPECT_FALSE(sw.stop_if(ActivityKind::ClickRun));
  EXPECT_FALSE(sw.stop_any());
  const auto armed = sw.arm(ActivityKind::ClickRun, make_stop_flag());
  EXPECT_FALSE(sw.stop_if(ActivityKind::Playback));
  EXPECT_FALSE(armed.flag->load());
  EXPECT_TRUE(sw.stop_if(ActivityKind::ClickRun));
  EXPECT_TRUE(armed.flag->load());
  sw.disarm(armed.generation + 1);  // another generation: no effect
  EXPECT_TRUE(sw.holds_flag());
  sw.disarm(armed.generation);
  EXPECT_FALSE(sw.holds_flag());
  EXPECT_FALSE(sw.stop_any());
  sw.settle(ActivityKind::Playback);
  EXPECT_EQ(sw.kind(), ActivityKind::ClickRun);
  sw.settle(ActivityKind::ClickRun);
  EXPECT_EQ(sw.kind(), ActivityKind::Nothing);
}

}  // namespace
}  // namespace pelorin::testing
