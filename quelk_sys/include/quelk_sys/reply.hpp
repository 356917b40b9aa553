#pragma once
// A one-shot answer from one thread to another, closed when its sending end goes without answering.
//
// The hotkey and tray threads answer their owner's commands with it: an owner that waits learns either
// the answer or that the thread dropped the command unanswered (it ended), never waits forever for a
// thread that is gone.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quelk {

template <class T>
class ReplyState {
 public:
  void put(std::optional<T> value) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      value_ = std::move(value);
      done_ = true;
    }
    ready_.notify_all();
  }
  // Waits until answered or closed; the answer, or none when closed unanswered.
  std::optional<T> wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_; });
    return take_locked();
  }
  // False when the time ran out; else `out` holds the answer or none.
  template <class Rep, class Per>
  bool wait_for(std::chrono::duration<Rep, Per> limit, std::optional<T>& out) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, limit, [&] { return done_; })) return false;
    out = take_locked();
    return true;
  }

 private:
  std::optional<T> take_locked() { return std::exchange(value_, std::nullopt); }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  bool done_ = false;
};

// The answering end. Answer at most once; dropping it unanswered closes the reply.
template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<ReplyState<T>> s) : state_(std::move(s)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  void send(T value) {
    if (state_) std::exchange(state_, nullptr)->put(std::move(value));
  }
  // Closes without an answer.
  void close() {
    if (state_) std::exchange(state_, nullptr)->put(std::nullopt);
  }
  bool valid() const noexcept { return state_ != nullptr; }

 private:
  std::shared_ptr<ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  explicit ReplyReceiver(std::shared_ptr<ReplyState<T>> s) : state_(std::move(s)) {}
  // The answer, or none when the reply was closed unanswered.
  std::optional<T> wait() const { return state_ ? state_->wait() : std::nullopt; }
  // False when `limit` passed first.
  template <class Rep, class Per>
  bool wait_for(std::chrono::duration<Rep, Per> limit, std::optional<T>& out) const {
    if (!state_) {
      out.reset();
      return true;
    }
    return state_->wait_for(limit, out);
  }

 private:
  std::shared_ptr<ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_pair() {
  auto s = std::make_shared<ReplyState<T>>();
  return {ReplySender<T>(s), ReplyReceiver<T>(s)};
}

}  // namespace quelk
