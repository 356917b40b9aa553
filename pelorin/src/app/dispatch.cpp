/*
 * Runs every closure on the application state on the UI thread and settles the state's windows and
 * timers afterwards. The entry installs the handles first, which creates the countdown and
 * quit-watchdog timers. Both timers' actions go back through run_on_app. The state is installed
 * later. run_on_app claims a busy flag, runs the task, logs anything it throws and then settles.
 * AppPoster carries closures from other threads through the gate and holds the dispatch only
 * weakly, so a closure that arrives after the dispatch is gone does nothing.
 */
#include "app/dispatch.hpp"

#include <exception>
#include <string>

#include "app/boxes.hpp"
#include "quelk_core/log.hpp"

namespace pelorin {
namespace {

constexpr std::chrono::milliseconds kCountdownTick{1000};
constexpr std::chrono::milliseconds kQuitWatchdog{3000};

}  // namespace

std::shared_ptr<UiDispatch> UiDispatch::make(EventLoop& loop) {
  return std::shared_ptr<UiDispatch>(new UiDispatch(loop));
}

void UiDispatch::install_handles(std::shared_ptr<AppHandles> handles) {
  std::weak_ptr<UiDispatch> self = weak_from_this();
  handles->countdown_timer = loop_.make_timer([self] {
    if (auto d = self.lock()) d->run_on_app([](App& app, AppHandles&) { app.countdown_tick(); });
  });
  EventLoop* loop = &loop_;
  // If the dispatch is gone, or the task is dropped because handles or state are missing, the loop
  // is quit directly so the program still ends.
  handles->quit_watchdog = loop_.make_timer([self, loop] {
    auto d = self.lock();
    if (!d || !d->run_on_app([](App& app, AppHandles&) { app.quit_watchdog_fired(); })) loop->quit();
  });
  handles_ = std::move(handles);
}

std::shared_ptr<AppHandles> UiDispatch::take_handles() { return std::move(handles_); }

void UiDispatch::install_app(std::unique_ptr<App> app) { app_ = std::move(app); }

std::unique_ptr<App> UiDispatch::take_app() { return std::move(app_); }

bool UiDispatch::run_on_app(AppTask task) {
  std::shared_ptr<AppHandles> handles = handles_;
  if (!handles) return false;
  // A nested call is deferred and still returns true, although the deferred task may later be
  // dropped.
  if (in_use_) {
    std::weak_ptr<UiDispatch> self = weak_from_this();
    loop_.defer([self, task = std::move(task)]() mutable {
      if (auto d = self.lock()) d->run_on_app(std::move(task));
    });
    return true;
  }
  if (!app_) return false;
  // A task that throws must not leave the slot claimed: every later task would be deferred forever.
  struct Claim {
    bool& flag;
    explicit Claim(bool& f) : flag(f) { flag = true; }
    ~Claim() { flag = false; }
  } claim(in_use_);
  App& app = *app_;
  try {
    task(app, *handles);
  } catch (const std::exception& e) {
    quelk::log_line(std::string("a task of the app ended with an error: ") + e.what());
  } catch (...) {
    quelk::log_line("a task of the app ended with an error");
  }
  // Settling runs even after a task threw, so timers and box owners follow the state the task
  // left.
  settle(app, *handles);
  return true;
}

void UiDispatch::settle(App& app, AppHandles& handles) {
  // Owners are recorded only while a box holds them. Once the state says no box is open, they are
  // given back here.
  if (handles.box_owners) {
    if (!app.box_open()) {
      release_box_owners(handles);
    } else {
      // Something may have enabled them meanwhile; they stay disabled while a box is open.
      set_box_owners_enabled(handles, false);
    }
  }

  if (Timer* timer = handles.countdown_timer.get()) {
    const bool counting = app.recorder_state == RecorderState::CountingDown;
    if (counting && !timer->active()) timer->start(kCountdownTick, true);
    if (!counting && timer->active()) timer->stop();
  }

  // `watchdog_armed` stays set, so later settles never restart the single-shot 3 s watchdog.
  if (app.quit_state == QuitState::Quitting && !handles.watchdog_armed && handles.quit_watchdog) {
    handles.watchdog_armed = true;
    handles.quit_watchdog->start(kQuitWatchdog, false);
  }
}

bool AppPoster::post(AppTask task) const {
  std::weak_ptr<UiDispatch> dispatch = dispatch_;
  return gate_->post([dispatch, task = std::move(task)]() mutable {
    if (auto d = dispatch.lock()) d->run_on_app(std::move(task));
  });
}

}  // namespace pelorin
