/*
 * Tests of the recorder's parts. CaptureBuilder turns recorder events into steps with skip and cut
 * marks and ends a capture at the hour or the step limit. record_mouse runs on a thread, reads
 * RecorderMessages from a channel and reports RecordingEnded or RecordingFailed.
 * watch_mouse_events turns watcher items into RecorderEvents marked with a press place, and
 * Engines starts each engine on a thread of its own. Builder tests feed events directly; thread
 * tests script a ScriptedMouseWatcher or fill the channel first, then wait on the reports.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engines/engines.hpp"
#include "engines/recorder.hpp"
#include "engines_fixture.hpp"
#include "quelk_sys_testing/scripted_mouse_watch.hpp"

namespace pelorin::engines_test {
namespace {

using quelk::HookButton;
using quelk::HookKind;
using quelk::MouseButton;
using quelk::PressPlace;
using quelk::RecordLimit;
using quelk::RecordStop;
using quelk::StepAction;

// Builds an event at (1, 2) with place Other by default; mv, press and release fix the kind.
RecorderEvent ev(Duration t, HookKind kind, HookButton b = HookButton::Left, PressPlace place = PressPlace::Other,
                 quelk::Point p = {1, 2}) {
  return RecorderEvent{t, p, kind, b, place};
}
RecorderEvent mv(Duration t, quelk::Point p = {1, 2}) { return ev(t, HookKind::Move, HookButton::Left, PressPlace::Other, p); }
RecorderEvent press(Duration t, HookButton b = HookButton::Left, PressPlace place = PressPlace::Other) {
  return ev(t, HookKind::Press, b, place);
}
RecorderEvent release(Duration t, HookButton b = HookButton::Left) { return ev(t, HookKind::Release, b); }

// The actions and buttons of the kept steps, as a short text: "mLr" is a move, a left press, a right
// release.
std::string shape(const std::vector<quelk::Step>& steps) {
  std::string out;
  for (const auto& s : steps) {
    // Presses take capitals and releases lower case. The letter is chosen by using the button's
    // integer value as an index into these three-letter strings.
    const char* letters = s.action == StepAction::Down ? "LRM" : "lrm";
    out += s.action == StepAction::Move ? 'm' : letters[static_cast<int>(s.button)];
  }
  return out;
}

// Delays stay on unless a test turns them off.
quelk::RecordOptions options(bool clicks, bool moves, bool delays = true) {
  quelk::RecordOptions o;
  o.clicks = clicks;
  o.moves = moves;
  o.delays = delays;
  return o;
}

TEST(CaptureBuilder, KeepsWhatTheOptionsAskForAndLeavesOutOwnWindowClicks) {
  using B = HookButton;
  struct Case {
    const char* name;
    quelk::RecordOptions options;
    std::vector<RecorderEvent> events;
    std::string steps;
    std::vector<std::size_t> skip;
    std::size_t cut;
  };
  // skip holds indexes of kept steps, such as the taskbar press at index 2. cut counts the steps
  // up to the release that closes the last ordinary click, so it is 0 when no click closes. Moves
  // are thinned against the last kept move: 0 is kept, 9 is dropped, 10 is kept, 19 is dropped and
  // 20 is kept. A press in between does not count, so a move at 5 ms after one at 0 is still
  // dropped.
  const Case cases[] = {
      {"a plain click", options(true, true), {mv(0ms), press(20ms), release(40ms)}, "mLl", {}, 3},
      {"a click on the program's window leaves out press and release",
       options(true, true), {press(0ms, B::Left, PressPlace::Own), release(5ms)}, "", {}, 0},
      {"its release is dropped even with other buttons in between",
       options(true, true),
       {press(0ms, B::Left, PressPlace::Own), press(1ms, B::Right), release(2ms, B::Right), release(3ms)},
       "Rr", {}, 2},
      {"a later ordinary press of the same button is kept again",
       options(true, true),
       {press(0ms, B::Left, PressPlace::Own), press(1ms), release(2ms), release(3ms)}, "Lll", {}, 2},
      {"a press on the taskbar is kept and marked; its release closes no ordinary click",
       options(true, true), {press(0ms), release(1ms), press(2ms, B::Left, PressPlace::Taskbar), release(3ms)},
       "LlLl", {2}, 2},
      {"a release with no press seen closes no ordinary click", options(true, true), {release(0ms, B::Middle)},
       "m", {}, 0},
      {"moves 9 ms apart keep only the first; 10 ms later is kept",
       options(true, true), {mv(0ms), mv(9ms), mv(10ms), mv(19ms), mv(20ms)}, "mmm", {}, 0},
      {"presses do not reset the thinning of moves",
       options(true, true), {mv(0ms), press(3ms), mv(5ms), mv(12ms)}, "mLm", {}, 0},
      {"clicks off: presses and releases never enter", options(false, true),
       {press(0ms), mv(1ms), release(2ms)}, "m", {}, 0},
      {"moves off: only clicks", options(true, false), {mv(0ms), press(1ms), mv(20ms), release(30ms)}, "Ll", {},
       2},
  };
  for (const auto& c : cases) {
    CaptureBuilder builder(c.options);
    // take returns an end only when the capture has to stop, and none of these events reaches a
    // limit.
    for (const auto& e : c.events) EXPECT_FALSE(builder.take(e).has_value()) << c.name;
    EXPECT_EQ(shape(builder.capture().steps), c.steps) << c.name;
    EXPECT_EQ(builder.capture().skip, c.skip) << c.name;
    EXPECT_EQ(builder.capture().cut, c.cut) << c.name;
    EXPECT_TRUE(builder.suppressed().empty()) << c.name;
  }
}

TEST(CaptureBuilder, TimesNeverGoBack) {
  CaptureBuilder builder(options(true, true));
  builder.take(mv(50ms));
  // Stamped before the move at 50 ms, so the press is raised to 50 ms.
  builder.take(press(40ms));
  builder.take(release(60ms));
  const auto& steps = builder.capture().steps;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1].time, 50ms);
  EXPECT_EQ(steps[2].time, 60ms);
}

TEST(CaptureBuilder, TheHourEndsAtTheFirstEventPastIt) {
  struct Case {
    Duration time;
    bool ends;
  };
  // Everything below 3600 s, up to its last nanosecond, is kept. An event at 3600 s or later ends
  // the capture with Limit and Hour and is itself not added.
  const Case cases[] = {{3599s, false}, {3599s + 999999999ns, false}, {3600s, true}, {5000s, true}};
  for (const auto& c : cases) {
    CaptureBuilder builder(options(true, true));
    const auto end = builder.take(mv(c.time));
    EXPECT_EQ(end.has_value(), c.ends) << c.time.count();
    if (c.ends) {
      EXPECT_EQ(*end, (CaptureEnd{RecordStop::Limit, RecordLimit::Hour}));
      EXPECT_TRUE(builder.capture().steps.empty());
    }
  }
}

TEST(CaptureBuilder, TheStepLimitKeepsRoomForTheReleasesOfHeldPresses) {
  struct Case {
    const char* name;
    RecorderEvent last;
    bool ends;
  };
  // The last free step is kept for the held press's release. Another press or move ends the
  // capture at the Steps limit, while the release itself fits. A press on the program's window is
  // left out and so takes no step.
  const Case cases[] = {
      {"another press", press(6000s / 2, HookButton::Right), true},
      {"another move", mv(6000s / 2), true},
      {"the release of the held press", release(6000s / 2), false},
      {"a press on the program's window", press(6000s / 2, HookButton::Right, PressPlace::Own), false},
  };
  // 249999 clicks and one held press: 499999 steps (clicks are not thinned like moves).
  CaptureBuilder full(options(true, true, false));
  // (500000 - 2) / 2 = 249999 press and release pairs, all at 1 s, followed by one held press at
  // 3000 s.
  for (std::size_t i = 0; i < (quelk::kMaxRecordingSteps - 2) / 2; ++i) {
    ASSERT_FALSE(full.take(press(1s)).has_value());
    ASSERT_FALSE(full.take(release(1s)).has_value());
  }
  ASSERT_FALSE(full.take(press(3000s)).has_value());
  ASSERT_EQ(full.capture().steps.size(), quelk::kMaxRecordingSteps - 1);

  for (const auto& c : cases) {
    // Each case starts from its own copy of the nearly full builder.
    CaptureBuilder builder = full;
    RecorderEvent e = c.last;
    // 10 ms after the held press, well inside the hour, so only the step limit can end the
    // capture.
    e.time = 3000s + 10ms;
    const auto end = builder.take(e);
    EXPECT_EQ(end.has_value(), c.ends) << c.name;
    if (c.ends) {
      EXPECT_EQ(end->limit, RecordLimit::Steps) << c.name;
    }
    // Finishing never goes past the limit: the held press gets its release.
    const auto recording = std::move(builder).finish(RecordStop::Limit);
    ASSERT_TRUE(recording.has_value()) << c.name;
    EXPECT_EQ(recording->steps().size(), quelk::kMaxRecordingSteps) << c.name;
    EXPECT_EQ(recording->steps().back().action, StepAction::Up) << c.name;
  }
}

// ---- the threads ----

class Recorder : public ::testing::Test, public EngineFixture {
 protected:
  std::shared_ptr<quelk::testing::ScriptedMouseWatcher> watcher = quelk::testing::ScriptedMouseWatcher::make();
  // A press inside this rect, such as one at (1810, 1060), falls on the tray icon and is left out.
  std::optional<quelk::Rect> tray_icon = quelk::Rect{1800, 1050, 24, 24};

  RecorderServices services() {
    // The tray lookup reads the member at each call, so a test can change it before starting.
    return RecorderServices{clock, watcher, [this] { return tray_icon; }};
  }
  // Runs record_mouse on a thread of its own; `feed` may send into its channel first.
  std::thread start(quelk::RecordOptions opts, std::function<void(quelk::Sender<RecorderMessage>&)> feed = {}) {
    // The channel exists before the thread does, so feed can queue messages the recorder reads
    // first; commands keeps a sender for the test to use.
    auto [tx, rx] = quelk::channel<RecorderMessage>();
    if (feed) feed(tx);
    commands = tx;
    return std::thread([this, opts, rx = std::make_shared<quelk::Receiver<RecorderMessage>>(std::move(rx)), tx] {
      record_mouse(RecordRequest{opts, reports.callback()}, std::move(*rx), tx, services());
    });
  }
  quelk::Sender<RecorderMessage> commands;
};

TEST_F(Recorder, PlacesPressesAndEndsAtTheHour) {
  using quelk::testing::hook_move;
  using quelk::testing::hook_press;
  using quelk::testing::hook_release;
  // Expected shape "mLlMm": the move, then the left click. The own-window press and the tray-icon
  // press are left out with their releases, and the middle click on the taskbar is kept. The move
  // at 3600 s ends the recording and is not added.
  watcher->script({
      hook_move(kStart + 0ms, {5, 5}),
      hook_press(kStart + 1s, {10, 10}, HookButton::Left),
      hook_release(kStart + 1100ms, {10, 10}, HookButton::Left),
      // On the program's own window: left out with its release.
      hook_press(kStart + 2s, {20, 20}, HookButton::Right, quelk::OwnWindow::Own),
      hook_release(kStart + 2100ms, {20, 20}, HookButton::Right),
      // On the program's tray icon: left out too.
      hook_press(kStart + 3s, {1810, 1060}, HookButton::Left, quelk::OwnWindow::Other, u"Shell_TrayWnd"),
      hook_release(kStart + 3100ms, {1810, 1060}, HookButton::Left),
      // Elsewhere on the taskbar: kept.
      hook_press(kStart + 4s, {300, 1060}, HookButton::Middle, quelk::OwnWindow::Other, u"Shell_TrayWnd"),
      hook_release(kStart + 4100ms, {300, 1060}, HookButton::Middle),
      hook_move(kStart + 3600s, {0, 0}),
  });
  auto thread = start(options(true, true));
  ASSERT_TRUE(reports.wait_for(1));
  thread.join();
  const auto ended = reports.of<RecordingEnded>();
  ASSERT_EQ(ended.size(), 1u);
  // The end is the only report; nothing else is sent while recording.
  ASSERT_EQ(reports.all().size(), 1u);
  EXPECT_EQ(ended[0].limit, RecordLimit::Hour);
  ASSERT_TRUE(ended[0].recording.has_value());
  const auto& steps = ended[0].recording->steps();
  EXPECT_EQ(shape(steps), "mLlMm");
  EXPECT_EQ(steps[1].time, 1s);  // times count from the first step
  EXPECT_EQ(steps[3].x, 300);
  // The event times counted from the recorder's own clock zero.
  EXPECT_EQ(watcher->last_clock_zero(), kStart);
  // The watcher was stopped exactly once and is no longer running.
  EXPECT_EQ(watcher->stops(), 1u);
  EXPECT_FALSE(watcher->running());
}

TEST_F(Recorder, StopMessagesEndTheRecordingWithTheirReason) {
  struct Case {
    RecordStop why;
    std::string steps;  // after the stop's tail rules
  };
  // A click, then a move and an unfinished press on the taskbar: a Button or Closed stop (the user went
  // for the window or the tray) cuts back to the click.
  const Case cases[] = {{RecordStop::Hotkey, "LlmRr"}, {RecordStop::Button, "Ll"}, {RecordStop::Closed, "Ll"}};
  // Hotkey keeps the move and gives the held taskbar press a release, which gives "LlmRr". Button
  // and Closed cut back to the end of the last ordinary click, which gives "Ll".
  for (const auto& c : cases) {
    EngineFixture f;
    auto w = quelk::testing::ScriptedMouseWatcher::make();
    auto [tx, rx] = quelk::channel<RecorderMessage>();
    for (const auto& e : {press(0ms), release(10ms), mv(20ms), press(30ms, HookButton::Right, PressPlace::Taskbar)}) {
      tx.send(e);
    }
    tx.send(RecorderStop{c.why});
    // Runs on this thread. The queued stop ends it, so the call returns with the report already
    // made; the tray lookup is left empty.
    record_mouse(RecordRequest{options(true, true), f.reports.callback()}, std::move(rx), tx,
                 RecorderServices{f.clock, w, {}});
    const auto ended = f.reports.of<RecordingEnded>();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].limit, RecordLimit::Neither);
    ASSERT_TRUE(ended[0].recording.has_value());
    EXPECT_EQ(shape(ended[0].recording->steps()), c.steps);
    EXPECT_EQ(w->stops(), 1u);
  }
}

TEST_F(Recorder, NoClickRecordedGivesNoRecording) {
  // Only a move, with no click, is recorded before the stop, so no recording is made.
  auto thread = start(options(true, true), [](auto& tx) {
    tx.send(mv(0ms));
    tx.send(RecorderStop{RecordStop::Hotkey});
  });
  ASSERT_TRUE(reports.wait_for(1));
  thread.join();
  const auto ended = reports.of<RecordingEnded>();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_FALSE(ended[0].recording.has_value());
}

TEST_F(Recorder, AnHourWithoutEventsEndsWithinAboutASecond) {
  auto thread = start(options(true, true));
  while (!watcher->running()) std::this_thread::sleep_for(1ms);
  clock->advance(3600s);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(reports.wait_for(1, 5s));
  // The hour ends from the clock alone, with no event to carry it, and within a few real seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  thread.join();
  const auto ended = reports.of<RecordingEnded>();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].limit, RecordLimit::Hour);
  EXPECT_FALSE(ended[0].recording.has_value());
}

TEST_F(Recorder, AWatchThatCannotStartFailsTheRecording) {
  // The watcher's next start fails with code 1428, and only a RecordingFailed report follows.
  watcher->refuse_next({quelk::MouseWatchError::Reason::HookRefused, 1428});
  auto thread = start(options(true, true));
  ASSERT_TRUE(reports.wait_for(1));
  thread.join();
  ASSERT_EQ(reports.all().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RecordingFailed>(reports.all()[0]));
}

TEST(MouseEvents, PassesEveryEventOnWithItsPlaceUntilTheWatchEnds) {
  using quelk::testing::hook_move;
  using quelk::testing::hook_press;
  using quelk::testing::hook_release;
  auto [events_tx, events_rx] = quelk::channel<quelk::MouseWatchItem>();
  auto [to_recorder, from_events] = quelk::channel<RecorderMessage>();
  int icon_asked = 0;
  // The icon spans 100 to 110 on both axes. A tray-class press at (105, 105) inside it is placed
  // as Own, while one at (50, 105) outside it is placed as Taskbar.
  const quelk::Rect icon{100, 100, 10, 10};
  events_tx.send(hook_move(1s, {1, 1}));
  events_tx.send(hook_press(2s, {105, 105}, HookButton::Left, quelk::OwnWindow::Other, u"Shell_TrayWnd"));
  events_tx.send(hook_press(3s, {50, 105}, HookButton::Right, quelk::OwnWindow::Other, u"Shell_TrayWnd"));
  events_tx.send(hook_press(4s, {5, 5}, HookButton::Middle, quelk::OwnWindow::Own, u"Anything"));
  events_tx.send(hook_release(5s, {105, 105}, HookButton::Left));
  events_tx.send(quelk::WatchEnded{});
  // The item after WatchEnded is never passed on.
  events_tx.send(hook_move(6s, {2, 2}));  // after the end: never passed on
  std::promise<void> ended;
  auto done = ended.get_future();
  watch_mouse_events(std::move(events_rx), to_recorder, [&] {
    ++icon_asked;
    return std::optional<quelk::Rect>(icon);
  }, std::move(ended));
  // watch_mouse_events returns only after keeping its promise, so the future is ready at once.
  EXPECT_EQ(done.wait_for(0s), std::future_status::ready);
  // The icon is looked up once for each of the three presses, and not for moves or releases.
  EXPECT_EQ(icon_asked, 3);  // asked for presses only
  std::vector<PressPlace> places;
  std::vector<Duration> times;
  while (auto m = from_events.try_recv()) {
    const auto& e = std::get<RecorderEvent>(*m);
    places.push_back(e.place);
    times.push_back(e.time);
  }
  EXPECT_EQ(places, (std::vector<PressPlace>{PressPlace::Other, PressPlace::Own, PressPlace::Taskbar,
                                             PressPlace::Own, PressPlace::Other}));
  EXPECT_EQ(times, (std::vector<Duration>{1s, 2s, 3s, 4s, 5s}));
}

// ---- the engines as the controller starts them ----

TEST(EngineThreads, EachStartRunsOnItsOwnThreadAndReportsItsEnd) {
  EngineFixture f;
  auto watcher = quelk::testing::ScriptedMouseWatcher::make();
  // Runs the engines on the fixture's clock and recording input with a scripted watcher.
  Engines engines(EngineServices{f.clock, f.input, watcher, {}});

  quelk::ClickSettings click;
  click.counted = true;
  click.count = 3;
  // Three counted clicks; the RunEnded report is expected to show all three.
  ASSERT_TRUE(engines.start_run(RunRequest{click, std::nullopt, f.link(ActivityKind::ClickRun)}).ok());
  ASSERT_TRUE(f.reports.wait_for(1));
  EXPECT_EQ(f.reports.of<RunEnded>().at(0).clicks, 3u);

  PlaybackRequest play;
  quelk::Step s;
  // A single default step, played once: one pass report and one end report bring the total to
  // three.
  play.steps = {s};
  play.link = f.link(ActivityKind::Playback);
  ASSERT_TRUE(engines.start_playback(std::move(play)).ok());
  ASSERT_TRUE(f.reports.wait_for(3));  // the pass and the end
  EXPECT_EQ(f.reports.of<PlaybackEnded>().at(0).reason, EndReason::Finished);

  auto control = engines.start_recorder(RecordRequest{quelk::RecordOptions{}, f.reports.callback()});
  ASSERT_TRUE(control.ok());
  (*control)->stop(RecordStop::Hotkey);
  ASSERT_TRUE(f.reports.wait_for(4));
  EXPECT_EQ(f.reports.of<RecordingEnded>().size(), 1u);

  // Dropping the control ends a recorder as if its window had closed.
  auto second = engines.start_recorder(RecordRequest{quelk::RecordOptions{}, f.reports.callback()});
  ASSERT_TRUE(second.ok());
  // Assigning an error destroys the held control, which ends the second recorder and brings the
  // RecordingEnded count to two.
  second = quelk::err(quelk::ThreadError{});
  ASSERT_TRUE(f.reports.wait_for(5));
  EXPECT_EQ(f.reports.of<RecordingEnded>().size(), 2u);
}

}  // namespace
}  // namespace pelorin::engines_test
