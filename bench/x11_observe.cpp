// Watches the clicks that the X server delivers (XInput2 raw button presses of every device, through
// the backend's mouse watch) and reports their timing against an expected interval.
//
//   bench_x11_observe --count N --interval-ms MS [--timeout-s S] [--button left|right|middle]
//
// It listens until N presses of the button were seen or the time ran out, then prints the clicks
// seen, the mean gap, the drift of the mean from the interval in percent, and the median and 99th
// percentile of each gap's distance from the interval.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_mouse_watch.hpp"

namespace {

struct Args {
  long count = 100;
  double interval_ms = 10;
  double timeout_s = 60;
  quelk::HookButton button = quelk::HookButton::Left;
};

bool parse(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (k == "--button") {
      if (v == "left") a.button = quelk::HookButton::Left;
      else if (v == "right") a.button = quelk::HookButton::Right;
      else if (v == "middle") a.button = quelk::HookButton::Middle;
      else return false;
      continue;
    }
    char* end = nullptr;
    double n = std::strtod(v.c_str(), &end);
    if (!end || *end != '\0' || v.empty()) return false;
    if (k == "--count" && n >= 2) a.count = static_cast<long>(n);
    else if (k == "--interval-ms" && n > 0) a.interval_ms = n;
    else if (k == "--timeout-s" && n > 0) a.timeout_s = n;
    else return false;
  }
  return true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse(argc, argv, args)) {
    std::fprintf(stderr, "usage: bench_x11_observe --count N --interval-ms MS [--timeout-s S] [--button B]\n");
    return 2;
  }
  auto [tx, rx] = quelk::channel<quelk::MouseWatchItem>();
  quelk::x11::XMouseWatcher watcher;
  auto watch = watcher.start(quelk::x11::monotonic_now(), tx);
  if (!watch) {
    std::fprintf(stderr, "%s\n", watch.error().text().c_str());
    return 1;
  }
  std::fprintf(stderr, "listening for %ld clicks\n", args.count);
  std::vector<double> times_ms;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(args.timeout_s);
  while (static_cast<long>(times_ms.size()) < args.count) {
    auto item = rx.recv_until(until);
    if (!item || std::holds_alternative<quelk::WatchEnded>(*item)) break;
    const auto& e = std::get<quelk::HookEvent>(*item);
    if (e.kind == quelk::HookKind::Press && e.button == args.button) {
      times_ms.push_back(std::chrono::duration<double, std::milli>(e.time).count());
    }
  }
  (*watch)->stop();
  std::vector<double> errors;
  double total = 0;
  for (std::size_t i = 1; i < times_ms.size(); ++i) {
    double gap = times_ms[i] - times_ms[i - 1];
    total += gap;
    errors.push_back(std::fabs(gap - args.interval_ms));
  }
  double mean = errors.empty() ? 0 : total / static_cast<double>(errors.size());
  std::printf("clicks seen: %zu\nmean gap: %.3f ms\ndrift: %+.2f %%\np50 gap error: %.3f ms\np99 gap error: %.3f ms\n",
              times_ms.size(), mean, errors.empty() ? 0.0 : (mean - args.interval_ms) / args.interval_ms * 100.0,
              percentile(errors, 50), percentile(errors, 99));
  return static_cast<long>(times_ms.size()) == args.count ? 0 : 1;
}
