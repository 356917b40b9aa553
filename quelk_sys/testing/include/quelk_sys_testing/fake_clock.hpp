#pragma once
// A clock with virtual time, and precise timers over it.
//
// Two ways of waiting:
// - Auto-advance (the default): a wait moves virtual time straight to its deadline, running on the
//   way every action scheduled with `at` at its own instant (in order of time, then of scheduling). An
//   action that sets the waiter's stop flag ends the wait there, with false. Nothing blocks, so engine
//   tests run a whole run or playback in a moment. Meant for one waiting thread at a time.
// - Manual (`set_auto_advance(false)`): a wait blocks until the test moves time past its deadline with
//   `advance`, or until its stop flag is set (seen within a millisecond of real time).
//   `wait_for_waiters(n)` lets the test know that n threads block in a wait.
//
// `advance` may also be called from inside an action or an input hook, to make a thread late.
// Every wait is recorded.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/clock.hpp"

namespace quelk::testing {

struct WaitRecord {
  Duration began{0};     // virtual time when the wait began
  Duration deadline{0};  // the deadline in virtual time (timer start + deadline)
  Duration ended{0};     // virtual time when the wait returned
  bool reached = false;  // what wait_until returned
};

// Timers keep a pointer to their clock: the clock must outlive them.
class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(Duration start) : now_(start) {}

  Duration now() const override;
  std::unique_ptr<PreciseTimer> make_timer() override;
  std::optional<std::uint32_t> raise_thread_priority() override;

  void set_auto_advance(bool on);
  // Moves virtual time forward by `by` (never back), running the actions it passes.
  void advance(Duration by);
  // Runs `action` when virtual time reaches `when` (at once, on the next wait or advance, when it is
  // already past).
  void at(Duration when, std::function<void()> action);
  // Blocks (real time, at most `limit`) until at least `count` threads wait in a manual-mode wait.
  bool wait_for_waiters(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // raise_thread_priority answers this code from now on (none: success).
  void fail_priority(std::optional<std::uint32_t> code);
  std::size_t priority_raises() const;
  std::size_t timers_made() const;
  std::vector<WaitRecord> waits() const;

  // Used by FakeTimer.
  bool wait_until_absolute(Duration deadline, const std::atomic<bool>& stop);

 private:
  struct Scheduled {
    Duration when;
    std::uint64_t order;
    std::function<void()> action;
  };
  // Moves time to `target`, running due actions; stops early (returning false) when `stop` gets set.
  bool run_to(Duration target, const std::atomic<bool>* stop);
  std::optional<Scheduled> take_due_locked(Duration target);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Duration now_{0};
  bool auto_advance_ = true;
  std::vector<Scheduled> scheduled_;
  std::uint64_t next_order_ = 0;
  std::size_t waiters_ = 0;
  std::optional<std::uint32_t> priority_failure_;
  std::size_t priority_raises_ = 0;
  std::size_t timers_made_ = 0;
  std::vector<WaitRecord> waits_;
};

}  // namespace quelk::testing
