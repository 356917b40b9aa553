#pragma once
// What the engine tests share: a virtual clock, a recording input sink, a stop switch armed for the
// activity under test and a report callback that keeps every report.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "app/engine_starter.hpp"
#include "app/stop_switch.hpp"
#include "app/worker.hpp"
#include "quelk_sys_testing/fake_clock.hpp"
#include "quelk_sys_testing/recording_input.hpp"

namespace pelorin::engines_test {

using namespace std::chrono_literals;
using quelk::Duration;
using quelk::testing::InputRecord;

inline constexpr Duration kStart = 1000s;  // virtual time when a test begins

class Reports {
 public:
  ReportCallback callback() {
    return [this](WorkerReport r) {
      {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(r));
      }
      arrived_.notify_all();
    };
  }
  // Waits (real time) until at least `count` reports arrived; false when they did not come in time.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
  }
  std::vector<WorkerReport> all() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  template <class T>
  std::vector<T> of() const {
    std::vector<T> out;
    for (const auto& r : all()) {
      if (const T* t = std::get_if<T>(&r)) out.push_back(*t);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<WorkerReport> reports_;
};

struct EngineFixture {
  std::shared_ptr<quelk::testing::FakeClock> clock = std::make_shared<quelk::testing::FakeClock>(kStart);
  std::shared_ptr<quelk::testing::RecordingInput> input = std::make_shared<quelk::testing::RecordingInput>(clock);
  SharedStopSwitch stop_switch = std::make_shared<StopSwitch>();
  Reports reports;
  StopFlag stop;

  EngineLink link(ActivityKind kind, std::vector<std::uint64_t> own_windows = {}) {
    auto armed = stop_switch->arm(kind, make_stop_flag());
    stop = armed.flag;
    return EngineLink{armed.flag, stop_switch, armed.generation, reports.callback(), std::move(own_windows)};
  }
  // Sets the stop flag of the latest link when virtual time reaches `when`.
  void stop_at(Duration when) {
    clock->at(when, [this] { stop->store(true); });
  }
  std::vector<InputRecord> inputs() const { return input->records(); }
  std::vector<Duration> times_of(InputRecord::Kind kind) const {
    std::vector<Duration> out;
    for (const auto& r : inputs()) {
      if (r.kind == kind) out.push_back(r.time);
    }
    return out;
  }
};

// Passes every input to a RecordingInput except the calls of one kind that it is told to refuse: a
// system that took part of a batch, or refused one release.
class SelectiveInput final : public quelk::Input {
 public:
  explicit SelectiveInput(std::shared_ptr<quelk::testing::RecordingInput> inner) : inner_(std::move(inner)) {}

  // Calls of `kind` after the first `passing` ones fail with `error` (`times` of them; 0: all).
  void refuse(InputRecord::Kind kind, std::size_t passing, quelk::InputError error, std::size_t times = 0) {
    kind_ = kind;
    passing_ = passing;
    error_ = error;
    times_ = times;
  }
  std::size_t refused() const { return refused_; }

  quelk::Rect virtual_screen() const override { return inner_->virtual_screen(); }
  quelk::Point cursor_position() const override { return inner_->cursor_position(); }
  bool on_a_screen(quelk::Point p) const override { return inner_->on_a_screen(p); }
  bool is_own_window_at(std::span<const quelk::WindowId> own, quelk::Point p) const override {
    return inner_->is_own_window_at(own, p);
  }
  quelk::ModifierKeys modifiers_down() const override { return inner_->modifiers_down(); }
  quelk::Status<quelk::InputError> click(const quelk::ClickRequest& r) override {
    return gate(InputRecord::Kind::Click, [&] { return inner_->click(r); });
  }
  quelk::Status<quelk::InputError> move_to(quelk::Point p) override {
    return gate(InputRecord::Kind::Move, [&] { return inner_->move_to(p); });
  }
  quelk::Status<quelk::InputError> press(quelk::MouseButton b, quelk::Point p) override {
    return gate(InputRecord::Kind::Press, [&] { return inner_->press(b, p); });
  }
  quelk::Status<quelk::InputError> release(quelk::MouseButton b, quelk::Point p) override {
    return gate(InputRecord::Kind::Release, [&] { return inner_->release(b, p); });
  }

 private:
  template <class F>
  quelk::Status<quelk::InputError> gate(InputRecord::Kind kind, F&& send) {
    if (kind_ && *kind_ == kind) {
      if (passing_ > 0) {
        --passing_;
      } else if (times_ == 0 || refused_ < times_) {
        ++refused_;
        return quelk::err(error_);
      }
    }
    return send();
  }

  std::shared_ptr<quelk::testing::RecordingInput> inner_;
  std::optional<InputRecord::Kind> kind_;
  std::size_t passing_ = 0;
  quelk::InputError error_;
  std::size_t times_ = 0;
  std::size_t refused_ = 0;
};

}  // namespace pelorin::engines_test
