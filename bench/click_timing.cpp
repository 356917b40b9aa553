// Click timing: the program's click runner against `xdotool click --repeat N --delay MS`, in the same
// run, on the same X server, both watched by one independent XInput2 listener that stamps every raw
// button press as it arrives.
//
//   Xvfb :NN -screen 0 1920x1080x24 -nolisten tcp &
//   DISPLAY=:NN bench_click_timing [--count N] [--delay MS]
//
// For each clicker it prints the clicks seen, the mean gap, the drift over the run (how much longer
// or shorter the whole run was than N-1 intervals, in per cent), the 50th and 99th percentile of the
// gap error (|gap - interval|) and the CPU time the clicker used.

// The program's headers come before Xlib's, whose macros (Bool, Status, None) would clash with them.
#include "app/stop_switch.hpp"
#include "engines/click_runner.hpp"
#include "engines/click_timing.hpp"
#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// Stamps every raw press of the left button on its own connection and thread.
class PressListener {
 public:
  bool open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) return false;
    int major = 2, minor = 0;
    if (XIQueryVersion(display_, &major, &minor) != Success) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
    thread_ = std::thread([this] { listen(); });
    return true;
  }
  ~PressListener() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  // Starts a new series of stamps.
  void begin() {
    std::lock_guard lock(mutex_);
    stamps_.clear();
  }
  std::vector<Clock::time_point> take() {
    std::lock_guard lock(mutex_);
    return std::move(stamps_);
  }

 private:
  void listen() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!done_) {
      if (!XPending(display_)) {
        poll(&fd, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(display_, &ev);
      const auto now = Clock::now();
      if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode_) continue;
      if (!XGetEventData(display_, &ev.xcookie)) continue;
      if (ev.xcookie.evtype == XI_RawButtonPress && static_cast<XIRawEvent*>(ev.xcookie.data)->detail == 1) {
        std::lock_guard lock(mutex_);
        stamps_.push_back(now);
      }
      XFreeEventData(display_, &ev.xcookie);
    }
  }

  Display* display_ = nullptr;
  int opcode_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Clock::time_point> stamps_;
};

struct Outcome {
  std::string name;
  std::vector<Clock::time_point> stamps;
  double cpu_ms = 0;
};

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The program's click runner, as the controller would start it from the main window.
bool run_ours(int count, int delay_ms, Outcome& out) {
  auto input = quelk::x11::XInput::open();
  if (!input) {
    std::fprintf(stderr, "no X display for synthetic input\n");
    return false;
  }
  quelk::x11::MonotonicClock clock;
  auto stop_switch = std::make_shared<pelorin::StopSwitch>();
  auto armed = stop_switch->arm(pelorin::ActivityKind::ClickRun, pelorin::make_stop_flag());
  quelk::ClickSettings config;
  config.interval = {0, 0, 0, static_cast<std::uint32_t>(delay_ms)};
  config.counted = true;
  config.count = static_cast<std::uint32_t>(count);
  pelorin::RunRequest request{config, std::nullopt,
                              pelorin::EngineLink{armed.flag, stop_switch, armed.generation, [](pelorin::WorkerReport) {}, {}}};
  pelorin::RunEnded ended;
  std::thread runner([&] {
    const double before = thread_cpu_ms();
    ended = pelorin::run_clicks(request, clock, **input, pelorin::fresh_seed());
    out.cpu_ms = thread_cpu_ms() - before;
  });
  runner.join();
  if (ended.reason != pelorin::EndReason::Finished) {
    std::fprintf(stderr, "the click run ended early (%s)\n", std::string(pelorin::end_reason_text(ended.reason)).c_str());
    return false;
  }
  return true;
}

bool run_xdotool(int count, int delay_ms, Outcome& out) {
  const std::string n = std::to_string(count), d = std::to_string(delay_ms);
  const char* argv[] = {"xdotool", "click", "--repeat", n.c_str(), "--delay", d.c_str(), "1", nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::fprintf(stderr, "xdotool could not be started (apt-get install xdotool)\n");
    return false;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ms(Nanos d) { return static_cast<double>(d.count()) / 1e6; }

void print(const Outcome& o, int delay_ms) {
  const auto& s = o.stamps;
  if (s.size() < 2) {
    std::printf("%-10s %6zu clicks seen: too few to measure\n", o.name.c_str(), s.size());
    return;
  }
  const Nanos interval = std::chrono::milliseconds(delay_ms);
  std::vector<double> errors;
  for (std::size_t i = 1; i < s.size(); ++i) errors.push_back(std::abs(ms(s[i] - s[i - 1] - interval)));
  std::sort(errors.begin(), errors.end());
  const auto rank = [&](double p) {
    const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(errors.size())));
    return errors[std::min(errors.size() - 1, k == 0 ? 0 : k - 1)];
  };
  const Nanos span = s.back() - s.front();
  const double expected = ms(interval) * static_cast<double>(s.size() - 1);
  std::printf("%-10s %6zu %12.3f %10.2f %12.3f %12.3f %10.1f\n", o.name.c_str(), s.size(),
              ms(span) / static_cast<double>(s.size() - 1), (ms(span) - expected) / expected * 100.0, rank(0.50),
              rank(0.99), o.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 300, delay = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--delay") == 0) delay = std::atoi(argv[i + 1]);
  }
  if (count < 2 || delay < 1) {
    std::fprintf(stderr, "usage: bench_click_timing [--count N>=2] [--delay MS>=1]\n");
    return 2;
  }
  PressListener listener;
  if (!listener.open()) {
    std::fprintf(stderr, "no X display with XInput2 (set DISPLAY, e.g. to an Xvfb server)\n");
    return 2;
  }
  const auto settle = std::chrono::milliseconds(300);

  Outcome ours{"pelorin", {}, 0};
  listener.begin();
  if (!run_ours(count, delay, ours)) return 1;
  std::this_thread::sleep_for(settle);
  ours.stamps = listener.take();

  Outcome peer{"xdotool", {}, 0};
  listener.begin();
  if (!run_xdotool(count, delay, peer)) return 1;
  std::this_thread::sleep_for(settle);
  peer.stamps = listener.take();

  std::printf("%d clicks asked, %d ms apart\n", count, delay);
  std::printf("%-10s %6s %12s %10s %12s %12s %10s\n", "clicker", "seen", "mean gap ms", "drift %", "p50 err ms",
              "p99 err ms", "cpu ms");
  print(ours, delay);
  print(peer, delay);
  return ours.stamps.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
