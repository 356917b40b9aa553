#pragma once
// The UI thread's event loop as the controller sees it. The program shell implements it over the GUI
// toolkit; tests use a fake with virtual time. Only `post` and `UiGate::post` may be called from other
// threads; everything else belongs to the UI thread.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace pelorin {

using Task = std::function<void()>;

// A toolkit timer whose action runs on the UI thread. Destroying it stops it.
class Timer {
 public:
  virtual ~Timer() = default;
  // (Re)starts the timer: single-shot fires once after `interval`, repeating every `interval`.
  virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
  virtual void stop() = 0;
  virtual bool active() const = 0;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Any thread: queues `task` to run on the UI thread, in posting order. False when the loop no longer
  // takes work (the task is dropped).
  virtual bool post(Task task) = 0;
  // UI thread: runs `task` from a zero-delay single-shot timer, so after the running callback returned.
  virtual void defer(Task task) = 0;
  // UI thread: a stopped timer that runs `action` when it fires.
  virtual std::unique_ptr<Timer> make_timer(Task action) = 0;
  // UI thread: asks the loop to end once the running callback returned.
  virtual void quit() = 0;
};

// The one way other threads reach the UI thread. The entry closes it before the event loop goes away;
// from then on every post is dropped and reported as not taken.
class UiGate {
 public:
  explicit UiGate(EventLoop& loop) : loop_(&loop) {}
  UiGate(const UiGate&) = delete;
  UiGate& operator=(const UiGate&) = delete;

  bool post(Task task) {
    std::lock_guard lock(mutex_);
    return loop_ != nullptr && loop_->post(std::move(task));
  }
  // Waits for a post under way on another thread, then drops the loop.
  void close() {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }
  bool open() const {
    std::lock_guard lock(mutex_);
    return loop_ != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  EventLoop* loop_;
};

}  // namespace pelorin
