#include "quelk_x11/x11_display.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "quelk_core/log.hpp"
#include "x11_checked.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {

// The display is gone (the server ended or the connection broke). Without it nothing of the program
// can go on, and Xlib's own ending (exit from whichever thread met it first, while the others still
// use their connections) can hang: the first thread to meet it says why and ends the process at once.
// The stored files are written whole or not at all, so ending here loses nothing already saved.
int on_x_io_error(Display*) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) log_line("the connection to the X display was lost; the program ends");
  _exit(1);
}

void init_xlib_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetIOErrorHandler(on_x_io_error);
  });
}

}  // namespace

void end_on_display_loss() {
  init_xlib_once();
  XSetIOErrorHandler(on_x_io_error);
}

void hear_keyboard_state_only(_XDisplay* d) {
  if (!d) return;
  constexpr unsigned long kAll = XkbAllStateComponentsMask;
  XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, kAll, kAll & ~static_cast<unsigned long>(XkbPointerButtonMask));
  XFlush(d);
}

std::string DisplayError::text() const {
  switch (reason) {
    case Reason::NoDisplay:
      return "the X display could not be opened" + (detail.empty() ? std::string() : ": " + detail);
    case Reason::MissingExtension:
      return "the X server lacks the extension " + detail;
  }
  return "the X display could not be used";
}

bool retry_refused_connection(int attempt) {
  if ((errno != EAGAIN && errno != ECONNRESET) || attempt >= 8) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
  errno = 0;
  return true;
}

void Connection::Closer::operator()(_XDisplay* d) const noexcept {
  if (d) XCloseDisplay(d);
}

Result<Connection, DisplayError> Connection::open() {
  init_xlib_once();
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return err(DisplayError{DisplayError::Reason::NoDisplay, "DISPLAY is not set"});
  errno = 0;
  Display* d = XOpenDisplay(name);
  for (int attempt = 0; !d && retry_refused_connection(attempt); ++attempt) d = XOpenDisplay(name);
  if (!d) return err(DisplayError{DisplayError::Reason::NoDisplay, name});
  Connection c;
  c.display_.reset(d);
  return c;
}

unsigned long Connection::root() const { return DefaultRootWindow(display_.get()); }

bool has_xinput2(_XDisplay* display, int* opcode) {
  int event = 0, error = 0, op = 0;
  if (!XQueryExtension(display, "XInputExtension", &op, &event, &error)) return false;
  // Announcing 2.2 matters: raw events reach a client of 2.1 or later even while another client
  // holds a grab (an open menu, a drag), which a recording must not miss.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return false;
  if (opcode) *opcode = op;
  return true;
}

int xtest_pointer_id(_XDisplay* display) {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  int id = -1;
  for (int i = 0; devices && i < count; ++i) {
    if (devices[i].use == XISlavePointer && devices[i].name &&
        std::strstr(devices[i].name, "XTEST") != nullptr) {
      id = devices[i].deviceid;
      break;
    }
  }
  if (devices) XIFreeDeviceInfo(devices);
  return id;
}

std::vector<Rect> monitor_rects(_XDisplay* d) {
  return monitor_rects(xcb_of(d), DefaultRootWindow(d), DisplayWidth(d, DefaultScreen(d)),
                       DisplayHeight(d, DefaultScreen(d)));
}

}  // namespace quelk::x11
