// Playback fidelity: a recording of 1000 steps (moves, presses and releases, 1 to 300 ms apart, most
// of them short), its points inside an area of the screen. Before anything else it writes the recorded
// time (ms since the first step) of each press and release to FILE, one "ms p|r" a line, so that an
// independent listener's stamps can be set against them. Then either
//   --write PATH  writes the recording with the program's own writer to PATH (a recording.json that
//                 the program loads when its Record & Playback window opens), or
//   --play        plays it at normal speed through the program's player and the X11 backend in this
//                 process: the player alone, without the rest of the program. With --sent it also
//                 writes when each press and release left for the X server, in the listener's form
//                 ("ns p|r" a line, monotonic clock), which tells the player's own lateness apart
//                 from the server's and the listener's.
//
//   bench_playback --expect FILE [--area X Y W H] (--write PATH | --play [--sent FILE])
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "app/stop_switch.hpp"
#include "engines/click_timing.hpp"
#include "engines/player.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_input.hpp"

namespace {

struct Area {
  int x = 200, y = 200, width = 1500, height = 700;
};

// Whole milliseconds apart, as the file keeps them.
std::vector<quelk::Step> recording_steps(const Area& area) {
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<quelk::Step> steps;
  std::chrono::milliseconds t{0};
  int x = area.x, y = area.y;
  for (int i = 0; i < 1000; ++i) {
    if (i > 0) {
      const double r = unit(random);
      const double ms = r < 0.85 ? 1 + unit(random) * 9 : r < 0.97 ? 10 + unit(random) * 40 : 50 + unit(random) * 250;
      t += std::chrono::milliseconds(static_cast<long>(ms));
    }
    quelk::StepAction action = quelk::StepAction::Move;
    if (i % 4 == 2) action = quelk::StepAction::Down;
    if (i % 4 == 3) action = quelk::StepAction::Up;
    if (action == quelk::StepAction::Move) {
      x = area.x + static_cast<int>(unit(random) * (area.width - 1));
      y = area.y + static_cast<int>(unit(random) * (area.height - 1));
    }
    steps.push_back({t, action, quelk::MouseButton::Left, x, y});
  }
  return steps;
}

int usage() {
  std::fprintf(stderr, "usage: bench_playback --expect FILE [--area X Y W H] (--write PATH | --play [--sent FILE])\n");
  return 2;
}

// The backend, with the instant at which each press and release was handed to the X server.
class StampedInput final : public quelk::Input {
 public:
  explicit StampedInput(quelk::Input& inner) : inner_(inner) { stamps_.reserve(1000); }

  quelk::Rect virtual_screen() const override { return inner_.virtual_screen(); }
  quelk::Point cursor_position() const override { return inner_.cursor_position(); }
  bool on_a_screen(quelk::Point p) const override { return inner_.on_a_screen(p); }
  bool is_own_window_at(std::span<const quelk::WindowId> own, quelk::Point p) const override {
    return inner_.is_own_window_at(own, p);
  }
  quelk::ModifierKeys modifiers_down() const override { return inner_.modifiers_down(); }
  quelk::Status<quelk::InputError> click(const quelk::ClickRequest& r) override { return inner_.click(r); }
  quelk::Status<quelk::InputError> move_to(quelk::Point p) override { return inner_.move_to(p); }
  quelk::Status<quelk::InputError> press(quelk::MouseButton b, quelk::Point p) override {
    auto r = inner_.press(b, p);
    stamps_.push_back({quelk::x11::monotonic_now(), 'p'});
    return r;
  }
  quelk::Status<quelk::InputError> release(quelk::MouseButton b, quelk::Point p) override {
    auto r = inner_.release(b, p);
    stamps_.push_back({quelk::x11::monotonic_now(), 'r'});
    return r;
  }

  bool write(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (const auto& [at, kind] : stamps_) std::fprintf(f, "%lld %c 1\n", static_cast<long long>(at.count()), kind);
    return std::fclose(f) == 0;
  }

 private:
  quelk::Input& inner_;
  std::vector<std::pair<quelk::Duration, char>> stamps_;
};

int play(const std::vector<quelk::Step>& steps, const std::string& sent) {
  auto opened = quelk::x11::XInput::open();
  if (!opened) {
    std::fprintf(stderr, "no X display for synthetic input\n");
    return 1;
  }
  StampedInput input(**opened);
  quelk::x11::MonotonicClock clock;
  auto stop_switch = std::make_shared<pelorin::StopSwitch>();
  auto armed = stop_switch->arm(pelorin::ActivityKind::Playback, pelorin::make_stop_flag());
  pelorin::PlaybackRequest request;
  request.steps = steps;
  request.link = pelorin::EngineLink{armed.flag, stop_switch, armed.generation, [](pelorin::WorkerReport) {}, {}};
  pelorin::PlaybackEnded ended;
  std::thread player([&] { ended = pelorin::play_recording(request, clock, input); });
  player.join();
  if (!sent.empty() && !input.write(sent)) std::fprintf(stderr, "the send times could not be written\n");
  if (ended.reason != pelorin::EndReason::Finished) {
    std::fprintf(stderr, "the playback ended early (%s)\n", std::string(pelorin::end_reason_text(ended.reason)).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string expect, write, sent;
  bool in_process = false;
  Area area;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--expect" && i + 1 < argc) {
      expect = argv[++i];
    } else if (k == "--write" && i + 1 < argc) {
      write = argv[++i];
    } else if (k == "--sent" && i + 1 < argc) {
      sent = argv[++i];
    } else if (k == "--play") {
      in_process = true;
    } else if (k == "--area" && i + 4 < argc) {
      area = {std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), std::atoi(argv[i + 4])};
      i += 4;
    } else {
      return usage();
    }
  }
  if (expect.empty() || write.empty() == !in_process || area.width < 1 || area.height < 1) return usage();

  std::vector<quelk::Step> steps = recording_steps(area);
  if (FILE* f = std::fopen(expect.c_str(), "w")) {
    for (const auto& s : steps) {
      if (s.action == quelk::StepAction::Move) continue;
      std::fprintf(f, "%.3f %c\n", std::chrono::duration<double, std::milli>(s.time).count(),
                   s.action == quelk::StepAction::Down ? 'p' : 'r');
    }
    std::fclose(f);
  }
  if (in_process) return play(steps, sent);

  auto recording = quelk::Recording::check(std::move(steps), true);
  if (!recording) return 1;
  if (auto written = quelk::write_stored_recording(write, *recording); !written) {
    std::fprintf(stderr, "%s\n", written.error().text().c_str());
    return 1;
  }
  return 0;
}
