/*
 * Tests for the hotkey service on Windows. A watched port wraps the real Win32 port and logs each
 * register and unregister call with its identifier. An OtherHolder thread plays a second program,
 * showing whether a shortcut is free to take. The tests check how identifiers alternate when a
 * slot's shortcut is replaced, a shortcut held elsewhere, releasing and stopping, callbacks on the
 * service thread with the pressed slot, hotkey ids that belong to no slot, thread wake and quit
 * messages, and that calling set inside the press callback ends the program.
 */
#include "quelk_win/win32_hotkeys.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quelk_sys/hotkey_keys.hpp"

namespace quelk::win {
namespace {

using namespace std::chrono_literals;

// Shortcuts that no desktop binds: Ctrl+Alt+Shift with a high function key.
Shortcut cas(std::uint8_t f) { return Shortcut{ShortcutKey::f(f), true, true, true}; }

// Another "program": a thread of its own that registers a shortcut and holds it until it is dropped
// (a hotkey registered without a window belongs to the registering thread).
class OtherHolder {
 public:
  // The constructor blocks until the thread has tried the registration, so held() and error() are
  // settled once it returns. The thread keeps the hotkey until the destructor sets done_.
  explicit OtherHolder(const Shortcut& shortcut) {
    thread_ = std::thread([this, shortcut] {
      const BOOL ok = RegisterHotKey(nullptr, 0x0BAD, windows_hotkey_modifiers(shortcut),
                                     windows_virtual_key(shortcut.key));
      const DWORD code = ok ? 0 : GetLastError();
      std::unique_lock lock(mutex_);
      held_ = ok != 0;
      error_ = code;
      answered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return done_; });
      // A hotkey registered without a window is unregistered here, on the same thread that
      // registered it.
      if (held_) UnregisterHotKey(nullptr, 0x0BAD);
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answered_; });
  }
  ~OtherHolder() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool held() const { return held_; }
  DWORD error() const { return error_; }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false, done_ = false, held_ = false;
  DWORD error_ = 0;
};

// Whether another program could take the shortcut right now (it is free).
bool free_for_others(const Shortcut& shortcut) { return OtherHolder(shortcut).held(); }

// Wraps the real port to see which identifiers the service hands to Windows, in which order.
class WatchedPort final : public HotkeyPort {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::atomic<DWORD> thread_id{0};
  };
  explicit WatchedPort(std::shared_ptr<Log> log) : log_(std::move(log)) {
    log_->thread_id = real_.thread_id();
  }
  Status<HotkeyError> register_hotkey(std::int32_t id, const Shortcut& shortcut) override {
    auto done = real_.register_hotkey(id, shortcut);
    // Each call is logged after the real call, with "refused" added when the registration failed.
    note("register " + std::to_string(id) + (done ? "" : " refused"));
    return done;
  }
  void unregister_hotkey(std::int32_t id) override {
    real_.unregister_hotkey(id);
    note("unregister " + std::to_string(id));
  }
  HotkeyWake wait() override { return real_.wait(); }

 private:
  void note(std::string line) {
    std::lock_guard lock(log_->mutex);
    log_->calls.push_back(std::move(line));
  }
  Win32HotkeyPort real_;
  std::shared_ptr<Log> log_;
};

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::make_shared<WatchedPort::Log>();
    // The factory builds the watched port and a waker aimed at the port's thread. The callback
    // records each slot and the thread it ran on, then wakes wait_for_presses.
    service = HotkeyService::start(
        [log = log]() -> std::optional<HotkeyPortStart> {
          auto port = std::make_unique<WatchedPort>(log);
          // The port must be made first, because its constructor fills log->thread_id, which the
          // waker is given.
          auto waker = std::make_shared<Win32HotkeyWaker>(log->thread_id);
          return HotkeyPortStart{std::move(port), std::move(waker)};
        },
        [this](HotkeySlot slot) {
          {
            std::lock_guard lock(mutex);
            pressed.push_back(slot);
            press_threads.push_back(GetCurrentThreadId());
          }
          changed.notify_all();
        });
    ASSERT_TRUE(service.running());
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(log->mutex);
    return log->calls;
  }
  // Waits up to limit for at least n presses and returns what was recorded, which may be fewer if
  // the time runs out.
  std::vector<HotkeySlot> wait_for_presses(std::size_t n, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return pressed.size() >= n; });
    return pressed;
  }

  std::shared_ptr<WatchedPort::Log> log;
  HotkeyService service;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<HotkeySlot> pressed;
  std::vector<DWORD> press_threads;
};

TEST_F(Hotkeys, RegisteringAndReplacingAlternatesIdsWithoutAGap) {
  EXPECT_EQ(service.set(HotkeySlot::Play, cas(20)), HotkeyOutcome::Registered);
  // Another thread cannot register the shortcut, which shows the service holds it.
  EXPECT_FALSE(free_for_others(cas(20)));

  EXPECT_EQ(service.set(HotkeySlot::Play, cas(21)), HotkeyOutcome::Registered);
  EXPECT_TRUE(free_for_others(cas(20)));
  EXPECT_FALSE(free_for_others(cas(21)));

  EXPECT_EQ(service.set(HotkeySlot::Play, cas(22)), HotkeyOutcome::Registered);
  // The shortcut the slot holds already: done without asking Windows.
  EXPECT_EQ(service.set(HotkeySlot::Play, cas(22)), HotkeyOutcome::Registered);

  // The logs show that each slot owns two ids: Click 1 and 2, Play 3 and 4, Record 5 and 6. A
  // replacement registers the other id before unregistering the current one, so the slot is never
  // without its shortcut. Setting the shortcut the slot already holds logs nothing.
  const std::vector<std::string> expected = {"register 3", "register 4", "unregister 3", "register 3",
                                             "unregister 4"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(Hotkeys, ShortcutHeldByAnotherProgramIsTakenAndTheOldOneStays) {
  ASSERT_EQ(service.set(HotkeySlot::Record, cas(23)), HotkeyOutcome::Registered);
  OtherHolder other(cas(24));
  ASSERT_TRUE(other.held());

  ::testing::internal::CaptureStderr();
  // Taken means another program holds the shortcut. The new id 6 is refused, 5 stays registered
  // and nothing is unregistered.
  EXPECT_EQ(service.set(HotkeySlot::Record, cas(24)), HotkeyOutcome::Taken);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "the shortcut Ctrl+Alt+Shift+F24 could not be registered for Record: the shortcut is already "
                    "registered\n");
  // The slot keeps its old shortcut in force.
  EXPECT_FALSE(free_for_others(cas(23)));
  EXPECT_EQ(calls(), (std::vector<std::string>{"register 5", "register 6 refused"}));
}

TEST_F(Hotkeys, ReleaseFreesTheShortcutAndAFreeSlotAnswersAtOnce) {
  ASSERT_EQ(service.set(HotkeySlot::Click, cas(19)), HotkeyOutcome::Registered);
  service.release(HotkeySlot::Click);
  EXPECT_TRUE(free_for_others(cas(19)));
  // Releasing a slot that holds nothing logs no call, so the log has only one unregister.
  service.release(HotkeySlot::Click);
  service.release(HotkeySlot::Record);
  EXPECT_EQ(calls(), (std::vector<std::string>{"register 1", "unregister 1"}));
}

void press_keys(std::initializer_list<WORD> keys) {
  // All downs, then all ups in reverse order, as one batch.
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    inputs.push_back(down);
  }
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *it;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(up);
  }
  // One SendInput call puts the whole batch in together, with no other input between its keys.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(Hotkeys, PressCallsBackOnTheServiceThreadWithItsSlot) {
  ASSERT_EQ(service.set(HotkeySlot::Click, Shortcut{ShortcutKey::letter('K'), true, false, true}),
            HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Play, cas(18)), HotkeyOutcome::Registered);
  // Wine now and then loses the first injected key combinations of a process (while it syncs its
  // keyboard state with the X server), so a combination that went unseen is typed again, at most three
  // times, and the function-key combination, which wine never lost in our runs, goes first.
  const auto type_until_seen = [&](std::initializer_list<WORD> keys, std::size_t presses) {
    // A wait of 0 ms only reads the presses so far, so no key is typed again once the expected
    // count is reached.
    for (int attempt = 0; attempt < 3 && wait_for_presses(presses, 0ms).size() < presses; ++attempt) {
      press_keys(keys);
      wait_for_presses(presses, 1500ms);
    }
  };
  type_until_seen({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F18}, 1);
  type_until_seen({VK_CONTROL, VK_SHIFT, 'K'}, 2);
  const std::vector<HotkeySlot> got = wait_for_presses(2);
  // Play comes first because its function-key combination is typed first.
  ASSERT_EQ(got, (std::vector<HotkeySlot>{HotkeySlot::Play, HotkeySlot::Click}));
  // Every callback ran on the port's thread, whose id the watched port recorded.
  for (DWORD thread : press_threads) EXPECT_EQ(thread, log->thread_id.load());
}

TEST_F(Hotkeys, HotkeyMessageOfNoSlotCallsNothing) {
  ASSERT_EQ(service.set(HotkeySlot::Play, cas(17)), HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Play, cas(16)), HotkeyOutcome::Registered);
  // 3 was the slot's old identifier, 9 was never used; 4 is the slot's current one.
  for (WPARAM id : {3, 9, 4}) PostThreadMessageW(log->thread_id, WM_HOTKEY, id, 0);
  EXPECT_EQ(wait_for_presses(1), (std::vector<HotkeySlot>{HotkeySlot::Play}));
  // Only id 4 maps to a slot, so ids 3 and 9 give no press; the short second wait still sees just
  // one.
  EXPECT_EQ(wait_for_presses(2, 300ms).size(), 1u);
}

TEST_F(Hotkeys, StopFreesEverySlotAndLaterCallsFindNoService) {
  ASSERT_EQ(service.set(HotkeySlot::Click, cas(15)), HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Record, cas(14)), HotkeyOutcome::Registered);
  // stop unregisters each held id, in the order the log shows.
  service.stop();
  EXPECT_TRUE(free_for_others(cas(15)));
  EXPECT_TRUE(free_for_others(cas(14)));
  EXPECT_EQ(calls(), (std::vector<std::string>{"register 1", "register 5", "unregister 1", "unregister 5"}));

  ::testing::internal::CaptureStderr();
  // After stop, set answers Failed and logs that the service is not running. release and a second
  // stop are still called after stop.
  EXPECT_EQ(service.set(HotkeySlot::Click, cas(15)), HotkeyOutcome::Failed);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("the hotkey service is not running"), std::string::npos);
  service.release(HotkeySlot::Click);
  service.stop();
}

TEST(HotkeyThreadMessages, WakeAndQuitReachOnlyALiveThread) {
  std::atomic<DWORD> id{0};
  std::atomic<UINT> got{0};
  std::thread listener([&] {
    MSG msg;
    // PeekMessageW makes the thread's message queue exist before its id is published, so posts to
    // the thread find a queue.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    id = GetCurrentThreadId();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) got = msg.message;
  });
  while (!id) std::this_thread::yield();
  EXPECT_EQ(post_thread_wake(id), std::nullopt);
  EXPECT_EQ(post_thread_quit(id), std::nullopt);
  listener.join();
  // The wake arrives as WM_APP and the quit ends the GetMessageW loop, so the last message
  // recorded is the wake.
  EXPECT_EQ(got.load(), static_cast<UINT>(WM_APP));
  // The thread is gone: Windows refuses with its error code.
  EXPECT_NE(post_thread_wake(id), std::nullopt);
  // Unregistering an id this thread never registered also reports an error.
  EXPECT_NE(unregister_hotkey(0x7777), std::nullopt);
}

TEST(HotkeyServiceDeathTest, SetInsideOnPressStopsTheProgram) {
  // The threadsafe style runs the death-test statement in a freshly started copy of the test
  // binary, so the service thread it starts lives in that process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HotkeyService* self = nullptr;
        std::atomic<bool> pressed{false};
        HotkeyService service = HotkeyService::start(win32_hotkey_ports(), [&](HotkeySlot) {
          // Calling set here, inside on_press on the service thread, is expected to end the
          // process with the message below.
          self->set(HotkeySlot::Play, cas(13));
          pressed = true;
        });
        self = &service;
        service.set(HotkeySlot::Click, cas(12));
        for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
          // Ctrl+Alt+Shift+F12 is Click's shortcut, so this press calls on_press. It is typed up
          // to three times, waiting up to 1.5 s each time.
          press_keys({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F12});
          for (int i = 0; i < 150 && !pressed; ++i) Sleep(10);
        }
      },
      "HotkeyService::set was called inside on_press, on the thread that answers it");
}

}  // namespace
}  // namespace quelk::win
