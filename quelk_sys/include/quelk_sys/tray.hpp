#pragma once
// The notification-area ("tray") icon: what the tray thread drives.
//
// The tray thread itself (its loop, menu rules and the commands it posts to the UI thread) belongs to
// the program. It makes a `TrayHost` on its own thread with the `TrayHostFactory`: the host owns the
// hidden window (or, on Linux, the desktop's tray icon), the icon, the menu and the balloons. The loop
// of the tray thread, in order: take one `TrayCommand` without waiting; else take one `TrayEvent`
// (`TrayHost::take_event`); else `TrayHost::wait` until something happens.
//
// Other threads reach the tray thread through a `WindowReach` (`TrayHost::reach`), which the tray
// thread publishes once its host exists: after sending a command they post `TrayMessage::Wake`; while
// stopping, `TrayMessage::EndMenu`, which also closes an open popup menu.
//
// Destroying the host removes the icon, destroys the window and the icon, and stops queuing events.
//
// Fakes: quelk_sys_testing's FakeTray.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_sys/geometry.hpp"
#include "quelk_sys/reply.hpp"

namespace quelk {

// What the host queues for the tray thread.
struct TrayEvent {
  static constexpr std::int32_t kMenuAtCursor = 0;   // open the menu at the cursor (x, y carry nothing)
  static constexpr std::int32_t kMenuAtPoint = 1;    // open the menu at (x, y)
  static constexpr std::int32_t kSelect = 2;         // the user picked the icon
  static constexpr std::int32_t kTaskbarMade = 4;    // the taskbar was made again: add the icon again
  std::int32_t kind = kMenuAtCursor;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const TrayEvent&, const TrayEvent&) = default;
};

struct TrayMenuItem {
  std::string text;  // UTF-8; shown as it stands ("&" is no accelerator)
  bool enabled = true;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

// A balloon notice; each text zero-filled after its units (at least one NUL).
struct TrayBalloon {
  std::array<char16_t, 256> text{};
  std::array<char16_t, 64> title{};
  friend bool operator==(const TrayBalloon&, const TrayBalloon&) = default;
};

// What other threads send to the tray thread.
struct TrayMenuCommand {
  std::vector<TrayMenuItem> items;  // the menu from now on
};
struct TrayNotifyCommand {
  std::optional<TrayBalloon> balloon;  // none: only take a shown balloon away
};
struct TrayEndCommand {
  ReplySender<Unit> reply;  // closed by the tray thread as it ends
};
using TrayCommand = std::variant<TrayMenuCommand, TrayNotifyCommand, TrayEndCommand>;

// Why the tray icon could not be shown. Text: "the tray icon could not be shown: " + the step's text +
// error_code_ending(os_code).
struct TrayError {
  enum class Step : std::uint8_t {
    BadPicture = 0,   // "its picture has a bad size or does not match its size"
    NoThread = 1,     // "a thread for it could not be started"
    NoModule = 2,     // "the handle of the program could not be found"
    NoClass = 3,      // "its window class could not be registered"
    NoIcon = 4,       // "Windows made no icon from its picture"
    NoWindow = 5,     // "its window could not be made"
    EndedEarly = 6,   // "its thread ended before the tray had started"
  };
  Step step = Step::NoThread;
  std::uint32_t os_code = 0;

  std::string text() const;
  friend bool operator==(const TrayError&, const TrayError&) = default;
};
std::string step_text(TrayError::Step step);

enum class TrayMessage : std::uint8_t {
  Wake = 0,     // look at the commands (on Windows WM_APP + 2)
  EndMenu = 1,  // the tray is stopping: close an open menu (on Windows WM_APP + 3)
};

// The tray window as other threads reach it. Thread-safe.
class WindowReach {
 public:
  virtual ~WindowReach() = default;
  virtual WindowId window() const = 0;
  // Posts the message to the tray window; the system's error code on failure.
  virtual std::optional<std::uint32_t> post(TrayMessage message) const = 0;
  // The icon's screen rectangle, when the system tells it and both sizes are above 0.
  virtual std::optional<Rect> icon_rect() const = 0;
};
// "WindowReach(WindowId(0x...))", the debugging text form.
std::string debug_text(const WindowReach& reach);

// The outcome of adding the icon.
struct TrayIconAdd {
  bool added = false;
  std::uint32_t code = 0;  // the system's error code of a failed add
};

// An RGBA picture, 4 bytes a pixel, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Lives on the tray thread; every method is called there.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual std::shared_ptr<const WindowReach> reach() const = 0;
  // Adds the icon (and asks for the newer notification behaviour); adding an icon that is there
  // already counts as added.
  virtual TrayIconAdd add_icon() = 0;
  // Whether the system has a taskbar (on Linux: a tray) at all.
  virtual bool taskbar_exists() const = 0;
  // Takes a shown balloon away first; then shows `balloon` when given.
  virtual void notify(const std::optional<TrayBalloon>& balloon) = 0;
  // The next queued event, first in first out.
  virtual std::optional<TrayEvent> take_event() = 0;
  // Waits until a command may be there, an event was queued or a message arrived, and handles the
  // message. False when the thread's message queue ended: leave the loop.
  virtual bool wait() = 0;
  // Shows the popup menu for an event of kind kMenuAtCursor or kMenuAtPoint and blocks until it closes.
  // The chosen item's number counted from 1, or 0 for none (or when the menu could not be shown).
  virtual std::uint32_t show_menu(const std::vector<TrayMenuItem>& items, const TrayEvent& event) = 0;
};

class TrayHostFactory {
 public:
  virtual ~TrayHostFactory() = default;
  // Run on the tray thread. `fallback` is the icon picture to use when the program file gives none
  // (checked by the caller: 1..256 pixels a side, width x height x 4 bytes); `tip` the icon's tip, at
  // most 127 units and NULs after them. Errors: steps 2 to 5.
  virtual Result<std::unique_ptr<TrayHost>, TrayError> make(const RgbaImage& fallback,
                                                            const std::array<char16_t, 128>& tip) = 0;
  // Whether the system has a taskbar (on Linux: a tray) at all, asked when no host could be made
  // (any thread).
  virtual bool taskbar_exists() const = 0;
};

}  // namespace quelk
