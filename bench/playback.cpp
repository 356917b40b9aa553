// Playback fidelity: plays a recording of 1000 steps (moves, presses and releases, 1 to 300 ms apart,
// most of them short) at normal speed through the program's player and the X11 backend, as a
// playback started from the Record & Playback window would. Before playing it writes the recorded
// time (ms since the first step) of each press and release to FILE, one "ms p|r" a line, so that an
// independent listener's stamps can be set against them.
//
//   bench_playback --expect FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "app/stop_switch.hpp"
#include "engines/click_timing.hpp"
#include "engines/player.hpp"
#include "quelk_x11/clock.hpp"
#include "quelk_x11/input.hpp"

namespace {

std::vector<quelk::Step> recording_steps() {
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<quelk::Step> steps;
  std::chrono::nanoseconds t{0};
  int x = 400, y = 300;
  for (int i = 0; i < 1000; ++i) {
    if (i > 0) {
      const double r = unit(random);
      const double ms = r < 0.85 ? 1 + unit(random) * 9 : r < 0.97 ? 10 + unit(random) * 40 : 50 + unit(random) * 250;
      t += std::chrono::microseconds(static_cast<long>(ms * 1000));
    }
    quelk::StepAction action = quelk::StepAction::Move;
    if (i % 4 == 2) action = quelk::StepAction::Down;
    if (i % 4 == 3) action = quelk::StepAction::Up;
    if (action == quelk::StepAction::Move) {
      x = 200 + static_cast<int>(unit(random) * 1500);
      y = 200 + static_cast<int>(unit(random) * 700);
    }
    steps.push_back({t, action, quelk::MouseButton::Left, x, y});
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--expect") != 0) {
    std::fprintf(stderr, "usage: bench_playback --expect FILE\n");
    return 2;
  }
  const std::vector<quelk::Step> steps = recording_steps();
  if (FILE* f = std::fopen(argv[2], "w")) {
    for (const auto& s : steps) {
      if (s.action == quelk::StepAction::Move) continue;
      std::fprintf(f, "%.3f %c\n", std::chrono::duration<double, std::milli>(s.time).count(),
                   s.action == quelk::StepAction::Down ? 'p' : 'r');
    }
    std::fclose(f);
  }
  auto input = quelk::x11::XInput::open();
  if (!input) {
    std::fprintf(stderr, "no X display for synthetic input\n");
    return 1;
  }
  quelk::x11::MonotonicClock clock;
  auto stop_switch = std::make_shared<pelorin::StopSwitch>();
  auto armed = stop_switch->arm(pelorin::ActivityKind::Playback, pelorin::make_stop_flag());
  pelorin::PlaybackRequest request;
  request.steps = steps;
  request.link = pelorin::EngineLink{armed.flag, stop_switch, armed.generation, [](pelorin::WorkerReport) {}, {}};
  pelorin::PlaybackEnded ended;
  std::thread player([&] { ended = pelorin::play_recording(request, clock, **input); });
  player.join();
  if (ended.reason != pelorin::EndReason::Finished) {
    std::fprintf(stderr, "the playback ended early (%s)\n", std::string(pelorin::end_reason_text(ended.reason)).c_str());
    return 1;
  }
  return 0;
}
