// Clicks N times at a fixed interval through the X11 backend, on absolute deadlines.
//
//   bench_x11_click --count N --interval-ms MS [--x X --y Y] [--button left|right|middle] [--start-again]
//
// Without --x/--y it clicks where the cursor is. Without --start-again a click that comes late is
// followed by the next missed instants at once, so the run keeps its length whatever the machine does;
// with it, a wait that ended more than one interval late starts the next interval from then, as the
// click runner does, so the run grows by every such stall of the machine. Run bench_x11_observe alongside to see the timing the
// X server delivered; bench/README.md compares it with xdotool.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engines/click_timing.hpp"
#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_input.hpp"

namespace {

struct Args {
  long count = 100;
  double interval_ms = 10;
  std::optional<int> x, y;
  quelk::MouseButton button = quelk::MouseButton::Left;
  bool start_again = false;
};

bool parse_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end && *end == '\0' && end != text;
}

std::optional<Args> parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--start-again") {
      a.start_again = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const char* v = argv[++i];
    double n = 0;
    if (k == "--button") {
      std::string b = v;
      if (b == "left") a.button = quelk::MouseButton::Left;
      else if (b == "right") a.button = quelk::MouseButton::Right;
      else if (b == "middle") a.button = quelk::MouseButton::Middle;
      else return std::nullopt;
      continue;
    }
    if (!parse_number(v, n)) return std::nullopt;
    if (k == "--count" && n >= 1) a.count = static_cast<long>(n);
    else if (k == "--interval-ms" && n >= 0) a.interval_ms = n;
    else if (k == "--x") a.x = static_cast<int>(n);
    else if (k == "--y") a.y = static_cast<int>(n);
    else return std::nullopt;
  }
  if (a.x.has_value() != a.y.has_value()) return std::nullopt;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parse(argc, argv);
  if (!args) {
    std::fprintf(stderr,
                 "usage: bench_x11_click --count N --interval-ms MS [--x X --y Y] [--button left|right|middle] "
                 "[--start-again]\n");
    return 2;
  }
  auto input = quelk::x11::XInput::open();
  if (!input) {
    std::fprintf(stderr, "%s\n", input.error().text().c_str());
    return 1;
  }
  std::optional<quelk::Point> at;
  if (args->x) at = quelk::Point{*args->x, *args->y};
  quelk::x11::MonotonicClock clock;
  auto timer = clock.make_timer();
  std::atomic<bool> stop{false};
  const auto interval = std::chrono::nanoseconds(static_cast<long long>(args->interval_ms * 1e6));
  long sent = 0;
  std::chrono::nanoseconds deadline{0};
  for (long i = 0; i < args->count; ++i) {
    timer->wait_until(deadline, stop);
    const auto now = timer->elapsed();
    deadline = args->start_again ? pelorin::next_click_deadline(deadline, now, interval) : deadline + interval;
    auto r = (*input)->click({args->button, false, at});
    if (!r) {
      std::fprintf(stderr, "click %ld refused: %s\n", i + 1, r.error().text().c_str());
      break;
    }
    ++sent;
  }
  double elapsed_ms = std::chrono::duration<double, std::milli>(timer->elapsed()).count();
  std::printf("clicks sent: %ld\nelapsed: %.3f ms\nmean gap: %.3f ms (asked %.3f ms)\n", sent, elapsed_ms,
              sent > 1 ? elapsed_ms / static_cast<double>(sent - 1) : 0.0, args->interval_ms);
  return sent == args->count ? 0 : 1;
}
