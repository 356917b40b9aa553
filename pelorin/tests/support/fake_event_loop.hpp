#pragma once
// An event loop on virtual time. Posted tasks and zero-delay deferrals run in order when the test
// drains the loop; timers fire as the test advances the clock. Posting from other threads is safe.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "app/event_loop.hpp"

namespace pelorin::testing {

class FakeEventLoop final : public EventLoop {
 public:
  using ms = std::chrono::milliseconds;

  // Tasks still queued may own timers of this loop: drop them while the timer list still exists.
  ~FakeEventLoop() override {
    std::deque<Task> pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(queue_);
    }
    pending.clear();
  }

  bool post(Task task) override {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    queue_.push_back(std::move(task));
    ++posted_;
    return true;
  }
  void defer(Task task) override {
    ++deferred_;
    auto timer = std::make_shared<FakeTimer>(*this, nullptr);
    timer->action = [task = std::move(task), timer]() mutable {
      auto keep = timer;  // the single-shot timer lives until it fired
      timer->action = nullptr;
      task();
    };
    timer->start(ms(0), false);
  }
  std::unique_ptr<Timer> make_timer(Task action) override {
    return std::make_unique<OwnedTimer>(std::make_shared<FakeTimer>(*this, std::move(action)));
  }
  void quit() override { ++quit_calls_; }

  // Runs posted tasks and timers that are due now until nothing is left to run; returns how many ran.
  int drain() {
    int ran = 0;
    for (;;) {
      Task next;
      {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
          next = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (next) {
        next();
        ++ran;
        continue;
      }
      if (!fire_due()) return ran;
      ++ran;
    }
  }
  // Moves virtual time forward, firing every timer on its way in deadline order.
  void advance(ms by) {
    const ms end = now_ + by;
    drain();
    for (;;) {
      auto it = earliest();
      if (!it || it->due > end) break;
      now_ = std::max(now_, it->due);
      drain();
    }
    now_ = end;
    drain();
  }

  ms now() const { return now_; }
  int quit_calls() const { return quit_calls_; }
  int deferred() const { return deferred_; }
  int posted() const { return posted_; }
  void stop_accepting() {
    std::lock_guard lock(mutex_);
    accepting_ = false;
  }
  std::size_t active_timers() const {
    return std::count_if(timers_.begin(), timers_.end(), [](auto* t) { return t->running; });
  }

 private:
  struct FakeTimer {
    FakeTimer(FakeEventLoop& l, Task a) : loop(l), action(std::move(a)) { loop.timers_.push_back(this); }
    ~FakeTimer() { std::erase(loop.timers_, this); }
    void start(ms iv, bool rep) {
      interval = iv;
      repeating = rep;
      running = true;
      due = loop.now_ + iv;
      seq = ++loop.seq_;
    }
    FakeEventLoop& loop;
    Task action;
    ms interval{0};
    ms due{0};
    bool repeating = false;
    bool running = false;
    std::uint64_t seq = 0;
  };
  class OwnedTimer final : public Timer {
   public:
    explicit OwnedTimer(std::shared_ptr<FakeTimer> t) : t_(std::move(t)) {}
    ~OwnedTimer() override { t_->running = false; }
    void start(std::chrono::milliseconds interval, bool repeating) override { t_->start(interval, repeating); }
    void stop() override { t_->running = false; }
    bool active() const override { return t_->running; }

   private:
    std::shared_ptr<FakeTimer> t_;
  };

  FakeTimer* earliest() {
    FakeTimer* best = nullptr;
    for (auto* t : timers_)
      if (t->running && (!best || t->due < best->due || (t->due == best->due && t->seq < best->seq))) best = t;
    return best;
  }
  bool fire_due() {
    FakeTimer* t = earliest();
    if (!t || t->due > now_) return false;
    if (t->repeating) {
      t->due += std::max(t->interval, ms(1));
      t->seq = ++seq_;
    } else {
      t->running = false;
    }
    if (t->action) {
      Task action = t->action;  // the action may destroy the timer
      action();
    }
    return true;
  }

  std::mutex mutex_;
  std::deque<Task> queue_;
  bool accepting_ = true;
  std::vector<FakeTimer*> timers_;
  ms now_{0};
  std::uint64_t seq_ = 0;
  int quit_calls_ = 0;
  int deferred_ = 0;
  int posted_ = 0;
};

}  // namespace pelorin::testing
