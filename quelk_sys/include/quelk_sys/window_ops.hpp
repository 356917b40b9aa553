#pragma once
// The window guard and the controller's small window operations.
//
// The guard keeps the program's own synthetic clicks away from its windows: installed on a window (on
// the UI thread, which owns the window), it swallows the mouse-button messages that the program's own
// input caused and lets the user's pass; before a real click at a point where no move was seen it tells
// the window a move there first; it tracks whether the window is minimised and calls the restore
// callback (on the UI thread) when the window comes back from the taskbar (restored or maximised).
// Destroying a `WindowGuard` removes the guard, unless the window is gone or its procedure changed.
//
// Windows are named by their native handle as an opaque `WindowId` (geometry.hpp).
// Every method runs on the UI thread unless it says otherwise.
//
// Fakes: quelk_sys_testing's FakeWindows.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_sys/geometry.hpp"
#include "quelk_sys/tray.hpp"

namespace quelk {

// Why a window could not be guarded. Text: "the window could not be guarded: " + the reason's text.
struct GuardError {
  enum class Reason : std::uint8_t {
    NotOurs = 0,    // "it is not an open window of the calling thread"
    Refused = 1,    // "Windows refused to set the window procedure"
    Ending = 2,     // "the calling thread is ending"
  };
  Reason reason = Reason::NotOurs;

  std::string text() const;
  friend bool operator==(const GuardError&, const GuardError&) = default;
};
std::string reason_text(GuardError::Reason reason);

// Why the windows got no icon of the app. Text: "the windows have no icon of the app: " + the reason's
// text, then for NoModule and NoIcon error_code_or_none_ending(code).
struct WindowIconError {
  enum class Reason : std::uint8_t {
    BadPicture = 0,  // "its picture has a bad size or does not match its size"
    NoModule = 1,    // "the handle of the program could not be found"
    NoIcon = 2,      // "the program file gave none, and Windows made none from its picture"
  };
  Reason reason = Reason::BadPicture;
  std::uint32_t code = 0;

  std::string text() const;
  friend bool operator==(const WindowIconError&, const WindowIconError&) = default;
};
std::string reason_text(WindowIconError::Reason reason);

enum class IntegrityLevel : std::uint8_t { Low = 0, Medium = 1, High = 2, System = 3, Unknown = 4 };
// The level of a mandatory-label sub-authority: below 0x2000 Low, below 0x3000 Medium, below 0x4000
// High, else System.
IntegrityLevel integrity_level_of(std::uint32_t sub_authority) noexcept;

// A window's outer rectangle, the work area of its monitor, the frame that its styles add around a
// client area at its DPI, and the height of its menu bar at that DPI where the system draws one (0
// where the window has none, or draws its own inside its client area). All sizes 0 or more. A
// minimised window's outer rectangle is the one it has when restored: where the system keeps it
// meanwhile (the normal place on Windows, the frame that an X window manager keeps while it is
// iconified).
struct WindowGeometry {
  Rect outer;
  Rect work_area;
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;
  std::int32_t menu_height = 0;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// Where place_after puts a window in the z-order.
struct ZPlace {
  enum class Kind : std::uint8_t { Topmost = 0, NotTopmost = 1 };
  Kind kind = Kind::NotTopmost;
};

// A guard on one window; destroying it removes the guard.
class WindowGuard {
 public:
  virtual ~WindowGuard() = default;
  virtual WindowId window() const = 0;
};

// The icons of the app, made once and given to every window.
class WindowIcons {
 public:
  virtual ~WindowIcons() = default;
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Guards a window of the calling thread. `on_restore` runs on the UI thread, after the system's own
  // handling of the restore.
  virtual Result<std::unique_ptr<WindowGuard>, GuardError> guard(WindowId window,
                                                                 std::function<void()> on_restore) = 0;

  // The integrity level of the running process (any thread). Unknown where the system has none.
  virtual IntegrityLevel integrity_level() const = 0;
  // True when the window belongs to this process (any thread).
  virtual bool is_own_process_window(WindowId window) const = 0;
  // Enables or disables the window; only a window of this process, nothing for 0.
  virtual void enable_own_window(WindowId window, bool enabled) = 0;
  // Restores the window when it is minimised, then brings it to the foreground.
  virtual void bring_to_front(WindowId window) = 0;
  // Moves the window in the z-order without activating, moving or sizing it; failures are ignored.
  virtual void place_after(WindowId window, ZPlace place) = 0;
  // Whether the window is in the topmost band.
  virtual bool is_topmost(WindowId window) const = 0;
  // True when the window's thread is in a menu, move or size loop; false when that cannot be told.
  virtual bool is_in_modal_loop(WindowId window) const = 0;
  // The geometry of a window of this process; none for another's, or on any failure.
  virtual std::optional<WindowGeometry> window_geometry(WindowId window) const = 0;
  // The monitors with their work areas, in the order the system lists them, clipped to the screen as
  // it is now (clipped_monitors); none when it tells none.
  virtual std::vector<Monitor> monitors() const = 0;
  // Makes `owner` the owner of the box window. True when the system then reports that owner; the box
  // then loses its minimise and maximise buttons.
  virtual bool set_box_owner(WindowId box, WindowId owner) = 0;
  // The virtual screen (any thread).
  virtual Rect virtual_screen() const = 0;

  // Makes the small and the large icon of the app: the program file's own, else from `picture`.
  virtual Result<std::shared_ptr<WindowIcons>, WindowIconError> make_window_icons(const RgbaImage& picture) = 0;
  // Gives a window of the calling thread both icons; false when it is not such a window.
  virtual bool set_window_icons(WindowId window, const WindowIcons& icons) = 0;
};

}  // namespace quelk
