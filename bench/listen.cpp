// An independent listener: stamps every raw mouse button press and release that the X server
// delivers (XInput2, on a connection of its own, nothing of the program's backend), and prints one
// line per event: the monotonic time in nanoseconds, then "p" or "r" and the button.
//
//   bench_listen --presses N [--timeout-s S] [--ready FILE]
//
// It stops after N presses of any of the buttons 1 to 3 and the releases that follow them within a
// short while, or when the time ran out. FILE is created
// once it listens, so that a script starts the clicker only then.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  long presses = 0;
  double timeout_s = 120;
  std::string ready;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--presses") presses = std::atol(argv[i + 1]);
    else if (k == "--timeout-s") timeout_s = std::atof(argv[i + 1]);
    else if (k == "--ready") ready = argv[i + 1];
  }
  if (presses <= 0) {
    std::fprintf(stderr, "usage: bench_listen --presses N [--timeout-s S] [--ready FILE]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!d || !XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(d, &major, &minor) != Success) {
    std::fprintf(stderr, "no X display with XInput2\n");
    return 1;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XSync(d, False);
  if (!ready.empty()) {
    if (FILE* f = std::fopen(ready.c_str(), "w")) std::fclose(f);
  }

  long long end = now_ns() + static_cast<long long>(timeout_s * 1e9);
  long seen = 0, released = 0;
  while (seen < presses || released < seen) {
    if (XPending(d) == 0) {
      const long long left = end - now_ns();
      if (left <= 0) break;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left / 1'000'000 + 1));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    const long long t = now_ns();
    if (e.type != GenericEvent || e.xcookie.extension != opcode || !XGetEventData(d, &e.xcookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
    if (raw->detail >= 1 && raw->detail <= 3) {
      const bool press = e.xcookie.evtype == XI_RawButtonPress;
      std::printf("%lld %c %d\n", t, press ? 'p' : 'r', raw->detail);
      if (press) {
        if (++seen == presses) end = std::min(end, t + 300'000'000LL);  // its release is close behind
      } else {
        ++released;
      }
    }
    XFreeEventData(d, &e.xcookie);
  }
  std::fflush(stdout);
  XCloseDisplay(d);
  return seen == presses ? 0 : 1;
}
