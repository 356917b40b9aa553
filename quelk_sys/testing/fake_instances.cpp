/*
 * Keeps a per-process table of which app ids are held, standing in for a single-instance check in
 * tests. acquire either returns a guard that owns the id, reports that another copy runs, or, once
 * after fail_next, runs unguarded. Each guard carries the token it was given and hands it back to
 * release from its destructor, so the entry is erased only if that same holding is still there.
 * The guard keeps this object alive through a shared_ptr, so it is built only through make and
 * uses shared_from_this.
 */
#include "quelk_sys_testing/fake_instances.hpp"

#include <utility>

namespace quelk::testing {

namespace {

class FakeInstanceGuard final : public InstanceGuard {
 public:
  FakeInstanceGuard(std::shared_ptr<FakeInstances> owner, std::string app_id, std::uint64_t token, bool waiter)
      : owner_(std::move(owner)), app_id_(std::move(app_id)), token_(token), waiter_(waiter) {}
  ~FakeInstanceGuard() override { owner_->release(app_id_, token_); }
  bool has_waiter() const override { return waiter_; }

 private:
  std::shared_ptr<FakeInstances> owner_;
  std::string app_id_;
  std::uint64_t token_;
  bool waiter_;
};

}  // namespace

std::shared_ptr<FakeInstances> FakeInstances::make() { return std::shared_ptr<FakeInstances>(new FakeInstances()); }

InstanceAcquire FakeInstances::acquire(std::string_view app_id, bool at_login, std::function<void()> on_second_launch) {
  check_app_id(app_id);
  std::function<void()> signal;
  {
    std::lock_guard lock(mutex_);
    if (fail_next_) {
      fail_next_ = false;
      return RunUnguarded{};
    }
    const auto it = holders_.find(std::string(app_id));
    if (it == holders_.end()) {
      // no_waiter_next is one-shot: exchange reads and clears it, so only this acquire gets a
      // holder with no callback, and its guard reports has_waiter false.
      const bool waiter = !std::exchange(no_waiter_next_, false);
      // Tokens start at 1 and rise with each successful acquire, so no two guards share one.
      const std::uint64_t token = ++next_token_;
      holders_.emplace(std::string(app_id), Holder{token, waiter ? std::move(on_second_launch) : nullptr});
      return std::make_unique<FakeInstanceGuard>(shared_from_this(), std::string(app_id), token, waiter);
    }
    // A launch at login finds the copy but leaves it alone; a holder with no callback is never
    // signalled and signals_ is not counted.
    if (!at_login && it->second.on_second_launch) {
      ++signals_;
      signal = it->second.on_second_launch;
    }
  }
  // The callback runs after the lock is released, on the calling thread, so it may call held or
  // signals without deadlock.
  if (signal) signal();
  return AnotherCopyRuns{};
}

void FakeInstances::fail_next() {
  std::lock_guard lock(mutex_);
  fail_next_ = true;
}

void FakeInstances::no_waiter_next() {
  std::lock_guard lock(mutex_);
  no_waiter_next_ = true;
}

bool FakeInstances::held(std::string_view app_id) const {
  std::lock_guard lock(mutex_);
  return holders_.count(std::string(app_id)) != 0;
}

std::size_t FakeInstances::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

void FakeInstances::release(const std::string& app_id, std::uint64_t token) {
  std::lock_guard lock(mutex_);
  const auto it = holders_.find(app_id);
  // A stale token or an id already gone leaves the table unchanged.
  if (it != holders_.end() && it->second.token == token) holders_.erase(it);
}

}  // namespace quelk::testing
