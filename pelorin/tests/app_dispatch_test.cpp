/*
 * Tests the dispatcher that runs closures on the App state on the UI loop. on_app runs a closure
 * at once when the dispatcher is free, defers one that arrives while another runs until the loop
 * drains, and refuses one when there is no state or no handles. Posts from other threads go
 * through a poster and gate and run only when the loop drains. Further tests check owners disabled
 * under an open box, the countdown timer following the recorder state, and the quit watchdog that
 * ends the loop when a stopped activity never reports.
 */
#include <stdexcept>
#include <thread>

#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using namespace std::chrono_literals;

// A closure that throws is written off with one log line; the state is free again at once, so the
// closures after it run instead of waiting forever, also one it queued itself.
TEST_F(AppTest, AClosureThatThrowsLeavesTheDispatcherFree) {
  make_app();
  bool later = false, queued = false;
  ::testing::internal::CaptureStderr();
  // on_app reports the closure as taken even though it threw.
  EXPECT_TRUE(on_app([&](App&) {
    // Queued from inside the throwing closure, so it is deferred and runs only at the drain below.
    on_app([&](App&) { queued = true; });
    throw std::runtime_error("a path that cannot be written as text");
  }));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dispatch->in_use());
  EXPECT_TRUE(on_app([&](App&) { later = true; }));
  EXPECT_TRUE(later);
  loop.drain();
  EXPECT_TRUE(queued);
  EXPECT_EQ(said, "a task of the app ended with an error: a path that cannot be written as text\n");
}

// In each case a missing state or missing handles make on_app return false without running the
// closure.
TEST_F(AppTest, ClosuresWithoutStateAreDroppedUnrun) {
  struct Case {
    const char* name;
    bool make_state;
    bool take_handles;
    bool take_state;
  };
  const Case cases[] = {
      {"before the start-up task made the state", false, false, false},
      {"after the entry emptied the handles", true, true, false},
      {"after shut-down took the state", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness fresh;  // each case on its own loop and dispatcher
    if (c.make_state) fresh.make_app();
    std::shared_ptr<AppHandles> kept;
    std::unique_ptr<App> kept_app;
    if (c.take_handles) kept = fresh.dispatch->take_handles();
    if (c.take_state) {
      kept_app = fresh.dispatch->take_app();
      fresh.app_ptr = nullptr;
    }
    bool ran = false;
    EXPECT_FALSE(fresh.on_app([&](App&) { ran = true; }));
    EXPECT_FALSE(ran);
    // The state and handles taken are released or put back before the harness ends.
    if (kept_app) kept_app.reset();
    if (kept) fresh.dispatch->install_handles(kept);
  }
}

// Nested calls return true but only queue their closures, which run in order once the outer one
// has returned and the loop drains.
TEST_F(AppTest, ReentrantClosureIsDeferredUntilTheRunningOneReturned) {
  make_app();
  std::vector<std::string> order;
  EXPECT_TRUE(on_app([&](App&) {
    order.push_back("outer begins");
    EXPECT_TRUE(on_app([&](App&) { order.push_back("first nested"); }));
    EXPECT_TRUE(on_app([&](App&) { order.push_back("second nested"); }));
    order.push_back("outer ends");
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "outer ends"}));
  EXPECT_EQ(loop.deferred(), 2);
  loop.drain();
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "outer ends", "first nested", "second nested"}));
}

// Each of the 50 posts from the worker is accepted, yet none runs until the UI loop drains; once
// the gate is closed, post returns false and the closure never runs.
TEST_F(AppTest, PostsFromOtherThreadsRunOnTheLoopUntilTheGateCloses) {
  make_app();
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(poster->post([&](App&, AppHandles&) { ++ran; }));
  });
  worker.join();
  EXPECT_EQ(ran.load(), 0);  // nothing runs off the UI thread
  loop.drain();
  EXPECT_EQ(ran.load(), 50);

  gate->close();
  EXPECT_FALSE(poster->post([&](App&, AppHandles&) { ++ran; }));
  loop.drain();
  EXPECT_EQ(ran.load(), 50);
}

// While a box is open its owners are kept disabled, even after a closure enables one; clearing the
// box enables them again, hides it and clears both box_owners and the notice owners' open box.
TEST_F(AppTest, OwnersOfAnOpenBoxStayDisabledAndComeBackWhenItCloses) {
  make_app();
  auto& main = windows.main->win;
  auto& recorder = windows.recorder->win;
  on_app([&](App& a) {
    a.box = OpenBox::plain(BoxKind::Repeat);
    handles->box_owners = AppHandles::BoxOwners{{&main, &recorder}, BoxKind::Repeat, {}};
    handles->notice_owners->open_box = 0x103;
    (void)windows.repeat->win.show();
  });
  EXPECT_FALSE(main.enabled);
  EXPECT_FALSE(recorder.enabled);

  // Something enabled an owner meanwhile: the box is still open, so it is disabled again.
  on_app([&](App&) { main.set_enabled(true); });
  EXPECT_FALSE(main.enabled);

  on_app([&](App& a) { a.box = OpenBox{}; });
  EXPECT_TRUE(main.enabled);
  EXPECT_TRUE(recorder.enabled);
  EXPECT_FALSE(windows.repeat->win.visible);
  EXPECT_FALSE(handles->box_owners.has_value());
  EXPECT_EQ(handles->notice_owners->open_box, 0u);
}

// The timer runs exactly while the state is CountingDown; CountingDown comes twice so a restart
// after a stop is checked too.
TEST_F(AppTest, CountdownTimerRunsOnlyWhileCountingDown) {
  make_app();
  const std::pair<RecorderState, bool> cases[] = {
      {RecorderState::CountingDown, true}, {RecorderState::Idle, false},      {RecorderState::CountingDown, true},
      {RecorderState::Playing, false},     {RecorderState::Recording, false}, {RecorderState::StoppingPlayback, false},
  };
  for (auto [state, runs] : cases) {
    on_app([state = state](App& a) { a.recorder_state = state; });
    EXPECT_EQ(handles->countdown_timer->active(), runs) << static_cast<int>(state);
  }
}

// Quitting while a run has not reported arms the watchdog once; later quits do not re-arm it, so
// the loop ends at exactly 3 s and only once, with a log line.
TEST_F(AppTest, QuitWatchdogIsArmedOnceAndEndsTheLoopAfterThreeSeconds) {
  make_app();
  windows.main->win.visible = true;
  on_app([](App& a) {
    a.run_state = RunState::Running;  // a run that will not report its end
    a.quit();
  });
  EXPECT_TRUE(handles->watchdog_armed);
  EXPECT_EQ(loop.quit_calls(), 0);
  for (int i = 0; i < 5; ++i) on_app([](App& a) { a.quit(); });
  loop.advance(2999ms);
  EXPECT_EQ(loop.quit_calls(), 0);
  loop.advance(1ms);
  EXPECT_EQ(loop.quit_calls(), 1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(),
            "what the app stopped to quit did not report its end within 3 seconds, so the app ends without that report");
  loop.advance(10s);
  EXPECT_EQ(loop.quit_calls(), 1);  // armed once
}

// The watchdog still ends the loop after the App state has been taken and destroyed.
TEST_F(AppTest, WatchdogEndsTheLoopEvenWhenTheStateIsGone) {
  make_app();
  on_app([](App& a) {
    a.run_state = RunState::Running;
    a.quit();
  });
  dispatch->take_app().reset();
  loop.advance(3s);
  EXPECT_EQ(loop.quit_calls(), 1);
}

}  // namespace
}  // namespace pelorin::testing
