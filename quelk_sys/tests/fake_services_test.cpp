/*
 * Exercises the fakes of the system services. The single-instance fake gives a guard to the first
 * acquire of an id and sends later launches to the holder. The tray host is scripted through the
 * FakeTray that made it, and the mouse watcher plays a script into a channel. FakeSystem's
 * services() bundle hands out the same fake objects that its fields hold. Each fake takes its
 * scripted answers and failures before the step they affect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quelk_sys_testing/fake_system.hpp"

namespace quelk::testing {
namespace {

using std::chrono::milliseconds;

TEST(FakeInstances, OneGuardPerIdAndSecondLaunchesReachTheHolder) {
  auto instances = FakeInstances::make();
  int shown = 0;
  // The callback passed with the first acquire is the one later launches reach, and the guard
  // keeps it.
  InstanceAcquire first = instances->acquire(kAppId, false, [&] { ++shown; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(first));
  EXPECT_TRUE(std::get<std::unique_ptr<InstanceGuard>>(first)->has_waiter());

  struct Case {
    bool at_login;
    int shown_after;
  };
  // A launch at login still finds another copy running, but it does not reach the holder, so shown
  // stays at 1.
  const Case cases[] = {{false, 1}, {true, 1}, {false, 2}};
  for (const Case& c : cases) {
    EXPECT_TRUE(std::holds_alternative<AnotherCopyRuns>(instances->acquire(kAppId, c.at_login, [] {})));
    EXPECT_EQ(shown, c.shown_after);
  }
  std::get<std::unique_ptr<InstanceGuard>>(first).reset();  // released: the next start holds it
  EXPECT_FALSE(instances->held(kAppId));
  InstanceAcquire next = instances->acquire(kAppId, false, [] {});
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(next));

  // The scripted failure gives RunUnguarded, here for an id that nobody holds.
  instances->fail_next();
  EXPECT_TRUE(std::holds_alternative<RunUnguarded>(instances->acquire("Other.App", false, [] {})));
}

TEST(FakeTray, TheHostWaitsForEventsAndPostsAndEnds) {
  auto tray = FakeTray::make();
  tray->fail_make(TrayError{TrayError::Step::NoWindow, 1400});
  EXPECT_EQ(tray->make(RgbaImage{}, {}).error(), (TrayError{TrayError::Step::NoWindow, 1400}));

  // Only the first add_icon answers with this scripted code; the next one falls back to success.
  tray->script_add(TrayIconAdd{false, 1223});
  tray->set_icon_rect(Rect{1800, 1050, 24, 24});
  auto made = tray->make(RgbaImage{}, {});
  ASSERT_TRUE(made);
  std::unique_ptr<TrayHost> host = std::move(made).value();
  EXPECT_EQ(host->add_icon().code, 1223u);
  EXPECT_TRUE(host->add_icon().added);  // nothing more scripted: it works
  EXPECT_EQ(host->reach()->icon_rect(), (Rect{1800, 1050, 24, 24}));
  EXPECT_EQ(debug_text(*host->reach()), "WindowReach(WindowId(0x7a11))");

  // Each true return of host->wait counts one wake; end_queue makes wait return false, which ends
  // the thread.
  std::atomic<int> woke{0};
  std::thread thread([&] {
    while (host->wait()) ++woke;
  });
  host->reach()->post(TrayMessage::Wake);
  tray->push_event(TrayEvent{TrayEvent::kMenuAtPoint, 10, 20});
  // Polls for about a second at most: the post and the pushed event each wake the host once.
  for (int i = 0; i < 1000 && woke < 2; ++i) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(woke, 2);
  EXPECT_EQ(host->take_event(), (TrayEvent{TrayEvent::kMenuAtPoint, 10, 20}));
  // An event is taken once, and the queue is then empty.
  EXPECT_EQ(host->take_event(), std::nullopt);
  tray->end_queue();
  thread.join();

  // choose_next scripts only the next menu, so the one after it answers 0.
  tray->choose_next(4);
  const std::vector<TrayMenuItem> items = {{"Open Pelorin", true}, {"Stop", false}};
  EXPECT_EQ(host->show_menu(items, TrayEvent{}), 4u);
  EXPECT_EQ(host->show_menu(items, TrayEvent{}), 0u);  // dismissed
  EXPECT_EQ(tray->menus_shown().size(), 2u);
  host.reset();
  EXPECT_FALSE(tray->host_alive());
}

TEST(ScriptedMouseWatcher, PlaysItsScriptAndEndsOnce) {
  auto watcher = ScriptedMouseWatcher::make();
  watcher->refuse_next(MouseWatchError{MouseWatchError::Reason::HookRefused, 5});
  auto [tx, rx] = channel<MouseWatchItem>();
  EXPECT_EQ(watcher->start(milliseconds(3), tx).error(), (MouseWatchError{MouseWatchError::Reason::HookRefused, 5}));

  // The scripted items go out when the watch starts, ahead of the release emitted later.
  watcher->script({hook_move(milliseconds(1), Point{1, 2}),
                   hook_press(milliseconds(2), Point{3, 4}, HookButton::Right, OwnWindow::Other, u"Shell_TrayWnd")});
  auto started = watcher->start(milliseconds(3), tx);
  ASSERT_TRUE(started);
  EXPECT_EQ(watcher->last_clock_zero(), milliseconds(3));
  EXPECT_TRUE(watcher->emit(hook_release(milliseconds(5), Point{3, 4}, HookButton::Right)));
  started.value()->stop();
  // A second stop sends no second end: the receiver finds exactly one end item.
  started.value()->stop();
  EXPECT_FALSE(watcher->emit(hook_move(milliseconds(6), Point{0, 0})));  // ended

  std::vector<HookKind> kinds;
  std::size_t ends = 0;
  // Each item is either a hook event or the end of the watch; the loop reads until nothing more is
  // queued.
  while (auto item = rx.try_recv()) {
    if (const auto* e = std::get_if<HookEvent>(&*item)) {
      kinds.push_back(e->kind);
      if (e->kind == HookKind::Press) {
        EXPECT_EQ(e->class_name(), u"Shell_TrayWnd");
      }
    } else {
      ++ends;
    }
  }
  EXPECT_EQ(kinds, (std::vector<HookKind>{HookKind::Move, HookKind::Press, HookKind::Release}));
  EXPECT_EQ(ends, 1u);
}

TEST(ScriptedMouseWatcher, AWatchWhoseReceiverIsGoneEndsByItself) {
  auto watcher = ScriptedMouseWatcher::make();
  auto [tx, rx] = channel<MouseWatchItem>();
  auto started = watcher->start(Duration{0}, tx);
  ASSERT_TRUE(started);
  { auto gone = std::move(rx); }
  // Dropping the receiver, with no stop called, is enough to make the next emit fail and end the
  // watch.
  EXPECT_FALSE(watcher->emit(hook_move(milliseconds(1), Point{})));
  EXPECT_FALSE(watcher->running());
}

TEST(FakeSystem, TheBundleSharesTheFakes) {
  FakeSystem sys;
  std::shared_ptr<SystemServices> services = sys.services();
  // A click made through the bundle shows up in sys.input, so both refer to the same fake.
  ASSERT_TRUE(services->input->click(ClickRequest{MouseButton::Left, false, std::nullopt}));
  EXPECT_EQ(sys.input->records().size(), 1u);
  ASSERT_TRUE(services->power->run(PowerAction::Sleep));
  EXPECT_EQ(sys.power->actions(), std::vector<PowerAction>{PowerAction::Sleep});
  HotkeyService hotkeys = HotkeyService::start(services->hotkeys, [](HotkeySlot) {});
  EXPECT_EQ(hotkeys.set(HotkeySlot::Click, Shortcut{ShortcutKey::f(6)}), HotkeyOutcome::Registered);
  // The first registration takes id 1, and it can be read back through the bundle's fake.
  EXPECT_EQ(sys.hotkeys->id_of(HotkeySlot::Click), 1);
}

}  // namespace
}  // namespace quelk::testing
