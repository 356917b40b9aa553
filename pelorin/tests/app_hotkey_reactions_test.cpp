// What a hotkey press does in each state of the program: Click starts and stops clicking, Play starts
// and stops playback or calls the countdown off, Record starts and stops recording; stop-only presses
// inside a menu or move loop; the two seconds after a countdown was stopped; the notices in their order.
#include "app/hotkey_reactions.hpp"
#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using namespace std::chrono_literals;
using quelk::HotkeySlot;

class HotkeyReactions : public AppTest {
 protected:
  void SetUp() override {
    context.windows = windows.ui();
    context.on_screen = [this](quelk::Point p) { return p.x >= 0 && p.y >= 0 && p.x < 1920 && p.y < 1080; };
    context.in_modal_loop = [this] { return modal; };
  }
  App& ready_app() {
    App& a = make_app();
    for (auto slot : {HotkeySlot::Click, HotkeySlot::Play, HotkeySlot::Record})
      a.hotkey_registered[static_cast<std::size_t>(slot)] = true;
    windows.main->win.visible = true;
    windows.main->interval_millis_ = "100";
    windows.main->count_ = "1";
    windows.main->variation_ = "40";
    return a;
  }
  void press(HotkeySlot slot) {
    on_app([&](App& a) { press_hotkey(a, context, slot); });
    loop.drain();
  }

  HotkeyContext context;

 public:
  bool modal = false;  // the UI thread is inside a menu or move loop
};

// The click hotkey: it starts only when nothing else holds the program, and stops a run from anywhere.
TEST_F(HotkeyReactions, ClickStartsOnlyWhenNothingElseRunsAndStopsFromAnywhere) {
  struct Case {
    const char* name;
    std::function<void(App&, HotkeyReactions&)> arrange;
    RunState after;
  };
  const std::vector<Case> cases = {
      {"idle", [](App&, HotkeyReactions&) {}, RunState::Running},
      {"main window hidden in the tray", [](App& a, HotkeyReactions& t) {
         a.hidden_in_tray = true;
         t.windows.main->win.visible = false;
       }, RunState::Running},
      {"a box open", [](App& a, HotkeyReactions&) { a.box = OpenBox::plain(BoxKind::Speed); }, RunState::Idle},
      {"a location being picked", [](App& a, HotkeyReactions&) { a.pick_state = PickState::Picking; }, RunState::Idle},
      {"recording", [](App& a, HotkeyReactions&) { a.recorder_state = RecorderState::Recording; }, RunState::Idle},
      {"counting down", [](App& a, HotkeyReactions&) { a.recorder_state = RecorderState::CountingDown; }, RunState::Idle},
      {"quitting", [](App& a, HotkeyReactions&) { a.quit_state = QuitState::Quitting; }, RunState::Idle},
      {"in a menu loop: stop-only", [](App&, HotkeyReactions& t) { t.modal = true; }, RunState::Idle},
      {"running, a box open: stops", [](App& a, HotkeyReactions&) {
         a.run_state = RunState::Running;
         a.box = OpenBox::plain(BoxKind::Speed);
       }, RunState::StopRequested},
      {"running, in a menu loop: stops", [](App& a, HotkeyReactions& t) {
         a.run_state = RunState::Running;
         t.modal = true;
       }, RunState::StopRequested},
      {"running, quitting", [](App& a, HotkeyReactions&) {
         a.run_state = RunState::Running;
         a.quit_state = QuitState::Quitting;
       }, RunState::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch->take_app().reset();
    engines->runs.clear();
    modal = false;
    App& a = ready_app();
    c.arrange(a, *this);
    const RunState before = a.run_state;
    press(HotkeySlot::Click);
    EXPECT_EQ(a.run_state, c.after);
    EXPECT_EQ(engines->runs.size(), before == RunState::Idle && c.after == RunState::Running ? 1u : 0u);
  }
}

// Play: the window must be shown to start; a running playback stops and a countdown is called off
// wherever the window is; nothing starts within two seconds after a countdown was stopped.
TEST_F(HotkeyReactions, PlayFollowsTheWindowThePlaybackAndTheCountdown) {
  struct Case {
    const char* name;
    bool recorder_shown;
    RecorderState state;
    bool in_menu;
    std::optional<std::chrono::milliseconds> since_countdown_stop;
    RecorderState after;
  };
  const std::vector<Case> cases = {
      {"shown, idle", true, RecorderState::Idle, false, std::nullopt, RecorderState::Playing},
      {"hidden, idle", false, RecorderState::Idle, false, std::nullopt, RecorderState::Idle},
      {"shown, playing", true, RecorderState::Playing, false, std::nullopt, RecorderState::StoppingPlayback},
      {"in a menu loop, idle", true, RecorderState::Idle, true, std::nullopt, RecorderState::Idle},
      {"in a menu loop, playing", true, RecorderState::Playing, true, std::nullopt, RecorderState::StoppingPlayback},
      {"1.9 s after a countdown stop", true, RecorderState::Idle, false, 1900ms, RecorderState::Idle},
      {"2 s after a countdown stop", true, RecorderState::Idle, false, 2000ms, RecorderState::Playing},
      {"recording", true, RecorderState::Recording, false, std::nullopt, RecorderState::Recording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch->take_app().reset();
    modal = c.in_menu;
    App& a = ready_app();
    a.recording = make_recording(1);
    windows.recorder->win.visible = c.recorder_shown;
    a.recorder_state = c.state;
    if (c.since_countdown_stop) {
      a.last_countdown_stop = clock_now;
      advance_clock(*c.since_countdown_stop);
    }
    const std::size_t playbacks = engines->playbacks.size();
    press(HotkeySlot::Play);
    EXPECT_EQ(a.recorder_state, c.after);
    EXPECT_EQ(engines->playbacks.size() - playbacks,
              c.state == RecorderState::Idle && c.after == RecorderState::Playing ? 1u : 0u);
  }
  // A countdown after playback is called off with the window hidden too, and the two seconds start.
  dispatch->take_app().reset();
  modal = false;
  App& a = ready_app();
  a.recording = make_recording(1);
  windows.recorder->win.visible = false;
  on_app([](App& app) { app.begin_countdown(quelk::PowerAction::Lock); });
  ASSERT_EQ(a.recorder_state, RecorderState::CountingDown);
  press(HotkeySlot::Play);
  EXPECT_EQ(a.recorder_state, RecorderState::Idle);
  EXPECT_EQ(a.last_countdown_stop, clock_now);
}

// A press within two seconds after the countdown stop does nothing; one whose clock reads earlier than
// the stop (the clock went back) restarts the two seconds from now.
TEST_F(HotkeyReactions, TheTwoSecondsAfterACountdownStopCountFromTheLatestReading) {
  App& a = ready_app();
  a.recording = make_recording(1);
  windows.recorder->win.visible = true;
  a.last_countdown_stop = clock_now;
  advance_clock(-500ms);
  press(HotkeySlot::Play);
  EXPECT_EQ(a.recorder_state, RecorderState::Idle);
  EXPECT_EQ(a.last_countdown_stop, clock_now);
  advance_clock(1999ms);
  press(HotkeySlot::Play);
  EXPECT_EQ(a.recorder_state, RecorderState::Idle);
  advance_clock(1ms);
  press(HotkeySlot::Play);
  EXPECT_EQ(a.recorder_state, RecorderState::Playing);
  EXPECT_FALSE(a.last_countdown_stop);
}

// Why playback does not start, in order: nothing recorded, then a recorded click off every screen,
// then the Play hotkey not registered (taken by another program, or the same as another of ours).
TEST_F(HotkeyReactions, PlaybackRefusalsComeInTheirOrder) {
  const Translate same = [](std::string_view t) { return std::string(t); };
  quelk::Recording off_screen = quelk::Recording::check(
      {quelk::Step{Duration{0}, quelk::StepAction::Move, quelk::MouseButton::Left, 10, 10},
       quelk::Step{10ms, quelk::StepAction::Down, quelk::MouseButton::Left, 5000, 10},
       quelk::Step{20ms, quelk::StepAction::Up, quelk::MouseButton::Left, 5000, 10},
       quelk::Step{30ms, quelk::StepAction::Move, quelk::MouseButton::Left, 20, 20}},
      true).value();
  struct Case {
    const char* name;
    std::optional<quelk::Recording> recording;
    bool play_registered;
    bool play_same_as_click;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"nothing recorded, off screen and unregistered", std::nullopt, false, false,
       notice_text(NoticeKind::NothingRecorded, same)},
      {"off screen and unregistered", off_screen, false, false, notice_text(NoticeKind::RecordedClickOffScreen, same)},
      {"unregistered", make_recording(1), false, false, notice_text(NoticeKind::HotkeyTaken, same, "Ctrl+1")},
      {"the same keys as Click", make_recording(1), false, true, notice_text(NoticeKind::HotkeyUsedByOwn, same, "F6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch->take_app().reset();
    notices->shown.clear();
    App& a = ready_app();
    a.recording = c.recording;
    a.hotkey_registered[static_cast<std::size_t>(HotkeySlot::Play)] = c.play_registered;
    if (c.play_same_as_click) a.settings.play_shortcut = a.settings.shortcut;
    windows.recorder->win.visible = true;
    on_app([&](App& app) { start_playback_checked(app, context, true); });
    loop.drain();
    EXPECT_EQ(a.recorder_state, RecorderState::Idle);
    EXPECT_EQ(notice_texts(), std::vector<std::string>{c.notice});
  }
}

// Record: only while the window is shown; a recording stops from a menu loop too, none starts there.
TEST_F(HotkeyReactions, RecordStartsAndStopsOnlyWithTheWindowShown) {
  struct Case {
    const char* name;
    bool shown;
    bool in_menu;
    RecorderState state;
    std::size_t starts;
    std::size_t stops;
  };
  const std::vector<Case> cases = {
      {"shown, idle", true, false, RecorderState::Idle, 1, 0},
      {"hidden, idle", false, false, RecorderState::Idle, 0, 0},
      {"in a menu loop, idle", true, true, RecorderState::Idle, 0, 0},
      {"playing", true, false, RecorderState::Playing, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch->take_app().reset();
    engines->recorders.clear();
    modal = c.in_menu;
    App& a = ready_app();
    windows.recorder->win.visible = c.shown;
    a.recorder_state = c.state;
    press(HotkeySlot::Record);
    EXPECT_EQ(engines->recorders.size(), c.starts);
  }
  // A recording under way stops, also from a menu loop.
  for (bool in_menu : {false, true}) {
    SCOPED_TRACE(in_menu ? "stop in a menu loop" : "stop");
    dispatch->take_app().reset();
    engines->recorders.clear();
    engines->recorder_stops->clear();
    modal = false;
    App& a = ready_app();
    windows.recorder->win.visible = true;
    press(HotkeySlot::Record);
    ASSERT_EQ(a.recorder_state, RecorderState::Recording);
    modal = in_menu;
    press(HotkeySlot::Record);
    EXPECT_EQ(*engines->recorder_stops, std::vector<quelk::RecordStop>{quelk::RecordStop::Hotkey});
  }
}

}  // namespace
}  // namespace pelorin::testing

namespace pelorin::testing {
namespace {

// The tray's stop item in each state: it stops what runs, as the window's buttons would, and does
// nothing when nothing runs.
TEST_F(HotkeyReactions, TheTrayStopItemStopsWhatRuns) {
  struct Case {
    const char* name;
    RunState run;
    RecorderState recorder;
    RunState run_after;
    RecorderState recorder_after;
    std::vector<quelk::RecordStop> recorder_stops;
  };
  const std::vector<Case> cases = {
      {"nothing runs", RunState::Idle, RecorderState::Idle, RunState::Idle, RecorderState::Idle, {}},
      {"clicking", RunState::Running, RecorderState::Idle, RunState::StopRequested, RecorderState::Idle, {}},
      {"a stop already asked for", RunState::StopRequested, RecorderState::Idle, RunState::StopRequested,
       RecorderState::Idle, {}},
      {"recording", RunState::Idle, RecorderState::Recording, RunState::Idle, RecorderState::Recording,
       {quelk::RecordStop::Button}},
      {"playing", RunState::Idle, RecorderState::Playing, RunState::Idle, RecorderState::StoppingPlayback, {}},
      {"stopping playback", RunState::Idle, RecorderState::StoppingPlayback, RunState::Idle,
       RecorderState::StoppingPlayback, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch->take_app().reset();
    engines->recorder_stops->clear();
    App& a = ready_app();
    windows.recorder->win.visible = true;
    if (c.recorder == RecorderState::Recording) {
      press(HotkeySlot::Record);
      ASSERT_EQ(a.recorder_state, RecorderState::Recording);
    }
    a.run_state = c.run;
    a.recorder_state = c.recorder;
    on_app([&](App& app) { stop_from_tray(app, context); });
    loop.drain();
    EXPECT_EQ(a.run_state, c.run_after);
    EXPECT_EQ(a.recorder_state, c.recorder_after);
    EXPECT_EQ(*engines->recorder_stops, c.recorder_stops);
  }
  // A countdown after playback is called off.
  dispatch->take_app().reset();
  App& a = ready_app();
  on_app([](App& app) { app.begin_countdown(quelk::PowerAction::Lock); });
  ASSERT_EQ(a.recorder_state, RecorderState::CountingDown);
  on_app([&](App& app) { stop_from_tray(app, context); });
  loop.drain();
  EXPECT_EQ(a.recorder_state, RecorderState::Idle);
}

}  // namespace
}  // namespace pelorin::testing
