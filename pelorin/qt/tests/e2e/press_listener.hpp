#pragma once
// An independent witness of mouse clicks: counts the raw button presses of every device on an X
// connection of its own, on its own thread.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <atomic>
#include <thread>

// Counts raw button presses of every device on its own connection.
class PressListener {
 public:
  explicit PressListener(const char* display) : dpy_(XOpenDisplay(display)) {
    if (!dpy_) return;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy_, "XInputExtension", &opcode, &event, &error)) return;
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
  int presses() const { return presses_.load(); }

 private:
  void loop() {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_ && XGetEventData(dpy_, &ev.xcookie)) {
          if (ev.xcookie.evtype == XI_RawButtonPress) ++presses_;
          XFreeEventData(dpy_, &ev.xcookie);
        }
      }
      poll(&p, 1, 20);
    }
  }
  Display* dpy_;
  int opcode_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> presses_{0};
  std::thread thread_;
};

