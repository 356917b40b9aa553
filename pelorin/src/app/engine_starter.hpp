#pragma once
// How the controller starts the engine threads. The engines implement it over their thread bodies;
// tests use a fake that records what was asked and can refuse to start.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/stop_switch.hpp"
#include "app/worker.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/settings.hpp"
#include "quelk_core/thread.hpp"

namespace pelorin {

// The modifier keys of the hotkey that started an activity; the engine first waits (at most two
// seconds) until they are released.
struct TriggerModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  friend bool operator==(const TriggerModifiers&, const TriggerModifiers&) = default;
};

// What every engine start carries: its stop flag with the generation it was armed with, the switch to
// disarm as it ends, the callback for its reports and the program's own top-level windows (no click
// goes to them).
struct EngineLink {
  StopFlag stop;
  SharedStopSwitch stop_switch;
  std::uint64_t generation = 0;
  ReportCallback report;
  std::vector<std::uint64_t> own_windows;
};

// Thread "quelk": a click run with checked settings.
struct RunRequest {
  quelk::ClickSettings config;
  std::optional<TriggerModifiers> trigger;  // none when started by the window's button
  EngineLink link;
};

// Thread "play".
struct PlaybackRequest {
  std::vector<quelk::Step> steps;
  bool timed = true;
  bool counted = true;
  std::uint32_t count = 1;
  std::optional<std::chrono::seconds> gap;  // none: no wait between passes; at most 24 hours
  quelk::Speed speed = quelk::Speed::Normal;
  std::optional<TriggerModifiers> modifiers;
  EngineLink link;
};

// Thread "recorder".
struct RecordRequest {
  quelk::RecordOptions options;
  ReportCallback report;
};

// The controller's end of a running recorder (its command channel).
class RecorderControl {
 public:
  virtual ~RecorderControl() = default;
  // Asks the recorder to finish; a recorder that has already ended does not take it.
  virtual void stop(quelk::RecordStop why) = 0;
};

class EngineStarter {
 public:
  virtual ~EngineStarter() = default;
  virtual quelk::Status<quelk::ThreadError> start_run(RunRequest request) = 0;
  virtual quelk::Status<quelk::ThreadError> start_playback(PlaybackRequest request) = 0;
  virtual quelk::Result<std::unique_ptr<RecorderControl>, quelk::ThreadError> start_recorder(
      RecordRequest request) = 0;
};

}  // namespace pelorin
