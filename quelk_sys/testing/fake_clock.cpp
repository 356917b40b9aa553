/*
 * Gives tests a clock whose time moves only when told to. Timers measure from the fake time at
 * which they were made. Waits either advance time themselves, running scheduled actions in order
 * (auto-advance), or block until another thread moves time (manual). All state sits under mutex_,
 * and changed_ is notified after changes. Each wait is recorded, and timers made and priority
 * raises are counted.
 */
#include "quelk_sys_testing/fake_clock.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quelk::testing {

namespace {

// Holds a reference to its clock, so it must not outlive that clock.
class FakeTimer final : public PreciseTimer {
 public:
  FakeTimer(FakeClock& clock, Duration start) : clock_(clock), start_(start) {}
  Duration start() const override { return start_; }
  Duration elapsed() const override { return clock_.now() - start_; }
  bool wait_until(Duration deadline, const std::atomic<bool>& stop) override {
    // The deadline is relative to the timer's start. The sum saturates at Duration::max() instead
    // of overflowing.
    const Duration absolute = deadline > Duration::max() - start_ ? Duration::max() : start_ + deadline;
    return clock_.wait_until_absolute(absolute, stop);
  }

 private:
  FakeClock& clock_;
  Duration start_;
};

// How often a manual-mode wait looks at its stop flag, which nobody notifies.
constexpr auto kStopPoll = std::chrono::milliseconds(1);

}  // namespace

Duration FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::unique_ptr<PreciseTimer> FakeClock::make_timer() {
  std::lock_guard lock(mutex_);
  ++timers_made_;
  return std::make_unique<FakeTimer>(*this, now_);
}

std::optional<std::uint32_t> FakeClock::raise_thread_priority() {
  std::lock_guard lock(mutex_);
  ++priority_raises_;
  // Every call counts as a raise, and each returns whatever fail_priority last set.
  return priority_failure_;
}

void FakeClock::set_auto_advance(bool on) {
  {
    std::lock_guard lock(mutex_);
    auto_advance_ = on;
  }
  // Notifies after unlocking so that manual waiters wake and notice the switch back to
  // auto-advance.
  changed_.notify_all();
}

void FakeClock::advance(Duration by) {
  Duration target;
  {
    std::lock_guard lock(mutex_);
    // A negative step moves time by zero, and the sum saturates at Duration::max().
    target = by > Duration::max() - now_ ? Duration::max() : now_ + std::max(by, Duration::zero());
  }
  // With no stop flag, every action due up to the target runs.
  run_to(target, nullptr);
}

void FakeClock::at(Duration when, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  // next_order_ breaks ties, so actions at the same time run in the order they were added.
  scheduled_.push_back(Scheduled{when, next_order_++, std::move(action)});
}

// The caller must hold mutex_. This picks the earliest action due at or before target, using the
// lowest order on ties.
std::optional<FakeClock::Scheduled> FakeClock::take_due_locked(Duration target) {
  auto best = scheduled_.end();
  for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
    if (it->when > target) continue;
    if (best == scheduled_.end() || it->when < best->when || (it->when == best->when && it->order < best->order)) {
      best = it;
    }
  }
  if (best == scheduled_.end()) return std::nullopt;
  Scheduled due = std::move(*best);
  scheduled_.erase(best);
  return due;
}

// The lock is released while an action runs, so the action may call at, advance or now without
// deadlock. Time never moves backwards.
bool FakeClock::run_to(Duration target, const std::atomic<bool>* stop) {
  while (true) {
    std::optional<Scheduled> due;
    {
      std::lock_guard lock(mutex_);
      due = take_due_locked(target);
      if (!due) {
        now_ = std::max(now_, target);
        break;
      }
      now_ = std::max(now_, due->when);
    }
    changed_.notify_all();
    due->action();
    // The stop flag is checked after each action. On a stop, now_ stays at the time of that
    // action, not at the target.
    if (stop != nullptr && stop->load()) return false;
  }
  changed_.notify_all();
  return true;
}

bool FakeClock::wait_until_absolute(Duration deadline, const std::atomic<bool>& stop) {
  WaitRecord record;
  bool manual = false;
  {
    std::lock_guard lock(mutex_);
    record.began = now_;
    record.deadline = deadline;
    manual = !auto_advance_;
  }
  bool reached = false;
  if (stop.load()) {
    reached = false;
  } else if (!manual) {
    // Actions already due run first, so that a flag they set is seen even for a passed deadline.
    reached = run_to(std::max(deadline, now()), &stop) && !stop.load();
  } else {
    std::unique_lock lock(mutex_);
    // waiters_ lets wait_for_waiters see that a manual wait is blocked.
    ++waiters_;
    changed_.notify_all();
    while (true) {
      if (stop.load()) break;
      if (now_ >= deadline) {
        reached = true;
        break;
      }
      if (auto_advance_) {
        // Switched back to auto-advance while waiting: finish like an auto wait.
        lock.unlock();
        reached = run_to(deadline, &stop) && !stop.load();
        lock.lock();
        break;
      }
      // The wait times out every kStopPoll because setting the stop flag does not notify changed_.
      changed_.wait_for(lock, kStopPoll);
    }
    --waiters_;
  }
  // Every wait is recorded, whether it reached its deadline or was stopped.
  std::lock_guard lock(mutex_);
  record.ended = now_;
  record.reached = reached;
  waits_.push_back(record);
  return reached;
}

bool FakeClock::wait_for_waiters(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Returns false if the count is not reached within the limit.
  return changed_.wait_for(lock, limit, [&] { return waiters_ >= count; });
}

void FakeClock::fail_priority(std::optional<std::uint32_t> code) {
  std::lock_guard lock(mutex_);
  priority_failure_ = code;
}

std::size_t FakeClock::priority_raises() const {
  std::lock_guard lock(mutex_);
  return priority_raises_;
}

std::size_t FakeClock::timers_made() const {
  std::lock_guard lock(mutex_);
  return timers_made_;
}

std::vector<WaitRecord> FakeClock::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace quelk::testing
