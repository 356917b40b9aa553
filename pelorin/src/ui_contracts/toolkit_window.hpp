#pragma once
// A top-level window of the GUI toolkit as the controller drives it. The QML windows implement it
// through their bridge objects; tests use fakes. UI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "quelk_core/result.hpp"

namespace pelorin {

// The toolkit's own failure to show, hide or make a window.
struct UiError {
  std::string detail;
  std::string text() const { return "the window could not be shown or hidden: " + detail; }
};

// The answer to a close request (the title bar's close button, Alt+F4).
enum class CloseAnswer : std::uint8_t { Hide = 0, KeepShown = 1 };

struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

class ToolkitWindow {
 public:
  virtual ~ToolkitWindow() = default;

  virtual quelk::Status<UiError> show() = 0;
  // A minimised window is hidden in its normal state, unseen: shown again, it opens as a normal window
  // where it is placed.
  virtual quelk::Status<UiError> hide() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual void minimize() = 0;
  // Shows the window in its normal state and brings it to the front.
  virtual void raise() = 0;
  virtual WindowPosition position() const = 0;
  virtual void set_position(WindowPosition position) = 0;
  virtual double scale_factor() const = 0;
  // The system's handle of the window (HWND, X window id); 0 before the toolkit made the window.
  virtual std::uint64_t native_handle() const = 0;
  // Whether the toolkit has made the system's window already (asking for the handle may make it).
  virtual bool has_native_window() const { return native_handle() != 0; }
  // Owners of an open box are disabled so that the box stays the only way in.
  virtual void set_enabled(bool enabled) = 0;
  virtual bool is_enabled() const = 0;
  // Logical pixels of the window's size properties.
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  // Gives the window this size in logical pixels.
  virtual void set_size(std::int32_t width, std::int32_t height) = 0;
  // The controller's answer to a close request; with none set the toolkit hides the window.
  virtual void on_close_requested(std::function<CloseAnswer()> handler) = 0;
  // Called each time the toolkit makes the system's window of a window that had none: a window that
  // is made only when it is first needed. A window that has its system's window already never calls it.
  virtual void when_made(std::function<void()> made) { (void)made; }
  // Called once for each minimise of the window, whether the program, the user or another program
  // asked for it, once the system has minimised it.
  virtual void when_minimized(std::function<void()> minimized) { (void)minimized; }
};

}  // namespace pelorin
