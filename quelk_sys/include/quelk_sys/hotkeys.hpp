#pragma once
// The three global hotkeys, on a service thread of their own.
//
// The system binds a global hotkey to the thread that registered it (on X11: to the thread's own X
// connection), so one thread, "hotkey", alone registers, frees and receives them. `HotkeyService` is
// the owner's handle (the UI thread's): `set`, `release` and `stop` send a command to the thread, wake
// it and wait for its answer. A press calls `on_press(slot)` on the service thread itself; `on_press`
// must not call `set` or `release` (doing so stops the program with a fixed message).
//
// The logic (commands, the two identifiers of a slot, replacing a shortcut without a gap, the log line
// of a refused registration) is the same on every system and lives here; a backend gives only a
// `HotkeyPort`, made on the service thread by the `HotkeyPortFactory`, and a `HotkeyWaker` that other
// threads use to wake it.
//
// Fakes: quelk_sys_testing's FakeHotkeyPorts (scripted refusals; press(slot) fires on_press).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "quelk_core/result.hpp"
#include "quelk_core/shortcut.hpp"

namespace quelk {

// Why a registration failed.
struct HotkeyError {
  enum class Kind : std::uint8_t {
    AlreadyRegistered = 0,  // "the shortcut is already registered"
    Refused = 1,            // "Windows refused to register the shortcut (error N)"
    NotRunning = 2,         // "the hotkey service is not running"
  };
  Kind kind = Kind::NotRunning;
  std::uint32_t code = 0;  // Refused only: the system's error code, 0 when it gave none

  static HotkeyError already_registered() { return {Kind::AlreadyRegistered, 0}; }
  static HotkeyError refused(std::uint32_t code) { return {Kind::Refused, code}; }
  static HotkeyError not_running() { return {Kind::NotRunning, 0}; }

  std::string text() const;
  friend bool operator==(const HotkeyError&, const HotkeyError&) = default;
};

enum class HotkeyOutcome : std::uint8_t {
  Registered = 0,
  Taken = 1,   // the system reports the shortcut as held already, in practice by another program
  Failed = 2,  // any other failure, the service not running included
};

// The identifiers of a slot: 2 x slot + 1 and 2 x slot + 2.
inline std::int32_t first_hotkey_id(HotkeySlot slot) noexcept { return 2 * static_cast<std::int32_t>(slot) + 1; }

// What the service thread's wait gave.
struct HotkeyWake {
  enum class Kind : std::uint8_t {
    Pressed = 0,  // the hotkey registered under `id` was pressed (auto-repeat already filtered)
    Woken = 1,    // a wake-up, or any other message: look at the commands again
    Ended = 2,    // the thread's message queue ended (or failed): leave the loop
  };
  Kind kind = Kind::Woken;
  std::int32_t id = 0;
};

// The system side of the service, used only on the service thread.
class HotkeyPort {
 public:
  virtual ~HotkeyPort() = default;
  // Registers the shortcut under `id`, without auto-repeat. Errors: AlreadyRegistered or Refused.
  virtual Status<HotkeyError> register_hotkey(std::int32_t id, const Shortcut& shortcut) = 0;
  // Frees `id`; failures are ignored by the service.
  virtual void unregister_hotkey(std::int32_t id) = 0;
  // Blocks until a hotkey press, a wake-up or the end.
  virtual HotkeyWake wait() = 0;
};

// Wakes the service thread's wait from any thread. A wake that comes before its command only makes the
// thread look once more.
class HotkeyWaker {
 public:
  virtual ~HotkeyWaker() = default;
  virtual void wake() = 0;
};

struct HotkeyPortStart {
  std::unique_ptr<HotkeyPort> port;
  std::shared_ptr<HotkeyWaker> waker;
};

// Run on the service thread before anything else. None: the port could not be made and the service
// does not run.
using HotkeyPortFactory = std::function<std::optional<HotkeyPortStart>()>;

class HotkeyService {
 public:
  using OnPress = std::function<void(HotkeySlot)>;

  // Starts the thread "hotkey" and waits, without a time limit, until it runs. A thread that cannot be
  // started, or whose port cannot be made, gives a service that is not running: nothing is logged, every
  // set answers Failed (NotRunning) and release does nothing.
  static HotkeyService start(HotkeyPortFactory factory, OnPress on_press);

  // A service that is not running.
  HotkeyService() = default;
  HotkeyService(HotkeyService&&) noexcept;
  HotkeyService& operator=(HotkeyService&&) noexcept;
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;
  // Runs stop().
  ~HotkeyService();

  bool running() const noexcept;

  // Registers the slot's shortcut, replacing the slot's old one only once the new one is in force.
  // Setting the shortcut the slot holds already answers Registered without asking the system. A
  // failure writes the log line "the shortcut <text> could not be registered for <Slot>: <error>"; the
  // slot keeps what it held.
  HotkeyOutcome set(HotkeySlot slot, const Shortcut& shortcut);
  // Frees the slot (nothing when it is free).
  void release(HotkeySlot slot);
  // Ends the thread, freeing every slot: waits at most 2 seconds for it, then lets it go. Idempotent.
  void stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quelk
