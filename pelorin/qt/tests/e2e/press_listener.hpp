#pragma once
// An independent witness of mouse clicks: counts the raw button presses of every device on an X
// connection of its own, on its own thread, and notes where the pointer was at each. Every read first
// lets it catch up with the server: what the server did before the read is counted in it, however long
// a busy machine kept the listener's thread waiting.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "x_display.hpp"

// Counts raw button presses of every device on its own connection, with the server's time of each.
// Raw events carry no position, so
// the pointer's place is asked for as each press arrives: a press made where the pointer was moved
// just before (as synthetic clicks at a spot are) is seen there as long as nothing moves it between;
// a test that moves the pointer on after a click of its own has the listener catch up first.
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
    if (pipe(wake_) != 0) {
      failure_ = "the listener's wake-up pipe could not be made";
      return;
    }
    thread_ = std::thread([this] { loop(); });
  }
  ~PressListener() {
    stop_ = true;
    poke();
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
    for (const int fd : wake_)
      if (fd >= 0) close(fd);
  }
  bool ok() const { return thread_.joinable(); }
  // Why it is not: its display could not be opened, or lacks XInput.
  const std::string& failure() const { return failure_; }
  int presses() const {
    catch_up();
    return presses_.load();
  }

  // Waits until the listener has counted every press that the server made before this call: a round
  // trip on its own connection, whose reply comes after every event sent before it. False where the
  // listener did not answer within a minute.
  bool catch_up() const {
    if (!ok()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = ++asked_;
    poke();
    return caught_up_.wait_for(lock, std::chrono::minutes(1), [&] { return served_ >= ticket; });
  }

  struct Press {
    int x;
    int y;
    unsigned long time = 0;  // the X server's time of the press, in milliseconds
  };
  // Where the pointer was at each press from the `from`-th on.
  std::vector<Press> positions(int from = 0) const {
    catch_up();
    std::lock_guard<std::mutex> lock(mutex_);
    if (from < 0 || from >= static_cast<int>(positions_.size())) return {};
    return {positions_.begin() + from, positions_.end()};
  }

 private:
  void loop() {
    pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (!stop_) {
      std::uint64_t asked = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        asked = asked_;
      }
      // The round trip reads every event that came before its reply into the queue.
      if (asked > served_) XSync(dpy_, False);
      read_queued();
      if (asked > served_) {
        std::lock_guard<std::mutex> lock(mutex_);
        served_ = asked;
        caught_up_.notify_all();
      }
      poll(p, 2, 1000);
      if (p[1].revents & POLLIN) {
        char drained[64];
        (void)!read(wake_[0], drained, sizeof drained);
      }
    }
  }
  void read_queued() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_ && XGetEventData(dpy_, &ev.xcookie)) {
        if (ev.xcookie.evtype == XI_RawButtonPress) note_press(static_cast<const XIRawEvent*>(ev.xcookie.data)->time);
        XFreeEventData(dpy_, &ev.xcookie);
      }
    }
  }
  void poke() const {
    if (wake_[1] >= 0) (void)!write(wake_[1], "!", 1);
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
  mutable std::condition_variable caught_up_;
  mutable std::uint64_t asked_ = 0;  // catch-ups asked for, and served, under the mutex
  std::uint64_t served_ = 0;
  std::vector<Press> positions_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

