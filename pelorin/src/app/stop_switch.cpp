/*
 * Keeps the armed activity kind, its stop flag and a generation counter behind one mutex. arm sets
 * any previous flag and starts a new generation; an engine's disarm drops the flag only for its
 * own generation; settle clears the kind once the UI has handled the end. Stops therefore reach
 * only the activity still armed.
 */
#include "app/stop_switch.hpp"

namespace pelorin {

StopSwitch::Armed StopSwitch::arm(ActivityKind kind, StopFlag flag) {
  std::lock_guard lock(mutex_);
  if (flag_) flag_->store(true);
  ++counter_;
  armed_ = counter_;
  flag_ = flag;
  kind_ = kind;
  return Armed{std::move(flag), armed_};
}

void StopSwitch::disarm(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  // A disarm from an older generation leaves a newer flag in place.
  if (kind_ != ActivityKind::Nothing && armed_ == generation) flag_.reset();
}

void StopSwitch::settle(ActivityKind kind) {
  std::lock_guard lock(mutex_);
  if (kind_ == kind && !flag_) kind_ = ActivityKind::Nothing;
}

bool StopSwitch::stop_if(ActivityKind kind) {
  std::lock_guard lock(mutex_);
  if (kind_ != kind) return false;
  if (flag_) flag_->store(true);
  return true;
}

bool StopSwitch::stop_any() {
  std::lock_guard lock(mutex_);
  if (kind_ == ActivityKind::Nothing || !flag_) return false;
  flag_->store(true);
  return true;
}

ActivityKind StopSwitch::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

bool StopSwitch::holds_flag() const {
  std::lock_guard lock(mutex_);
  return flag_ != nullptr;
}

std::uint64_t StopSwitch::generation() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

}  // namespace pelorin
