#pragma once
// A location overlay run by the test.
//
// By default a started pick waits until the test calls `finish` with its outcome (a result, or an
// error, which reaches the reply as a cancel with its log line). `answer_at_once` makes every later
// start deliver that outcome before `start` returns, as a failed thread start does.

#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quelk_sys/overlay.hpp"

namespace quelk::testing {

using PickOutcome = std::variant<PickResult, OverlayError>;

class FakeOverlay final : public Overlay {
 public:
  void start(OverlayTask task) override;

  void answer_at_once(std::optional<PickOutcome> outcome);
  // Delivers the outcome of the pick under way; false when none waits.
  bool finish(const PickOutcome& outcome);
  // Drops the pick under way unanswered (its reply then delivers a cancel by itself).
  bool abandon();

  bool pending() const;
  std::size_t starts() const;
  // The texts of the last started task.
  std::optional<std::pair<std::string, std::string>> last_texts() const;
  // The scale of the last started task.
  std::optional<double> last_scale() const;

 private:
  mutable std::mutex mutex_;
  std::optional<PickOutcome> at_once_;
  std::optional<OverlayTask> pending_;
  std::size_t starts_ = 0;
  std::optional<std::pair<std::string, std::string>> last_texts_;
  std::optional<double> last_scale_;
};

}  // namespace quelk::testing
