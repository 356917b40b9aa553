#pragma once
// Hotkey ports for HotkeyService, run by the test.
//
// `FakeHotkeyPorts::factory()` gives the HotkeyPortFactory for HotkeyService::start; the real service
// logic runs over it. The test scripts refusals (a shortcut taken by another program, or refused with a
// code), fires presses and reads what is registered. `press(slot)` fires the id the slot holds now
// and returns once the service thread has handled it (on_press has returned).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/hotkeys.hpp"

namespace quelk::testing {

struct HotkeyCall {
  enum class Kind : std::uint8_t { Register = 0, Unregister = 1 };
  Kind kind = Kind::Register;
  std::int32_t id = 0;
  std::optional<Shortcut> shortcut;  // Register only
  bool succeeded = true;             // Register only
  friend bool operator==(const HotkeyCall&, const HotkeyCall&) = default;
};

class FakeHotkeyPorts : public std::enable_shared_from_this<FakeHotkeyPorts> {
 public:
  static std::shared_ptr<FakeHotkeyPorts> make();

  HotkeyPortFactory factory();

  // The next port cannot be made: the service does not run.
  void fail_start();
  // Registering `shortcut` fails with `error` (AlreadyRegistered: taken by another program).
  void refuse(const Shortcut& shortcut, HotkeyError error);
  void accept(const Shortcut& shortcut);
  // Wakes of the service thread stop arriving: a command then waits until the next press.
  void drop_wakes(bool drop);

  // Fires the hotkey held by `slot`; false when the slot holds none or the thread did not handle it
  // within 5 seconds.
  bool press(HotkeySlot slot);
  // Fires a raw id, registered or not; true once handled.
  bool press_id(std::int32_t id);
  // Ends the port's message queue (the thread leaves its loop).
  void end_queue();

  // id -> shortcut, as the system holds them now.
  std::map<std::int32_t, Shortcut> registered() const;
  std::optional<std::int32_t> id_of(HotkeySlot slot) const;
  std::vector<HotkeyCall> calls() const;
  std::size_t wakes() const;
  bool port_alive() const;

  // Used by the port.
  Status<HotkeyError> do_register(std::int32_t id, const Shortcut& shortcut);
  void do_unregister(std::int32_t id);
  HotkeyWake do_wait();
  void do_wake();
  void port_gone();

 private:
  FakeHotkeyPorts() = default;
  bool fire(std::int32_t id);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool fail_start_ = false;
  bool drop_wakes_ = false;
  std::vector<std::pair<Shortcut, HotkeyError>> refusals_;
  std::map<std::int32_t, Shortcut> registered_;
  std::vector<HotkeyCall> calls_;
  std::deque<HotkeyWake> queue_;
  std::uint64_t pushed_ = 0;        // presses fired
  std::uint64_t pushed_taken_ = 0;  // presses the thread has taken
  std::uint64_t taken_ = 0;         // presses the thread has taken and come back from
  bool ended_ = false;
  bool alive_ = false;
  std::size_t wakes_ = 0;
};

}  // namespace quelk::testing
