#pragma once
// The engines as the controller starts them: each start runs its body on a named thread of its own
// ("quelk", "play", "recorder") over the system services given here.

#include <memory>

#include "app/engine_starter.hpp"
#include "engines/recorder.hpp"
#include "quelk_sys/clock.hpp"
#include "quelk_sys/input.hpp"
#include "quelk_sys/mouse_watch.hpp"

namespace pelorin {

struct EngineServices {
  std::shared_ptr<quelk::Clock> clock;
  std::shared_ptr<quelk::Input> input;
  std::shared_ptr<quelk::MouseWatcher> mouse;
  // The tray icon's screen rectangle, asked for each recorded press (none: no icon known).
  TrayIconRect tray_icon_rect;
};

class Engines final : public EngineStarter {
 public:
  explicit Engines(EngineServices services);

  // On a thread failure nothing runs and nothing is reported: the caller reports the end itself.
  quelk::Status<quelk::ThreadError> start_run(RunRequest request) override;
  quelk::Status<quelk::ThreadError> start_playback(PlaybackRequest request) override;
  // The returned control sends Stop; dropping it stops the recorder as if its window had closed.
  quelk::Result<std::unique_ptr<RecorderControl>, quelk::ThreadError> start_recorder(RecordRequest request) override;

 private:
  EngineServices services_;
};

}  // namespace pelorin
