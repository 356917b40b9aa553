#pragma once
// One X connection per service thread: Xlib connections are not shared between threads here, so
// no service ever waits on another's requests. The requests whose errors a service needs go checked
// through the connection's XCB side, so no error of theirs meets the process's Xlib error handler.

#include <memory>
#include <string>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_sys/geometry.hpp"

struct _XDisplay;

namespace quelk::x11 {

struct DisplayError {
  enum class Reason : std::uint8_t { NoDisplay, MissingExtension };
  Reason reason = Reason::NoDisplay;
  std::string detail;  // the display name or the extension's name
  std::string text() const;
};

class Connection {
 public:
  // Opens the display that DISPLAY names.
  static Result<Connection, DisplayError> open();

  Connection() = default;
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  _XDisplay* get() const noexcept { return display_.get(); }
  explicit operator bool() const noexcept { return display_ != nullptr; }
  unsigned long root() const;

 private:
  struct Closer {
    void operator()(_XDisplay* d) const noexcept;
  };
  std::unique_ptr<_XDisplay, Closer> display_;
};

// Makes the loss of the X display (the server ended, the connection broke), met by any thread on any
// Xlib connection, end the process at once with the log line "the connection to the X display was lost;
// the program ends". Every connection opened here sets it; a toolkit that puts its own handler in
// place when it connects is followed by another call.
void end_on_display_loss();

// Narrows what a toolkit's own connection hears of the keyboard state to what keys change. A toolkit
// that asks for every change of it is also told of every mouse button press and release, here those
// of each synthetic click the program sends: at one click a millisecond, two wake-ups of its threads
// a millisecond for nothing. `toolkit_display` may be null (nothing happens).
void hear_keyboard_state_only(_XDisplay* toolkit_display);

// The monitors of the screen (RandR 1.5, else Xinerama, else the root window as one).
std::vector<Rect> monitor_rects(_XDisplay* display);

// The X error code of BadAccess: a grab that another client holds.
inline constexpr int kBadAccess = 10;

// True when XInput2 2.0 or later is on the connection; fills the extension's opcode.
bool has_xinput2(_XDisplay* display, int* opcode);

// The XInput2 id of the device that XTest's synthetic pointer input comes from, -1 when there is none.
int xtest_pointer_id(_XDisplay* display);

}  // namespace quelk::x11
