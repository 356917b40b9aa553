#include "engines/engines.hpp"

#include "engines/click_runner.hpp"
#include "engines/click_timing.hpp"
#include "engines/player.hpp"
#include "quelk_core/thread.hpp"

namespace pelorin {

namespace {

class ChannelRecorderControl final : public RecorderControl {
 public:
  explicit ChannelRecorderControl(quelk::Sender<RecorderMessage> sender) : sender_(std::move(sender)) {}
  ~ChannelRecorderControl() override { (void)sender_.send(RecorderStop{quelk::RecordStop::Closed}); }
  void stop(quelk::RecordStop why) override { (void)sender_.send(RecorderStop{why}); }

 private:
  quelk::Sender<RecorderMessage> sender_;
};

quelk::Status<quelk::ThreadError> started(quelk::Result<quelk::ThreadHandle, quelk::ThreadError> thread) {
  if (!thread) return quelk::err(thread.error());
  return quelk::ok_unit();  // the handle goes: the thread reports its own end
}

}  // namespace

Engines::Engines(EngineServices services) : services_(std::move(services)) {}

quelk::Status<quelk::ThreadError> Engines::start_run(RunRequest request) {
  return started(quelk::spawn_thread(
      "quelk", [request = std::move(request), clock = services_.clock, input = services_.input] {
        // Seeded here, on the run's own thread, so that runs never repeat each other.
        run_clicks(request, *clock, *input, fresh_seed());
      }));
}

quelk::Status<quelk::ThreadError> Engines::start_playback(PlaybackRequest request) {
  return started(quelk::spawn_thread(
      "play", [request = std::move(request), clock = services_.clock, input = services_.input] {
        play_recording(request, *clock, *input);
      }));
}

quelk::Result<std::unique_ptr<RecorderControl>, quelk::ThreadError> Engines::start_recorder(RecordRequest request) {
  auto [sender, receiver] = quelk::channel<RecorderMessage>();
  auto thread = quelk::spawn_thread(
      "recorder", [request = std::move(request),
                   commands = std::make_shared<quelk::Receiver<RecorderMessage>>(std::move(receiver)),
                   for_events = sender, services = RecorderServices{services_.clock, services_.mouse,
                                                                    services_.tray_icon_rect}]() mutable {
        record_mouse(std::move(request), std::move(*commands), std::move(for_events), std::move(services));
      });
  if (!thread) return quelk::err(thread.error());
  return std::unique_ptr<RecorderControl>(std::make_unique<ChannelRecorderControl>(std::move(sender)));
}

}  // namespace pelorin
