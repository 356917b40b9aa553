#pragma once
// A mouse watcher that plays events the test gives it.
//
// `start` answers with the scripted refusal, if any; otherwise it sends the scripted events (their
// times as given) and keeps the sender, so the test can `emit` more while the watch runs. `end()` (or
// stopping the watch) sends WatchEnded, once. A send that fails (the receiver is gone) ends the watch,
// as the real one does.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/mouse_watch.hpp"

namespace quelk::testing {

// A HookEvent for scripts: a move, a press (with its own-window flag and root class) or a release.
HookEvent hook_move(Duration time, Point p);
HookEvent hook_press(Duration time, Point p, HookButton button, OwnWindow own = OwnWindow::Other,
                     std::u16string_view root_class = u"");
HookEvent hook_release(Duration time, Point p, HookButton button);

class ScriptedMouseWatcher final : public MouseWatcher, public std::enable_shared_from_this<ScriptedMouseWatcher> {
 public:
  static std::shared_ptr<ScriptedMouseWatcher> make();

  Result<std::unique_ptr<MouseWatch>, MouseWatchError> start(Duration clock_zero,
                                                             Sender<MouseWatchItem> events) override;

  // The next start fails with `error`.
  void refuse_next(MouseWatchError error);
  // Events sent at the next start, before it returns.
  void script(std::vector<HookEvent> events);
  // End the watch right after the scripted events (as if its thread ended by itself).
  void end_after_script(bool end);

  // While a watch runs: send one event; false when it did not arrive.
  bool emit(const HookEvent& event);
  // Ends the running watch (sends WatchEnded).
  void end();

  std::size_t starts() const;
  std::size_t stops() const;
  bool running() const;
  std::optional<Duration> last_clock_zero() const;

  // Used by the watch.
  void stop_watch(std::uint64_t generation);

 private:
  ScriptedMouseWatcher() = default;
  void end_locked();

  mutable std::mutex mutex_;
  std::optional<MouseWatchError> refusal_;
  std::vector<HookEvent> script_;
  bool end_after_script_ = false;
  Sender<MouseWatchItem> sender_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::size_t starts_ = 0;
  std::size_t stops_ = 0;
  std::optional<Duration> clock_zero_;
};

}  // namespace quelk::testing
