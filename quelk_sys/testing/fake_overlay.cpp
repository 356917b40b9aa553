/*
 * Stands in for the location overlay: start records each task's texts and scale, then either keeps
 * the task pending for finish or abandon, or delivers an outcome before returning. At most one
 * task is pending; a start while one waits is answered at once with a NoClass error and the
 * pending one is kept. Replies are delivered only after the mutex is released.
 */
#include "quelk_sys_testing/fake_overlay.hpp"

#include <utility>

namespace quelk::testing {

void FakeOverlay::start(OverlayTask task) {
  std::optional<PickOutcome> at_once;
  {
    std::lock_guard lock(mutex_);
    ++starts_;
    last_texts_ = std::make_pair(task.hint, task.position);
    last_scale_ = task.scale;
    // The scripted outcome stays set for every later start until answer_at_once is called with
    // nullopt.
    at_once = at_once_;
    if (!at_once) {
      // A second overlay cannot start while one runs, as on the real system.
      if (pending_) {
        at_once = OverlayError{OverlayError::Reason::NoClass, std::nullopt};
      } else {
        pending_ = std::move(task);
        return;
      }
    }
  }
  // Delivered outside the lock: the reply may call back into the test.
  task.reply.deliver(*at_once);
}

void FakeOverlay::answer_at_once(std::optional<PickOutcome> outcome) {
  std::lock_guard lock(mutex_);
  at_once_ = std::move(outcome);
}

bool FakeOverlay::finish(const PickOutcome& outcome) {
  std::optional<OverlayTask> task;
  {
    std::lock_guard lock(mutex_);
    // Taking the task out under the lock frees the slot for a new start before this reply is
    // delivered.
    task = std::exchange(pending_, std::nullopt);
  }
  if (!task) return false;
  task->reply.deliver(outcome);
  return true;
}

bool FakeOverlay::abandon() {
  std::optional<OverlayTask> task;
  {
    std::lock_guard lock(mutex_);
    task = std::exchange(pending_, std::nullopt);
  }
  // The taken task is destroyed on return without deliver being called.
  return task.has_value();
}

bool FakeOverlay::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.has_value();
}

std::size_t FakeOverlay::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::optional<std::pair<std::string, std::string>> FakeOverlay::last_texts() const {
  std::lock_guard lock(mutex_);
  return last_texts_;
}

std::optional<double> FakeOverlay::last_scale() const {
  std::lock_guard lock(mutex_);
  return last_scale_;
}

}  // namespace quelk::testing
