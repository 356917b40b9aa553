#pragma once
// What the engine threads (click runner, player, recorder) tell the controller. They never touch the
// application state: each report goes through the ReportCallback, which posts it to the UI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "app/stop_switch.hpp"
#include "quelk_core/recording.hpp"

namespace pelorin {

// Why a click run or a playback ended. The engines report the first four; AppQuit is what the
// controller makes of Stopped while the program quits (usage event reason only).
enum class EndReason : std::uint8_t {
  Stopped = 0,      // its stop flag was set
  Finished = 1,     // click run: the count was reached; playback: all passes were played
  OffScreen = 2,    // click run: the fixed point is on no monitor; playback: a step is on no monitor
  InputFailed = 3,  // the system refused the input (or the engine's thread could not start)
  AppQuit = 4,
};
// The reason as the usage events name it.
constexpr std::string_view end_reason_text(EndReason reason) noexcept {
  switch (reason) {
    case EndReason::Stopped: return "stopped";
    case EndReason::Finished: return "finished";
    case EndReason::OffScreen: return "off_screen";
    case EndReason::InputFailed: return "input_failed";
    case EndReason::AppQuit: return "app_quit";
  }
  return "stopped";
}

// Click runner, once at its end.
struct RunEnded {
  EndReason reason = EndReason::Stopped;
  std::uint32_t clicks = 0;      // clicks sent (a double click counts once)
  std::uint32_t error_code = 0;  // the system's code for InputFailed; 0 when none
};

// Player, at the start of each pass (from 1).
struct PlaybackPass {
  std::uint32_t pass = 1;
};

// Player, once at its end.
struct PlaybackEnded {
  EndReason reason = EndReason::Stopped;
  std::uint32_t pass = 0;  // passes begun
  std::uint32_t error_code = 0;
};

// Recorder, once at its end: the finished recording, or none when no click was recorded.
struct RecordingEnded {
  std::optional<quelk::Recording> recording;
  quelk::RecordLimit limit = quelk::RecordLimit::Neither;
};

// Recorder (or the controller when its thread could not start): the mouse could not be watched. The
// code and the reason go only into the recorder's log line.
struct RecordingFailed {};

using WorkerReport = std::variant<RunEnded, PlaybackPass, PlaybackEnded, RecordingEnded, RecordingFailed>;

// Any thread, any number of times; never fails towards the engine. The controller's callback posts the
// report to the UI thread (and drops it when the event loop has gone).
using ReportCallback = std::function<void(WorkerReport)>;

}  // namespace pelorin
