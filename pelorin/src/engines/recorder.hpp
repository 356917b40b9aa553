#pragma once
// The recorder: the body of the thread "recorder" and of its companion thread "mouse-events". The
// recorder starts the mouse watch (thread "mouse-watch", held by the system layer), turns what it sees
// into a capture (recording options, thinned moves, presses on the program's own windows left out,
// presses on the taskbar marked), enforces the limits of one hour and kMaxRecordingSteps steps, and
// reports once: RecordingEnded, or RecordingFailed when the mouse could not be watched.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <variant>
#include <vector>

#include "app/engine_starter.hpp"
#include "app/worker.hpp"
#include "quelk_core/channel.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_sys/clock.hpp"
#include "quelk_sys/geometry.hpp"
#include "quelk_sys/mouse_watch.hpp"

namespace pelorin {

// A mouse event as the recorder takes it: the watch's event with the place of a press worked out.
struct RecorderEvent {
  quelk::Duration time{0};  // since the recording's clock zero
  quelk::Point point;
  quelk::HookKind kind = quelk::HookKind::Move;
  quelk::HookButton button = quelk::HookButton::Left;
  quelk::PressPlace place = quelk::PressPlace::Other;
};

// Asks the recorder to finish.
struct RecorderStop {
  quelk::RecordStop why = quelk::RecordStop::Closed;
};

using RecorderMessage = std::variant<RecorderEvent, RecorderStop>;

// Where the program's tray icon lies on the screen now, when it is known.
using TrayIconRect = std::function<std::optional<quelk::Rect>()>;

// Moves that follow the last kept move by less than this are dropped while recording.
inline constexpr quelk::Duration kMoveThinning = std::chrono::milliseconds(10);
// With no event at all the recorder still looks at its clock this often.
inline constexpr std::chrono::seconds kRecorderTick{1};

// Why recording ended, and which limit (if any) ended it.
struct CaptureEnd {
  quelk::RecordStop stop = quelk::RecordStop::Closed;
  quelk::RecordLimit limit = quelk::RecordLimit::Neither;
  friend bool operator==(const CaptureEnd&, const CaptureEnd&) = default;
};

// The recorder's working state: the capture, the buttons whose press was left out because it landed on
// the program's own window or tray icon, and the time of the last kept move.
class CaptureBuilder {
 public:
  explicit CaptureBuilder(quelk::RecordOptions options);

  // Takes one event; an end when the event hits the hour or the step limit (the event is not kept).
  // The step limit keeps room for one release per held press, so finishing never exceeds it.
  std::optional<CaptureEnd> take(const RecorderEvent& event);
  // The recording made of what was taken, or none (finish_recording's rules).
  std::optional<quelk::Recording> finish(quelk::RecordStop stop) &&;

  const quelk::Capture& capture() const noexcept { return capture_; }
  const std::vector<quelk::MouseButton>& suppressed() const noexcept { return suppressed_; }

 private:
  std::optional<CaptureEnd> take_release(quelk::Duration time, const RecorderEvent& event);
  std::optional<CaptureEnd> take_press(quelk::Duration time, const RecorderEvent& event);
  std::optional<CaptureEnd> take_move(quelk::Duration time, const RecorderEvent& event);
  bool room_for(std::size_t more) const noexcept;

  quelk::Capture capture_;
  std::vector<quelk::MouseButton> suppressed_;
  std::optional<quelk::Duration> last_move_;
};

// What the recorder thread works with besides its request.
struct RecorderServices {
  std::shared_ptr<quelk::Clock> clock;
  std::shared_ptr<quelk::MouseWatcher> mouse;
  TrayIconRect tray_icon_rect;
};

// Body of "recorder". `commands` is its own channel; `for_events` a second sender into it, handed to
// "mouse-events".
void record_mouse(RecordRequest request, quelk::Receiver<RecorderMessage> commands,
                  quelk::Sender<RecorderMessage> for_events, RecorderServices services);

// Body of "mouse-events": places each press and passes every event on until the watch ends; fulfils
// `ended` as it returns.
void watch_mouse_events(quelk::Receiver<quelk::MouseWatchItem> events, quelk::Sender<RecorderMessage> to_recorder,
                        TrayIconRect tray_icon_rect, std::promise<void> ended);

}  // namespace pelorin
