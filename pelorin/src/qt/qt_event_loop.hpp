#pragma once
// The controller's event loop over the Qt application's: posts arrive as queued calls on one context
// object in the UI thread, deferrals and timers are QTimers.

#include <QObject>
#include <memory>

#include "app/event_loop.hpp"

namespace pelorin {

class QtEventLoop final : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;
  bool post(Task task) override;
  void defer(Task task) override;
  std::unique_ptr<Timer> make_timer(Task action) override;
  void quit() override;
  // Runs the loop until quit(); an error text when it ended with a failure.
  std::optional<std::string> run();

 private:
  // Lives in the UI thread; a post is a queued call on it. Its deletion drops what is still queued.
  std::unique_ptr<QObject> context_;
  bool quit_asked_ = false;
};

}  // namespace pelorin
