/*
 * Exercises HotkeyService against FakeHotkeyPorts. start takes the fake's port factory and runs a
 * thread that owns the port. set and release are commands this thread answers, and presses of held
 * ids reach on_press on the same thread. The fake records every register and unregister call in
 * order; it can refuse a shortcut, fail to start or end its queue, and it reports whether the port
 * still exists. The tests follow the ids each slot uses, the outcomes and stderr lines for
 * refusals, the order in which stop frees slots, and an on_press that blocks, stops the service or
 * calls back into it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "quelk_sys/hotkeys.hpp"
#include "quelk_sys_testing/fake_hotkeys.hpp"

namespace quelk {
namespace {

using testing::FakeHotkeyPorts;
using testing::HotkeyCall;

const Shortcut kF6{ShortcutKey::f(6)};
const Shortcut kF7{ShortcutKey::f(7)};
const Shortcut kCtrlQ{ShortcutKey::letter('Q'), true, false, false};

// ok false records a register call that the fake refused.
HotkeyCall reg(std::int32_t id, Shortcut s, bool ok = true) { return {HotkeyCall::Kind::Register, id, s, ok}; }
HotkeyCall unreg(std::int32_t id) { return {HotkeyCall::Kind::Unregister, id, std::nullopt, true}; }

// Presses as the service thread reports them.
struct PressLog {
  // on_press runs on the service thread while the test thread reads taken(), so both lock this.
  std::mutex mutex;
  std::vector<HotkeySlot> slots;
  HotkeyService::OnPress callback() {
    return [this](HotkeySlot slot) {
      std::lock_guard lock(mutex);
      slots.push_back(slot);
    };
  }
  std::vector<HotkeySlot> taken() {
    std::lock_guard lock(mutex);
    return slots;
  }
};

class HotkeyServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeHotkeyPorts> ports = FakeHotkeyPorts::make();
  PressLog presses;
};

TEST_F(HotkeyServiceTest, ASlotAlternatesItsIdsAndRegistersTheNewBeforeFreeingTheOld) {
  HotkeyService service = HotkeyService::start(ports->factory(), presses.callback());
  ASSERT_TRUE(service.running());
  struct Step {
    HotkeySlot slot;
    Shortcut shortcut;
    std::vector<HotkeyCall> calls;  // what the system is asked, in order
  };
  // Each slot owns two ids and switches between them: Click uses 1 and 2, Play 3, Record 5 and 6.
  // The new id is registered first, and the old one is freed only after that succeeds, so the
  // refused change in the last step frees nothing.
  const Step steps[] = {
      {HotkeySlot::Click, kF6, {reg(1, kF6)}},
      {HotkeySlot::Click, kF7, {reg(2, kF7), unreg(1)}},
      {HotkeySlot::Click, kF6, {reg(1, kF6), unreg(2)}},
      {HotkeySlot::Click, kF6, {}},  // held already: the system is not asked
      {HotkeySlot::Play, kF7, {reg(3, kF7)}},
      {HotkeySlot::Record, kCtrlQ, {reg(5, kCtrlQ)}},
      {HotkeySlot::Record, kF7, {reg(6, kF7, false)}},  // held by Play: refused, Record keeps Ctrl+Q
  };
  // Counts the calls already checked, so that each step compares only the calls it added.
  std::size_t seen = 0;
  for (const Step& step : steps) {
    service.set(step.slot, step.shortcut);
    const std::vector<HotkeyCall> calls = ports->calls();
    ASSERT_EQ(calls.size(), seen + step.calls.size()) << step.shortcut.text();
    for (std::size_t i = 0; i < step.calls.size(); ++i) EXPECT_EQ(calls[seen + i], step.calls[i]) << i;
    seen = calls.size();
  }
  // Click ends back on id 1, and Record's refused attempt left its id 5 in force.
  EXPECT_EQ(ports->registered(), (std::map<std::int32_t, Shortcut>{{1, kF6}, {3, kF7}, {5, kCtrlQ}}));
}

TEST_F(HotkeyServiceTest, OutcomesOfRefusals) {
  struct Case {
    const char* name;
    std::optional<HotkeyError> refusal;
    HotkeyOutcome outcome;
    std::string log_end;
  };
  // A shortcut held by another program gives Taken, and any other refusal gives Failed; both write
  // a stderr line naming the shortcut and the slot.
  const Case cases[] = {
      {"registered", std::nullopt, HotkeyOutcome::Registered, ""},
      {"taken by another program", HotkeyError::already_registered(), HotkeyOutcome::Taken,
       "the shortcut Ctrl+Q could not be registered for Play: the shortcut is already registered\n"},
      {"refused with a code", HotkeyError::refused(87), HotkeyOutcome::Failed,
       "could not be registered for Play: " + HotkeyError::refused(87).text() + "\n"},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case, so Play's ids start again at 3.
    auto fresh = FakeHotkeyPorts::make();
    HotkeyService service = HotkeyService::start(fresh->factory(), presses.callback());
    ASSERT_EQ(service.set(HotkeySlot::Play, kF6), HotkeyOutcome::Registered);
    if (c.refusal) fresh->refuse(kCtrlQ, *c.refusal);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(service.set(HotkeySlot::Play, kCtrlQ), c.outcome) << c.name;
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.log_end.empty()) {
      EXPECT_EQ(log, "") << c.name;
      // Success moves Play from its first id, 3, to its second, 4.
      EXPECT_EQ(fresh->id_of(HotkeySlot::Play), 4) << c.name;
    } else {
      EXPECT_TRUE(log.ends_with(c.log_end)) << c.name << ": " << log;
      // The old shortcut stays in force.
      EXPECT_EQ(fresh->registered(), (std::map<std::int32_t, Shortcut>{{3, kF6}})) << c.name;
    }
  }
}

TEST_F(HotkeyServiceTest, PressesReachOnPressOnlyForHeldIds) {
  HotkeyService service = HotkeyService::start(ports->factory(), presses.callback());
  ASSERT_EQ(service.set(HotkeySlot::Click, kF6), HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Record, kF7), HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Click, kCtrlQ), HotkeyOutcome::Registered);  // Click moves to id 2

  EXPECT_TRUE(ports->press(HotkeySlot::Click));
  EXPECT_TRUE(ports->press(HotkeySlot::Record));
  EXPECT_TRUE(ports->press_id(1));   // the old id of Click: nothing
  EXPECT_TRUE(ports->press_id(42));  // no slot's id: nothing
  EXPECT_FALSE(ports->press(HotkeySlot::Play));  // Play holds nothing
  // press_id answered true for ids 1 and 42, yet no slot holds either, so neither reached
  // on_press.
  EXPECT_EQ(presses.taken(), (std::vector<HotkeySlot>{HotkeySlot::Click, HotkeySlot::Record}));
}

TEST_F(HotkeyServiceTest, ReleaseAndStopFreeSlots) {
  HotkeyService service = HotkeyService::start(ports->factory(), presses.callback());
  service.release(HotkeySlot::Play);  // free already: answered, nothing asked
  EXPECT_TRUE(ports->calls().empty());
  // Record takes 5, Click 1 and Play 3, each the first id of its slot.
  ASSERT_EQ(service.set(HotkeySlot::Record, kF7), HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Click, kF6), HotkeyOutcome::Registered);
  ASSERT_EQ(service.set(HotkeySlot::Play, kCtrlQ), HotkeyOutcome::Registered);
  service.release(HotkeySlot::Play);
  // Releasing Play frees its id 3 and nothing else.
  EXPECT_EQ(ports->calls().back(), unreg(3));

  service.stop();
  EXPECT_FALSE(service.running());
  const std::vector<HotkeyCall> calls = ports->calls();
  ASSERT_GE(calls.size(), 2u);
  // Freed in the order Click, Record; the port is gone once stop returns.
  EXPECT_EQ(calls[calls.size() - 2], unreg(1));
  EXPECT_EQ(calls.back(), unreg(5));
  EXPECT_TRUE(ports->registered().empty());
  EXPECT_FALSE(ports->port_alive());
  service.stop();  // twice is harmless
}

TEST_F(HotkeyServiceTest, AServiceThatDoesNotRunAnswersFailedAndIgnoresRelease) {
  // With the port's start failing, the service never runs: set answers Failed and writes a stderr
  // line, and release asks the fake nothing.
  ports->fail_start();
  HotkeyService service = HotkeyService::start(ports->factory(), presses.callback());
  EXPECT_FALSE(service.running());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service.set(HotkeySlot::Click, kF6), HotkeyOutcome::Failed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the shortcut F6 could not be registered for Click: the hotkey service is not running\n");
  service.release(HotkeySlot::Click);
  EXPECT_TRUE(ports->calls().empty());
}

TEST_F(HotkeyServiceTest, AThreadWhoseQueueEndedAnswersNotRunning) {
  HotkeyService service = HotkeyService::start(ports->factory(), presses.callback());
  ASSERT_EQ(service.set(HotkeySlot::Click, kF6), HotkeyOutcome::Registered);
  // Ending the fake's queue makes the service thread leave its loop without stop being called.
  ports->end_queue();
  // The thread leaves its loop and frees its slots; later commands are dropped unanswered.
  for (int i = 0; i < 500 && ports->port_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(ports->port_alive());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service.set(HotkeySlot::Click, kF7), HotkeyOutcome::Failed);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().ends_with("the hotkey service is not running\n"));
  service.release(HotkeySlot::Click);
}

TEST_F(HotkeyServiceTest, StopLetsABusyThreadGoAfterItsLimit) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool let_go = false;
  // on_press signals that it has been entered, then blocks until the test lets it go.
  HotkeyService service = HotkeyService::start(ports->factory(), [&](HotkeySlot) {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go; });
  });
  ASSERT_EQ(service.set(HotkeySlot::Click, kF6), HotkeyOutcome::Registered);
  // The press runs on its own thread, so the test thread stays free to call stop while on_press is
  // held.
  std::thread presser([&] { ports->press(HotkeySlot::Click); });
  {
    std::unique_lock lock(mutex);
    // Waits until on_press is running, so that stop meets a busy thread.
    cv.wait(lock, [&] { return entered; });
  }
  service.stop();  // the thread is stuck in on_press: stop gives up waiting and leaves it running
  EXPECT_FALSE(service.running());
  // The port still exists because the thread that owns it has not ended.
  EXPECT_TRUE(ports->port_alive());
  {
    std::lock_guard lock(mutex);
    let_go = true;
  }
  cv.notify_all();
  presser.join();
  for (int i = 0; i < 500 && ports->port_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(ports->port_alive());  // it ended by itself once free, freeing the hotkey
  EXPECT_TRUE(ports->registered().empty());
}

TEST_F(HotkeyServiceTest, StopFromInsideOnPressDoesNotWaitForItself) {
  // Constructed empty first so that the callback can capture the variable before start's result is
  // assigned to it.
  HotkeyService service;
  std::atomic<bool> stopped{false};
  service = HotkeyService::start(ports->factory(), [&](HotkeySlot) {
    service.stop();
    stopped = true;
  });
  ASSERT_EQ(service.set(HotkeySlot::Click, kF6), HotkeyOutcome::Registered);
  // on_press calls stop on the service thread itself; stopped being set shows that stop returned
  // rather than waiting for its own thread.
  ports->press(HotkeySlot::Click);
  for (int i = 0; i < 500 && ports->port_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(ports->port_alive());
}

#ifndef _WIN32
TEST_F(HotkeyServiceTest, CommandsFromInsideOnPressStopTheProgram) {
  // The threadsafe style runs each death test in a fresh run of the test binary instead of forking
  // a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* call;
    std::function<void(HotkeyService&)> act;
  };
  const Case cases[] = {
      {"set", [](HotkeyService& s) { s.set(HotkeySlot::Play, kF7); }},
      {"release", [](HotkeyService& s) { s.release(HotkeySlot::Play); }},
  };
  for (const Case& c : cases) {
    // A set or release inside on_press would wait on the very thread that is running on_press, so
    // the service ends the program with a message naming the call.
    EXPECT_DEATH(
        {
          auto ports = FakeHotkeyPorts::make();
          HotkeyService service;
          service = HotkeyService::start(ports->factory(), [&](HotkeySlot) { c.act(service); });
          service.set(HotkeySlot::Click, kF6);
          ports->press(HotkeySlot::Click);
        },
        std::string("HotkeyService::") + c.call + " was called inside on_press, on the thread that answers it");
  }
}
#endif

}  // namespace
}  // namespace quelk
