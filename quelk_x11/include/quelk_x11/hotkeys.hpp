#pragma once
// Global hotkeys: one thread with its own X connection holds the key grabs on the root window and
// takes set, release and stop commands, each answered on a reply channel.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quelk_core/result.hpp"

namespace quelk::x11 {

enum class HotkeySlotId : std::uint8_t { Click = 0, Play = 1, Record = 2 };
inline constexpr int kHotkeySlots = 3;
const char* slot_text(HotkeySlotId slot);

struct HotkeyKey {
  enum class Kind : std::uint8_t { Function, Letter, Digit };
  Kind kind = Kind::Function;
  std::uint8_t value = 1;  // F1..F24: 1..24; letters: 'A'..'Z'; digits: 0..9
  bool operator==(const HotkeyKey&) const = default;
};

struct HotkeyChord {
  HotkeyKey key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool operator==(const HotkeyChord&) const = default;
  std::string text() const;  // "Ctrl+Alt+Shift+F6"
};

// The X keysym of a key (F-keys, lower-case letters, digits); 0 for a value outside its kind.
unsigned long keysym_of(const HotkeyKey& key);

struct HotkeyGrabError {
  enum class Reason : std::uint8_t { AlreadyRegistered, Refused, NotRunning, NotOnKeyboard };
  Reason reason = Reason::Refused;
  std::uint32_t code = 0;  // the X error code of a refusal
  std::string text() const;
};

enum class HotkeyResult : std::uint8_t { Registered, Taken, Failed };

class XHotkeyService {
 public:
  using PressCallback = std::function<void(HotkeySlotId)>;

  // Starts the thread "hotkey" and waits until it has its X connection. A thread that cannot start
  // or connect leaves the service not running; every set then fails with NotRunning.
  static std::unique_ptr<XHotkeyService> start(PressCallback on_press);
  ~XHotkeyService();  // stop()

  bool running() const;

  // Grabs the chord for the slot; the new grab is in force before the slot's old one goes.
  Result<Unit, HotkeyGrabError> set_chord(HotkeySlotId slot, const HotkeyChord& chord);
  // set_chord with the refusal written as a log line, as the controller wants it.
  HotkeyResult set(HotkeySlotId slot, const HotkeyChord& chord);
  void release(HotkeySlotId slot);
  // Ends the thread: waits at most 2 seconds for it, and lets it go on by itself after that.
  void stop();

  struct Impl;

 private:
  XHotkeyService() = default;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quelk::x11
