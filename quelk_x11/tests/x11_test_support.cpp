/*
 * Implements the test helpers. connect opens an X connection or throws with the reason. Child
 * spawns a program with its standard output on a pipe, reads it line by line, and ends and reaps
 * it in stop. OwnDisplay starts Xvfb, which reports its own display number, and points DISPLAY at
 * it until stop. ClickListener maps a full-screen window that takes XInput2 button events and
 * collects them with their root coordinates. grab_key, fake_key and tap_chord act on a display the
 * way another program or the user would.
 */
#include "x11_test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "../src/x11_checked.hpp"
#include "../src/x11_xlib.hpp"

extern char** environ;

namespace quelk::x11::testing {

Connection connect() {
  auto c = Connection::open();
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(c).value();
}

bool Child::start(const std::vector<std::string>& argv, bool quiet) {
  int fds[2];
  // The child gets the pipe's write end as standard output and drops its copy of the read end;
  // quiet sends standard error to /dev/null.
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The argument pointers point into argv's strings, which outlive the spawn.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp searches PATH for the program. The child inherits the current environment,
  // including any DISPLAY or XDG_SESSION_ID a test has just set.
  int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end in every case, so reading meets end of file once the child
  // exits.
  close(fds[1]);
  if (r != 0) {
    close(fds[0]);
    // With pid at -1, stop neither signals nor waits.
    pid = -1;
    return false;
  }
  out = fdopen(fds[0], "r");
  return true;
}

// Reads at most 511 bytes, so a longer line is split across calls. Returns empty when no child
// runs or at end of file, and drops the trailing newline.
std::string Child::line() {
  char buf[512];
  if (!out || !fgets(buf, sizeof buf, out)) return {};
  std::string s(buf);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Sends SIGTERM and blocks in waitpid until the child ends, returning waitpid's raw status.
// Resetting pid and out makes a second call, such as the destructor's, do nothing.
int Child::stop() {
  int status = -1;
  if (pid > 0) {
    kill(pid, SIGTERM);
    if (waitpid(pid, &status, 0) != pid) status = -1;
    pid = -1;
  }
  if (out) fclose(out);
  out = nullptr;
  return status;
}

bool OwnDisplay::start(const std::vector<std::string>& server_args) {
  // -displayfd 1 makes Xvfb choose a free display number and write it to standard output; the
  // caller's arguments come after these.
  std::vector<std::string> args{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), server_args.begin(), server_args.end());
  if (!server_.start(args, true)) return false;
  const std::string number = server_.line();
  // An empty line means Xvfb ended before choosing a display, so it is reaped and nothing changes
  // DISPLAY.
  if (number.empty()) {
    server_.stop();
    return false;
  }
  if (const char* outer = std::getenv("DISPLAY")) outer_ = outer;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void OwnDisplay::stop() {
  server_.stop();
  // The previous DISPLAY is restored only if there was one.
  if (!outer_.empty()) setenv("DISPLAY", outer_.c_str(), 1);
  outer_.clear();
}

// If the display cannot be opened, a non-fatal failure is recorded and window_ stays 0, so the
// destructor has no window to destroy.
ClickListener::ClickListener() {
  auto c = Connection::open();
  if (!c) {
    ADD_FAILURE() << c.error().text();
    return;
  }
  conn_ = std::move(c).value();
  Display* d = conn_.get();
  // The XInput2 opcode is kept to pick this extension's GenericEvents out of the queue.
  has_xinput2(d, &opcode_);
  XSetWindowAttributes attrs{};
  // Override-redirect keeps a window manager from moving or framing the window, so it covers the
  // root exactly.
  attrs.override_redirect = True;
  window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_ButtonPress);
  XISetMask(bits, XI_ButtonRelease);
  // XIAllMasterDevices delivers events from the master pointers; sourceid then tells which device
  // sent each one.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(d, window_, &mask, 1);
  XSelectInput(d, window_, StructureNotifyMask);
  XMapRaised(d, window_);
  XSync(d, False);
  // wait until mapped, so that the first click lands on it
  for (int i = 0; i < 200; ++i) {
    XWindowAttributes wa;
    XGetWindowAttributes(d, window_, &wa);
    if (wa.map_state == IsViewable) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ClickListener::~ClickListener() {
  if (conn_ && window_) XDestroyWindow(conn_.get(), window_);
}

// Drains the queue, counting only presses, then waits on the connection's socket for the time
// left. For example, with count 2, the sequence press, release, press ends the loop, and the
// second release is picked up by the tail below.
std::vector<SeenButton> ClickListener::wait_presses(std::size_t count, std::chrono::milliseconds limit) {
  std::vector<SeenButton> out;
  Display* d = conn_.get();
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t presses = 0;
  while (presses < count) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      // Events from other sources, such as structure events, are skipped.
      if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode_) continue;
      // With no cookie data there is nothing to free.
      if (!XGetEventData(d, &ev.xcookie)) continue;
      auto* de = static_cast<XIDeviceEvent*>(ev.xcookie.data);
      if (ev.xcookie.evtype == XI_ButtonPress || ev.xcookie.evtype == XI_ButtonRelease) {
        SeenButton s;
        s.press = ev.xcookie.evtype == XI_ButtonPress;
        s.button = static_cast<unsigned>(de->detail);
        s.root = {static_cast<int>(de->root_x), static_cast<int>(de->root_y)};
        s.sourceid = de->sourceid;
        s.when = std::chrono::steady_clock::now();
        presses += s.press ? 1 : 0;
        out.push_back(s);
      }
      XFreeEventData(d, &ev.xcookie);
    }
    if (presses >= count) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A passed deadline ends the wait with fewer presses than asked for.
    if (left.count() <= 0) break;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  // take the releases that follow the last press
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // In this tail only releases are kept; further presses are dropped.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_ && XGetEventData(d, &ev.xcookie)) {
      auto* de = static_cast<XIDeviceEvent*>(ev.xcookie.data);
      if (ev.xcookie.evtype == XI_ButtonRelease) {
        out.push_back({false, static_cast<unsigned>(de->detail),
                       {static_cast<int>(de->root_x), static_cast<int>(de->root_y)}, de->sourceid,
                       std::chrono::steady_clock::now()});
      }
      XFreeEventData(d, &ev.xcookie);
    }
  }
  return out;
}

// A checked grab on the root window with owner_events set; first_error returns the request's X
// error code, or 0.
int grab_key(_XDisplay* d, unsigned keycode, unsigned mods) {
  xcb_connection_t* c = xcb_of(d);
  return first_error(c, {xcb_grab_key_checked(c, 1, static_cast<xcb_window_t>(DefaultRootWindow(d)),
                                              static_cast<std::uint16_t>(mods), static_cast<xcb_keycode_t>(keycode),
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
}

// The keysym is turned into this display's keycode. XSync makes the server handle the event before
// the call returns.
void fake_key(_XDisplay* d, unsigned long keysym, bool down) {
  KeyCode code = XKeysymToKeycode(d, keysym);
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  XSync(d, False);
}

// Modifiers go down in order and come up in reverse, with an optional hold between pressing and
// releasing the key.
void tap_chord(_XDisplay* d, const std::vector<unsigned long>& mods, unsigned long key,
               std::chrono::milliseconds hold) {
  for (auto m : mods) fake_key(d, m, true);
  fake_key(d, key, true);
  if (hold.count() > 0) std::this_thread::sleep_for(hold);
  fake_key(d, key, false);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) fake_key(d, *it, false);
}

}  // namespace quelk::x11::testing
