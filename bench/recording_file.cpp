// The recording file at its largest: writes a recording of 500 000 steps to recording.json, or reads
// one back through the program's loader, and prints the time taken (ms) and the peak resident memory
// of this process (MiB). Each direction runs in a process of its own, so that its peak is its own.
// "bytes" reads the file's bytes alone, the floor of any reader.
//
//   bench_recording_file write|read|bytes PATH
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "quelk_core/recording.hpp"

namespace {

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Clicks and moves all over a 1920 x 1080 screen, 1 to 7 ms apart: the file's widest numbers.
quelk::Recording largest_recording() {
  std::vector<quelk::Step> steps;
  steps.reserve(quelk::kMaxRecordingSteps);
  std::chrono::nanoseconds t{0};
  for (std::size_t i = 0; i < quelk::kMaxRecordingSteps; ++i) {
    const auto action = i % 10 == 8 ? quelk::StepAction::Down : i % 10 == 9 ? quelk::StepAction::Up
                                                                           : quelk::StepAction::Move;
    steps.push_back({t, action, quelk::MouseButton::Left, static_cast<std::int32_t>(i * 7 % 1920),
                     static_cast<std::int32_t>(i * 13 % 1080)});
    t += std::chrono::microseconds(1000 + i % 7 * 1000);
  }
  return *quelk::Recording::check(std::move(steps), true);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "write" && mode != "read" && mode != "bytes") {
    std::fprintf(stderr, "usage: bench_recording_file write|read|bytes PATH\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  if (mode == "bytes") {
    const auto start = Clock::now();
    auto bytes = quelk::read_whole_file(argv[2]);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!bytes) return 1;
    std::printf("%.1f %.1f\n", ms, peak_mib());
    return 0;
  }
  if (mode == "write") {
    const quelk::Recording recording = largest_recording();
    const auto start = Clock::now();
    auto written = quelk::write_stored_recording(argv[2], recording);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().text().c_str());
      return 1;
    }
    std::printf("%.1f %.1f\n", ms, peak_mib());
    return 0;
  }
  const auto start = Clock::now();
  auto loaded = quelk::load_stored_recording(argv[2]);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!loaded || !*loaded || (*loaded)->steps().size() != quelk::kMaxRecordingSteps) {
    std::fprintf(stderr, "the recording did not read back whole\n");
    return 1;
  }
  std::printf("%.1f %.1f\n", ms, peak_mib());
  return 0;
}
