#pragma once
// An unbounded multi-producer channel with one receiver. A closed channel wakes its receiver;
// sending on it fails, so a sender learns that the other side has gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quelk {

template <class T>
class ChannelState {
 public:
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  template <class Clock, class Dur>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Dur> deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  template <class Rep, class Per>
  std::optional<T> recv_for(std::chrono::duration<Rep, Per> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> v(std::move(queue_.front()));
    queue_.pop_front();
    return v;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

template <class T>
class Receiver;

// The sending end; copies share one channel. The channel closes when the receiver goes.
template <class T>
class Sender {
 public:
  Sender() = default;
  bool send(T value) const { return state_ && state_->send(std::move(value)); }
  bool valid() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      if (state_) state_->close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (state_) state_->close();
  }

  // Waits for a value; nothing once the channel is closed and empty.
  std::optional<T> recv() const { return state_ ? state_->recv() : std::nullopt; }
  std::optional<T> try_recv() const { return state_ ? state_->try_recv() : std::nullopt; }
  template <class Rep, class Per>
  std::optional<T> recv_for(std::chrono::duration<Rep, Per> timeout) const {
    return state_ ? state_->recv_for(timeout) : std::nullopt;
  }
  template <class Clock, class Dur>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Dur> deadline) const {
    return state_ ? state_->recv_until(deadline) : std::nullopt;
  }
  // Ends the channel from the sending side's view: later sends fail, the receiver drains.
  void close() const {
    if (state_) state_->close();
  }
  bool valid() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace quelk
