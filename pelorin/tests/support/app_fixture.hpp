#pragma once
// The application state on a fake event loop, with fake windows and services that record what the
// controller asked of them.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "support/fake_event_loop.hpp"
#include "support/fake_windows.hpp"

namespace pelorin::testing {

class RecordingUsage final : public UsageReporter {
 public:
  void send(const UsageEvent& event) override {
    std::lock_guard lock(mutex);
    events.push_back(event);
  }
  void report_error(const quelk::usage::AppError& error, std::optional<quelk::usage::ErrorCause> cause) override {
    std::lock_guard lock(mutex);
    errors.emplace_back(error, std::move(cause));
  }
  void set_consent(bool allowed) override {
    std::lock_guard lock(mutex);
    consents.push_back(allowed);
  }
  void flush() override {
    if (on_flush) on_flush();
    std::lock_guard lock(mutex);
    ++flushes;
  }
  template <class E>
  std::vector<E> sent() const {
    std::lock_guard lock(mutex);
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    return out;
  }
  mutable std::mutex mutex;
  std::vector<UsageEvent> events;
  std::vector<std::pair<quelk::usage::AppError, std::optional<quelk::usage::ErrorCause>>> errors;
  std::vector<bool> consents;
  int flushes = 0;
  std::function<void()> on_flush;
};

class RecordingNotices final : public NoticePresenter {
 public:
  void show(std::uint64_t owner, std::string text) override {
    shown.emplace_back(owner, std::move(text));
    if (while_showing) std::exchange(while_showing, nullptr)();
  }
  std::vector<std::pair<std::uint64_t, std::string>> shown;
  // What the user does once, while the next notice is being shown (inside the reaction that shows it).
  std::function<void()> while_showing;
};

class RecordingTray final : public TrayLink {
 public:
  void show_activity(TrayActivity a) override { activities.push_back(a); }
  void show_balloon(std::string text) override { balloons.push_back(std::move(text)); }
  bool icon_shown() const override { return true; }
  std::vector<TrayActivity> activities;
  std::vector<std::string> balloons;
};

class FakeRecorderControl final : public RecorderControl {
 public:
  explicit FakeRecorderControl(std::shared_ptr<std::vector<quelk::RecordStop>> stops) : stops_(std::move(stops)) {}
  void stop(quelk::RecordStop why) override { stops_->push_back(why); }

 private:
  std::shared_ptr<std::vector<quelk::RecordStop>> stops_;
};

class FakeEngines final : public EngineStarter {
 public:
  quelk::Status<quelk::ThreadError> start_run(RunRequest r) override {
    runs.push_back(r);
    if (refuse) return quelk::err(quelk::ThreadError{11});
    return quelk::ok_unit();
  }
  quelk::Status<quelk::ThreadError> start_playback(PlaybackRequest r) override {
    playbacks.push_back(r);
    if (refuse) return quelk::err(quelk::ThreadError{11});
    return quelk::ok_unit();
  }
  quelk::Result<std::unique_ptr<RecorderControl>, quelk::ThreadError> start_recorder(RecordRequest r) override {
    recorders.push_back(r);
    if (refuse) return quelk::err(quelk::ThreadError{11});
    return std::unique_ptr<RecorderControl>(std::make_unique<FakeRecorderControl>(recorder_stops));
  }
  bool refuse = false;
  std::vector<RunRequest> runs;
  std::vector<PlaybackRequest> playbacks;
  std::vector<RecordRequest> recorders;
  std::shared_ptr<std::vector<quelk::RecordStop>> recorder_stops = std::make_shared<std::vector<quelk::RecordStop>>();
};

// A power service that answers as scripted; `hold` keeps the call from returning until released, as
// sleep does until the machine wakes. Never a real power action.
class ScriptedPower final : public quelk::Power {
 public:
  quelk::Status<quelk::PowerError> run(quelk::PowerAction action) override {
    std::unique_lock lock(mutex);
    actions.push_back(action);
    cv.wait(lock, [&] { return !hold; });
    if (refuse) return quelk::err(quelk::PowerError{5, quelk::PowerStage::Refused});
    return quelk::ok_unit();
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    cv.notify_all();
  }
  std::size_t calls() {
    std::lock_guard lock(mutex);
    return actions.size();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;
  bool refuse = false;
  std::vector<quelk::PowerAction> actions;
};

class AppHarness {
 public:
  AppHarness() {
    gate = std::make_shared<UiGate>(loop);
    dispatch = UiDispatch::make(loop);
    poster = std::make_shared<AppPoster>(gate, dispatch);
    auto h = std::make_shared<AppHandles>();
    h->windows = windows.ui();
    handles = h.get();
    dispatch->install_handles(h);
  }
  virtual ~AppHarness() {
    gate->close();
    power->release();
    dispatch->take_app().reset();  // its teardown still logs into this fixture
  }

  AppServices services() {
    AppServices s;
    s.engines = engines;
    s.usage = usage;
    s.power = power;
    s.notices = notices;
    s.tray = tray;
    s.clock = [this]() -> MonotonicReading { return clock_now; };
    // The lines may come from a thread that outlives the fixture: they go to a list it shares.
    s.log = [lines = log_lines](std::string_view line) {
      std::lock_guard lock(lines->mutex);
      lines->lines.emplace_back(line);
    };
    s.power_answer_wait = std::chrono::milliseconds(100);
    if (customize) customize(s);
    return s;
  }
  // Makes the application state (as the start-up task's last step) with these settings.
  App& make_app(quelk::Settings settings = {}) {
    AppRecords records;
    records.settings = std::move(settings);
    return install(std::move(records), services());
  }
  // Makes it through the program's own factory over this harness's handles, and installs it.
  App& install(AppRecords records, AppServices s) {
    auto a = pelorin::make_app(std::move(records), std::move(s), *handles, loop, poster);
    app_ptr = a.get();
    dispatch->install_app(std::move(a));
    return *app_ptr;
  }
  App& app() { return *app_ptr; }
  // Runs a closure on the state as a reaction would.
  bool on_app(std::function<void(App&)> f) {
    return dispatch->run_on_app([f = std::move(f)](App& a, AppHandles&) { f(a); });
  }
  // An engine report through the real callback, delivered by the loop.
  void report(WorkerReport r) {
    app().report_callback()(std::move(r));
    loop.drain();
  }
  std::vector<std::string> notice_texts() const {
    std::vector<std::string> out;
    for (const auto& n : notices->shown) out.push_back(n.second);
    return out;
  }
  void advance_clock(std::chrono::milliseconds by) {
    if (clock_now) *clock_now += by;
  }

  FakeEventLoop loop;
  FakeWindows windows;
  std::shared_ptr<UiGate> gate;
  std::shared_ptr<UiDispatch> dispatch;
  std::shared_ptr<AppPoster> poster;
  AppHandles* handles = nullptr;
  std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>();
  std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>();
  std::shared_ptr<ScriptedPower> power = std::make_shared<ScriptedPower>();
  std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  MonotonicReading clock_now = Duration(std::chrono::seconds(1000));
  struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<LogLines> log_lines = std::make_shared<LogLines>();
  std::vector<std::string>& log = log_lines->lines;
  App* app_ptr = nullptr;
  // Changes the services before the state is made (extra services of a test's own).
  std::function<void(AppServices&)> customize;
};

class AppTest : public ::testing::Test, public AppHarness {};

inline quelk::Recording make_recording(int presses, std::chrono::milliseconds last = std::chrono::milliseconds(2500)) {
  std::vector<quelk::Step> steps;
  steps.push_back(quelk::Step{Duration{0}, quelk::StepAction::Move, quelk::MouseButton::Left, 10, 10});
  for (int i = 0; i < presses; ++i) {
    steps.push_back(quelk::Step{std::chrono::milliseconds(10 + 20 * i), quelk::StepAction::Down, quelk::MouseButton::Left, 10, 10});
    steps.push_back(quelk::Step{std::chrono::milliseconds(20 + 20 * i), quelk::StepAction::Up, quelk::MouseButton::Left, 10, 10});
  }
  steps.push_back(quelk::Step{last, quelk::StepAction::Move, quelk::MouseButton::Left, 20, 20});
  return quelk::Recording::check(std::move(steps), true).value();
}

}  // namespace pelorin::testing
