/*
 * Plays scripted mouse events into the Sender handed to start, and lets the test emit more or end
 * the watch later. A generation counter ties each returned ScriptedWatch to the start that made
 * it, so stopping an older watch after a newer start counts as a stop but leaves the newer one
 * running. The watcher's mutex guards all state, and sends happen while it is held.
 */
#include "quelk_sys_testing/scripted_mouse_watch.hpp"

namespace quelk::testing {

HookEvent hook_move(Duration time, Point p) {
  HookEvent e;
  e.time = time;
  e.point = p;
  e.kind = HookKind::Move;
  // Moves and releases are marked NotLooked; only presses carry an own-window answer.
  e.own_window = OwnWindow::NotLooked;
  return e;
}

HookEvent hook_press(Duration time, Point p, HookButton button, OwnWindow own, std::u16string_view root_class) {
  HookEvent e;
  e.time = time;
  e.point = p;
  e.kind = HookKind::Press;
  e.button = button;
  e.own_window = own;
  e.set_class_name(root_class);
  return e;
}

HookEvent hook_release(Duration time, Point p, HookButton button) {
  HookEvent e;
  e.time = time;
  e.point = p;
  e.kind = HookKind::Release;
  e.button = button;
  e.own_window = OwnWindow::NotLooked;
  return e;
}

namespace {

class ScriptedWatch final : public MouseWatch {
 public:
  ScriptedWatch(std::shared_ptr<ScriptedMouseWatcher> watcher, std::uint64_t generation)
      : watcher_(std::move(watcher)), generation_(generation) {}
  // Stopping in the destructor means dropping the watch ends it; stopped_ keeps stop_watch from
  // running twice for one watch, so stops counts each watch at most once.
  ~ScriptedWatch() override { stop(); }
  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    watcher_->stop_watch(generation_);
  }

 private:
  std::shared_ptr<ScriptedMouseWatcher> watcher_;
  std::uint64_t generation_;
  bool stopped_ = false;
};

}  // namespace

std::shared_ptr<ScriptedMouseWatcher> ScriptedMouseWatcher::make() {
  return std::shared_ptr<ScriptedMouseWatcher>(new ScriptedMouseWatcher());
}

Result<std::unique_ptr<MouseWatch>, MouseWatchError> ScriptedMouseWatcher::start(Duration clock_zero,
                                                                                 Sender<MouseWatchItem> events) {
  std::lock_guard lock(mutex_);
  // Starts and the clock zero are recorded even for a refused start.
  ++starts_;
  clock_zero_ = clock_zero;
  // A refusal applies to one start and is cleared; it returns before the script is sent, so
  // script_ stays for the next start.
  if (refusal_) {
    const MouseWatchError error = *refusal_;
    refusal_.reset();
    return err(error);
  }
  sender_ = std::move(events);
  running_ = true;
  const std::uint64_t generation = ++generation_;
  for (const HookEvent& e : script_) {
    // The first failed send drops the sender and skips the rest of the script; with running_
    // false, end_locked below then sends no WatchEnded.
    if (!sender_.send(e)) {
      // The receiver is gone: the watch ends by itself.
      running_ = false;
      sender_ = Sender<MouseWatchItem>();
      break;
    }
  }
  // Cleared whether or not every event went out, so a later start without a new script sends
  // nothing.
  script_.clear();
  if (end_after_script_) end_locked();
  // shared_from_this needs the watcher to be owned by a shared_ptr, which make ensures since the
  // constructor is private.
  return std::unique_ptr<MouseWatch>(std::make_unique<ScriptedWatch>(shared_from_this(), generation));
}

void ScriptedMouseWatcher::refuse_next(MouseWatchError error) {
  std::lock_guard lock(mutex_);
  refusal_ = error;
}

void ScriptedMouseWatcher::script(std::vector<HookEvent> events) {
  std::lock_guard lock(mutex_);
  script_ = std::move(events);
}

void ScriptedMouseWatcher::end_after_script(bool end) {
  std::lock_guard lock(mutex_);
  end_after_script_ = end;
}

bool ScriptedMouseWatcher::emit(const HookEvent& event) {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  if (sender_.send(event)) return true;
  running_ = false;
  sender_ = Sender<MouseWatchItem>();
  return false;
}

void ScriptedMouseWatcher::end() {
  std::lock_guard lock(mutex_);
  end_locked();
}

void ScriptedMouseWatcher::end_locked() {
  if (!running_) return;
  // Cleared before sending, so each start sends WatchEnded at most once; the sender is then
  // dropped.
  running_ = false;
  sender_.send(WatchEnded{});
  sender_ = Sender<MouseWatchItem>();
}

void ScriptedMouseWatcher::stop_watch(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  ++stops_;
  // Example: start (generation 1), start again (generation 2), then drop the first watch: stops
  // becomes 1 but the second watch keeps running.
  if (generation == generation_) end_locked();
}

std::size_t ScriptedMouseWatcher::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::size_t ScriptedMouseWatcher::stops() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

bool ScriptedMouseWatcher::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<Duration> ScriptedMouseWatcher::last_clock_zero() const {
  std::lock_guard lock(mutex_);
  return clock_zero_;
}

}  // namespace quelk::testing
