#pragma once
// Shared by the backend's tests: a display check and an independent listener on a separate X
// connection, so that what the backend sends is judged by what the server delivers.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quelk_x11/x11_display.hpp"
#include "quelk_sys/geometry.hpp"

namespace quelk::x11::testing {

inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

#define QUELK_NEED_DISPLAY()                                                  \
  do {                                                                        \
    if (!::quelk::x11::testing::have_display()) GTEST_SKIP() << "no DISPLAY"; \
  } while (0)

// A connection to the display that DISPLAY names. One that cannot be opened ends the test with the
// reason (GoogleTest prints the exception's text), where a bare value() would end it without one.
Connection connect();

struct SeenButton {
  bool press = false;
  unsigned button = 0;  // logical X button
  Point root;
  int sourceid = 0;
  std::chrono::steady_clock::time_point when;
};

// A window over the whole screen that takes XInput2 button events, the way an application sees
// clicks; the events carry their exact root coordinates.
class ClickListener {
 public:
  ClickListener();
  ~ClickListener();
  // Events seen until `count` presses came or the time ran out.
  std::vector<SeenButton> wait_presses(std::size_t count, std::chrono::milliseconds limit);
  _XDisplay* display() const { return conn_.get(); }
  unsigned long window() const { return window_; }

 private:
  Connection conn_;
  unsigned long window_ = 0;
  int opcode_ = 0;
};

// A child process whose standard output is read line by line.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;

  // `quiet`: its standard error goes nowhere (a daemon's notes about its limits are noise here).
  bool start(const std::vector<std::string>& argv, bool quiet = false);
  std::string line();
  // Ends it (SIGTERM) where it still runs; how it ended, as waitpid tells it, -1 where none ran.
  int stop();
  ~Child() { (void)stop(); }
};

// An X server of the test's own (Xvfb), which DISPLAY names until it is stopped: for a test that starts
// a window manager or needs a screen of another size or depth. Every connection to it is closed before
// it stops: the loss of a display ends the process. The server does not reset when its last client
// leaves, so that a connection made between two tests is never refused or closed by a reset.
class OwnDisplay {
 public:
  // Xvfb's arguments after the display's own ("-screen", "0", "1280x1024x24"); false when it did not start.
  bool start(const std::vector<std::string>& server_args);
  void stop();
  ~OwnDisplay() { stop(); }

 private:
  Child server_;
  std::string outer_;
};

// Grabs a key on the root window for the client of `d`, as another program holding a shortcut does;
// the X error code (BadAccess when a client already holds it), 0 when the grab took.
int grab_key(_XDisplay* d, unsigned keycode, unsigned mods);

// A key press through XTest on a connection of its own; keys are keysyms.
void fake_key(_XDisplay* d, unsigned long keysym, bool down);
void tap_chord(_XDisplay* d, const std::vector<unsigned long>& mods, unsigned long key,
               std::chrono::milliseconds hold = std::chrono::milliseconds(0));

}  // namespace quelk::x11::testing
