#pragma once
// The stop flag of the engine activity under way, shared by the UI thread, the engine threads and the
// hotkey and tray threads. Every click run and every playback gets a new flag; arming a new one sets
// the old one first, so a run that overlaps a newer activity stops.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pelorin {

using StopFlag = std::shared_ptr<std::atomic<bool>>;
inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

// What the switch is armed for. Nothing: no engine activity, or its end has been handled.
enum class ActivityKind : std::uint8_t { ClickRun = 0, Playback = 1, Nothing = 2 };

class StopSwitch {
 public:
  struct Armed {
    StopFlag flag;
    std::uint64_t generation = 0;
  };

  // UI thread: a new generation for `kind` with `flag`; the flag held until now is set first.
  Armed arm(ActivityKind kind, StopFlag flag);
  // Engine thread, as it ends: releases the flag when `generation` is still the armed one. The kind
  // stays until the UI thread has handled the end report (settle).
  void disarm(std::uint64_t generation);
  // UI thread, after an end report of `kind`: when the engine has disarmed, nothing is armed any more.
  void settle(ActivityKind kind);

  // Hotkey thread: when the armed kind is `kind`, sets its flag (when one is held) and answers true.
  bool stop_if(ActivityKind kind);
  // Tray thread: sets the flag of a click run or playback under way; true when one was set.
  bool stop_any();

  ActivityKind kind() const;
  bool holds_flag() const;
  std::uint64_t generation() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t counter_ = 0;
  std::uint64_t armed_ = 0;
  StopFlag flag_;
  ActivityKind kind_ = ActivityKind::Nothing;
};

using SharedStopSwitch = std::shared_ptr<StopSwitch>;

}  // namespace pelorin
