#pragma once
// A one-shot answer between two threads. The answering side's handle gives up the answer when it is
// dropped without one, so a waiter never waits for a thread that has gone.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quelk::x11 {

template <class T>
struct ReplyState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool closed = false;
};

template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<ReplyState<T>> s) : state_(std::move(s)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  ~ReplySender() { close(); }

  void send(T v) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(v);
    }
    close();
  }
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplyState<T>> s) : state_(std::move(s)) {}
  // The answer, or nothing when the sender closed without one.
  std::optional<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->closed; });
    return std::move(state_->value);
  }
  // False when the time ran out before the sender answered or closed.
  template <class Rep, class Per>
  bool wait_closed_for(std::chrono::duration<Rep, Per> d) {
    std::unique_lock lock(state_->mutex);
    return state_->ready.wait_for(lock, d, [&] { return state_->closed; });
  }

 private:
  std::shared_ptr<ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
  auto s = std::make_shared<ReplyState<T>>();
  return {ReplySender<T>(s), ReplyReceiver<T>(s)};
}

}  // namespace quelk::x11
