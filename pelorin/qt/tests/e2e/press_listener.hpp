#pragma once
// An independent witness of mouse clicks: counts the raw button presses of every device on an X
// connection of its own, on its own thread, and notes where the pointer was at each.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "x_display.hpp"

// Counts raw button presses of every device on its own connection, with the server's time of each.
// Raw events carry no position, so
// the pointer's place is asked for as each press arrives: a press made where the pointer was moved
// just before (as synthetic clicks at a spot are) is seen there as long as nothing moves it between.
class PressListener {
 public:
  explicit PressListener(const char* display) {
    auto opened = pelorin::testing::open_display(display);
    dpy_ = opened.display;
    failure_ = std::move(opened.failure);
    if (!dpy_) return;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy_, "XInputExtension", &opcode, &event, &error)) {
      failure_ = "the X server lacks the extension XInputExtension";
      return;
    }
    opcode_ = opcode;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
    XSync(dpy_, False);
    thread_ = std::thread([this] { loop(); });
  }
  ~PressListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return thread_.joinable(); }
  // Why it is not: its display could not be opened, or lacks XInput.
  const std::string& failure() const { return failure_; }
  int presses() const { return presses_.load(); }

  struct Press {
    int x;
    int y;
    unsigned long time = 0;  // the X server's time of the press, in milliseconds
  };
  // Where the pointer was at each press from the `from`-th on.
  std::vector<Press> positions(int from = 0) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (from < 0 || from >= static_cast<int>(positions_.size())) return {};
    return {positions_.begin() + from, positions_.end()};
  }

 private:
  void loop() {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_ && XGetEventData(dpy_, &ev.xcookie)) {
          if (ev.xcookie.evtype == XI_RawButtonPress)
            note_press(static_cast<const XIRawEvent*>(ev.xcookie.data)->time);
          XFreeEventData(dpy_, &ev.xcookie);
        }
      }
      poll(&p, 1, 20);
    }
  }
  void note_press(Time time) {
    Window root = 0, child = 0;
    int x = -1, y = -1, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      positions_.push_back({x, y, time});
    }
    ++presses_;
  }
  Display* dpy_ = nullptr;
  std::string failure_;
  int opcode_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> presses_{0};
  mutable std::mutex mutex_;
  std::vector<Press> positions_;
  std::thread thread_;
};

