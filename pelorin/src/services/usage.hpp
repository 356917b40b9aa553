#pragma once
// The usage reporter as the controller sees it: usage events and error reports, both sent only while
// the user allows usage data. The analytics client comes with the outside services; until it is given,
// the reporter sends nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "quelk_core/settings.hpp"
#include "quelk_core/usage/app_error.hpp"

namespace pelorin {

// What the user answered to Bandwidth Sharing in the setup program.
enum class SharingAnswerSent : std::uint8_t { Accepted = 0, Declined = 1, NotAsked = 2 };

struct AppFirstOpen {};

struct AppLaunched {
  bool after_update = false;
  SharingAnswerSent bandwidth_sharing = SharingAnswerSent::NotAsked;
};

enum class Trigger : std::uint8_t { Hotkey = 0, Button = 1 };

// quelk_started of a click run, with the run's values.
struct ClickRunStarted {
  Trigger trigger = Trigger::Button;
  bool vary = false;
  std::uint32_t variation = 0;
  bool counted = false;
  std::uint32_t count = 0;
  bool use_spot = false;
  quelk::ScreenPoint spot;
  std::uint32_t hours = 0, minutes = 0, seconds = 0, millis = 0;
  bool double_click = false;
  quelk::MouseButton button = quelk::MouseButton::Left;
};

// quelk_started of a playback.
struct PlaybackStarted {
  quelk::FinishAction on_finish = quelk::FinishAction::Nothing;
  bool by_hotkey = false;
  bool counted = true;
  std::uint32_t count = 1;
  bool gap_on = false;
  std::uint32_t gap_hours = 0, gap_minutes = 0, gap_seconds = 0;
  quelk::Speed speed = quelk::Speed::Normal;
  std::chrono::nanoseconds length{0};  // the last step's time
  std::uint32_t steps = 0;             // the largest value when larger
  std::uint32_t presses = 0;
};

enum class RunMode : std::uint8_t { Clicking = 0, Playback = 1 };

// quelk_stopped: `reason` is one of "stopped", "finished", "off_screen", "input_failed", "app_quit".
struct QuelkStopped {
  RunMode mode = RunMode::Clicking;
  std::string reason;
  std::optional<std::chrono::nanoseconds> elapsed;
  std::optional<std::uint32_t> count;  // clicks or passes; absent when sent at teardown
};

struct AppUninstalled {};

// app_running, sent hourly: the sharing answer and, while sharing runs, its status byte (255: none).
struct AppRunning {
  std::uint8_t sharing_status = 255;
  SharingAnswerSent bandwidth_sharing = SharingAnswerSent::NotAsked;
};

// app_error: one failure that the maker is told of.
struct AppErrorEvent {
  quelk::usage::AppError error;
};

using UsageEvent = std::variant<AppFirstOpen, AppLaunched, ClickRunStarted, PlaybackStarted, QuelkStopped,
                                AppUninstalled, AppRunning, AppErrorEvent>;

class UsageReporter : public quelk::usage::ErrorReporter {
 public:
  // Queues the event with the analytics client; nothing while usage data are off or without a client.
  virtual void send(const UsageEvent& event) { (void)event; }
  // The user turned usage data on or off.
  virtual void set_consent(bool allowed) { (void)allowed; }
  // The start's own events, only while usage data may be sent and the analytics client exists: the
  // first-open event on its own thread until the service has confirmed it, then app_launched.
  virtual void start_launch_events(const AppLaunched& launched) { send(launched); }
  // Sends what the analytics client holds, waiting at most its flush time limit; nothing when no
  // client was made.
  virtual void flush() {}
};

}  // namespace pelorin
