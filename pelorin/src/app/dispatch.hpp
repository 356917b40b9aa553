#pragma once
// UI-thread dispatch: every reaction of the program runs as a closure on the application state, one
// at a time. A closure that arrives while another runs (a window callback fired by hiding a window,
// say) is deferred through a zero-delay timer, never run nested. A closure posted before the state
// exists, or after it has gone, is dropped unrun.

#include <functional>
#include <memory>

#include "app/app.hpp"
#include "app/event_loop.hpp"

namespace pelorin {

using AppTask = std::function<void(App&, AppHandles&)>;

class UiDispatch : public std::enable_shared_from_this<UiDispatch> {
 public:
  static std::shared_ptr<UiDispatch> make(EventLoop& loop);

  // The entry fills the handles before the event loop (this also makes the two timers) and takes them
  // after it; the start-up task installs the state as its last step.
  void install_handles(std::shared_ptr<AppHandles> handles);
  std::shared_ptr<AppHandles> take_handles();
  void install_app(std::unique_ptr<App> app);
  std::unique_ptr<App> take_app();

  // UI thread. True when the closure ran or was deferred, false when it was dropped. After the
  // closure it settles what may only change outside a window callback: the owners of a box that
  // closed, the one-second countdown timer and the quit watchdog.
  bool run_on_app(AppTask task);
  EventLoop& loop() { return loop_; }
  bool in_use() const { return in_use_; }
  App* app() { return app_.get(); }

 private:
  explicit UiDispatch(EventLoop& loop) : loop_(loop) {}
  void settle(App& app, AppHandles& handles);

  EventLoop& loop_;
  std::shared_ptr<AppHandles> handles_;
  std::unique_ptr<App> app_;
  bool in_use_ = false;
};

// Any thread: posts a closure through the gate to run on the application state.
class AppPoster {
 public:
  AppPoster(std::shared_ptr<UiGate> gate, std::weak_ptr<UiDispatch> dispatch)
      : gate_(std::move(gate)), dispatch_(std::move(dispatch)) {}
  // False when the gate no longer takes work; a closure taken may still be dropped on arrival.
  bool post(AppTask task) const;

 private:
  std::shared_ptr<UiGate> gate_;
  std::weak_ptr<UiDispatch> dispatch_;
};

}  // namespace pelorin
