/*
 * Fakes the hotkey port for tests. The factory hands out a FakePort and a FakeWaker that both
 * forward to one shared FakeHotkeyPorts. A test's press queues an entry and blocks until the
 * port's thread has taken that entry and come back to wait again. The counters pushed_,
 * pushed_taken_ and taken_ carry this handshake. Registrations, refusals and calls are kept under
 * mutex_ for the test to inspect.
 */
#include "quelk_sys_testing/fake_hotkeys.hpp"

#include <algorithm>

namespace quelk::testing {

namespace {

// This is how long a press waits for the port's thread to handle it.
constexpr auto kHandleLimit = std::chrono::seconds(5);

class FakePort final : public HotkeyPort {
 public:
  explicit FakePort(std::shared_ptr<FakeHotkeyPorts> ports) : ports_(std::move(ports)) {}
  // Destroying the port marks it dead and drops all its registrations, which ends any press
  // waiting on it.
  ~FakePort() override { ports_->port_gone(); }
  Status<HotkeyError> register_hotkey(std::int32_t id, const Shortcut& shortcut) override {
    return ports_->do_register(id, shortcut);
  }
  void unregister_hotkey(std::int32_t id) override { ports_->do_unregister(id); }
  HotkeyWake wait() override { return ports_->do_wait(); }

 private:
  std::shared_ptr<FakeHotkeyPorts> ports_;
};

class FakeWaker final : public HotkeyWaker {
 public:
  explicit FakeWaker(std::shared_ptr<FakeHotkeyPorts> ports) : ports_(std::move(ports)) {}
  void wake() override { ports_->do_wake(); }

 private:
  std::shared_ptr<FakeHotkeyPorts> ports_;
};

}  // namespace

std::shared_ptr<FakeHotkeyPorts> FakeHotkeyPorts::make() {
  // Instances live only in a shared_ptr, because factory() calls shared_from_this().
  return std::shared_ptr<FakeHotkeyPorts>(new FakeHotkeyPorts());
}

HotkeyPortFactory FakeHotkeyPorts::factory() {
  std::shared_ptr<FakeHotkeyPorts> self = shared_from_this();
  return [self]() -> std::optional<HotkeyPortStart> {
    {
      std::lock_guard lock(self->mutex_);
      // A requested failure applies to one start only.
      if (self->fail_start_) {
        self->fail_start_ = false;
        return std::nullopt;
      }
      self->alive_ = true;
      self->ended_ = false;
      self->queue_.clear();
      // A fresh start begins with nothing pending: all three press counters agree.
      self->pushed_taken_ = self->pushed_;
      self->taken_ = self->pushed_;
    }
    return HotkeyPortStart{std::make_unique<FakePort>(self), std::make_shared<FakeWaker>(self)};
  };
}

void FakeHotkeyPorts::fail_start() {
  std::lock_guard lock(mutex_);
  fail_start_ = true;
}

void FakeHotkeyPorts::refuse(const Shortcut& shortcut, HotkeyError error) {
  std::lock_guard lock(mutex_);
  // Each shortcut keeps at most one refusal, and the newest error replaces an older one.
  std::erase_if(refusals_, [&](const auto& r) { return r.first == shortcut; });
  refusals_.emplace_back(shortcut, error);
}

void FakeHotkeyPorts::accept(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  std::erase_if(refusals_, [&](const auto& r) { return r.first == shortcut; });
}

void FakeHotkeyPorts::drop_wakes(bool drop) {
  std::lock_guard lock(mutex_);
  drop_wakes_ = drop;
}

bool FakeHotkeyPorts::press(HotkeySlot slot) {
  const std::optional<std::int32_t> id = id_of(slot);
  return id && fire(*id);
}

bool FakeHotkeyPorts::press_id(std::int32_t id) { return fire(id); }

bool FakeHotkeyPorts::fire(std::int32_t id) {
  std::unique_lock lock(mutex_);
  // With no live port, a press is not queued and reports false.
  if (!alive_) return false;
  queue_.push_back(HotkeyWake{HotkeyWake::Kind::Pressed, id});
  // mine is the sequence number of this press, and the wait below ends once taken_ reaches it.
  const std::uint64_t mine = ++pushed_;
  changed_.notify_all();
  // Handled once the thread has taken this entry and come back to wait.
  return changed_.wait_for(lock, kHandleLimit, [&] { return taken_ >= mine || !alive_; }) && taken_ >= mine;
}

void FakeHotkeyPorts::end_queue() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::map<std::int32_t, Shortcut> FakeHotkeyPorts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::optional<std::int32_t> FakeHotkeyPorts::id_of(HotkeySlot slot) const {
  std::lock_guard lock(mutex_);
  const std::int32_t first = first_hotkey_id(slot);
  // A slot may be registered under its first id or the next one, and the first one found is used.
  for (std::int32_t id : {first, first + 1}) {
    if (registered_.count(id) != 0) return id;
  }
  return std::nullopt;
}

std::vector<HotkeyCall> FakeHotkeyPorts::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeHotkeyPorts::wakes() const {
  std::lock_guard lock(mutex_);
  return wakes_;
}

bool FakeHotkeyPorts::port_alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

Status<HotkeyError> FakeHotkeyPorts::do_register(std::int32_t id, const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  for (const auto& [refused, error] : refusals_) {
    if (refused == shortcut) {
      calls_.push_back(HotkeyCall{HotkeyCall::Kind::Register, id, shortcut, false});
      return err(error);
    }
  }
  // The system itself refuses a second registration of one shortcut.
  for (const auto& [held_id, held] : registered_) {
    // Registering the same shortcut again under the same id is allowed and overwrites it.
    if (held == shortcut && held_id != id) {
      calls_.push_back(HotkeyCall{HotkeyCall::Kind::Register, id, shortcut, false});
      return err(HotkeyError::already_registered());
    }
  }
  // Registrations that succeed and those that are refused are both logged in calls_.
  registered_[id] = shortcut;
  calls_.push_back(HotkeyCall{HotkeyCall::Kind::Register, id, shortcut, true});
  return ok_unit();
}

void FakeHotkeyPorts::do_unregister(std::int32_t id) {
  std::lock_guard lock(mutex_);
  registered_.erase(id);
  calls_.push_back(HotkeyCall{HotkeyCall::Kind::Unregister, id, std::nullopt, true});
}

HotkeyWake FakeHotkeyPorts::do_wait() {
  std::unique_lock lock(mutex_);
  // Coming back here means that everything taken before has been handled.
  taken_ = pushed_taken_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
  // Once ended, queued entries are not delivered, and every later wait returns Ended.
  if (ended_) return HotkeyWake{HotkeyWake::Kind::Ended, 0};
  const HotkeyWake wake = queue_.front();
  queue_.pop_front();
  // Only press entries count; Woken entries do not advance the handshake.
  if (wake.kind == HotkeyWake::Kind::Pressed) ++pushed_taken_;
  return wake;
}

void FakeHotkeyPorts::do_wake() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  // Wakes are counted even when dropped, so a test can see a wake that never reached the queue.
  if (drop_wakes_) return;
  queue_.push_back(HotkeyWake{HotkeyWake::Kind::Woken, 0});
  changed_.notify_all();
}

void FakeHotkeyPorts::port_gone() {
  std::lock_guard lock(mutex_);
  alive_ = false;
  registered_.clear();
  changed_.notify_all();
}

}  // namespace quelk::testing
