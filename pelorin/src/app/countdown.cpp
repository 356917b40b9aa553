// The ten seconds before the action after playback. Every tick checks that the monotonic clock
// behaves, because the action may end the user's session: a clock that jumps, stalls or runs backwards
// calls the countdown off instead of acting.
#include "app/countdown.hpp"

#include <memory>
#include <mutex>

#include "app/boxes.hpp"
#include "app/dispatch.hpp"
#include "quelk_core/channel.hpp"
#include "quelk_core/log.hpp"
#include "quelk_core/thread.hpp"

namespace pelorin {

using quelk::usage::AppError;
using quelk::usage::AppErrorKind;

namespace {

constexpr std::uint32_t kCountdownSeconds = 10;
constexpr Duration kMostBetweenTicks = std::chrono::seconds(3);
constexpr Duration kLeastWhole = std::chrono::seconds(9);

bool is_quick(quelk::PowerAction a) {
  return a == quelk::PowerAction::Lock || a == quelk::PowerAction::SignOut || a == quelk::PowerAction::ShutDown;
}

}  // namespace

std::string clock_reading_text(MonotonicReading reading) {
  if (!reading) return "no reading";
  const auto ns = reading->count();
  const bool negative = ns < 0;
  const auto abs_ns = static_cast<std::uint64_t>(negative ? -ns : ns);
  std::string text = negative ? "-" : "";
  text += std::to_string(abs_ns / 1'000'000'000u);
  std::uint64_t frac = abs_ns % 1'000'000'000u;
  if (frac != 0) {
    std::string digits = std::to_string(frac);
    digits.insert(0, 9 - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "s";
}

void App::begin_countdown(quelk::PowerAction action) {
  const MonotonicReading first = clock_reading();
  activity = CountdownActivity{first, first, kCountdownSeconds, action};
  recorder_state = RecorderState::CountingDown;
  if (windows_.main) windows_.main->set_recorder_busy(true);
  refresh_busy();
  services_.tray->show_activity(TrayActivity::CountingDown);
  if (!first) {
    stop_countdown();
    write_log_line("the countdown was called off before it began: its clock gave no reading");
    return;
  }
  // Without its notice on screen the machine is never locked, signed out, shut down or put to sleep:
  // a notice that cannot be shown calls the countdown off.
  bool shown = false;
  if (windows_.countdown) {
    windows_.countdown->set_action(static_cast<std::int32_t>(action));
    windows_.countdown->set_seconds_left(static_cast<std::int32_t>(kCountdownSeconds));
    place_countdown();
    shown = windows_.countdown->window().show().ok() && windows_.countdown->window().is_visible();
  }
  if (!shown) {
    stop_countdown();
    write_log_line("the countdown was called off before it began: its notice could not be shown");
  }
}

// The only warning before the machine is locked, signed out or shut down opens where the user looks:
// centred on the work area of the screen that shows the window the playback came from (the Record &
// Playback window, else the main window). Without that window's geometry it stays where it was.
void App::place_countdown() {
  const std::shared_ptr<quelk::WindowOps>& ops = box_context().window_ops;
  WindowBase* from = recorder_handle() != 0 ? static_cast<WindowBase*>(windows_.recorder.get())
                                            : static_cast<WindowBase*>(windows_.main.get());
  if (!ops || !from || !windows_.countdown) return;
  const std::uint64_t handle = from->window().native_handle();
  if (handle == 0) return;
  std::optional<quelk::WindowGeometry> screen = ops->window_geometry(quelk::WindowId{handle});
  if (!screen) return;
  screen->outer = screen->work_area;
  ToolkitWindow& notice = windows_.countdown->window();
  notice.set_position(box_position(*screen, from->window().scale_factor(), notice.width(), notice.height()));
}

std::optional<quelk::PowerAction> App::stop_countdown() {
  auto* cd = std::get_if<CountdownActivity>(&activity);
  if (!cd) return std::nullopt;
  const quelk::PowerAction action = cd->action;
  activity = std::monostate{};
  if (recorder_state == RecorderState::CountingDown) recorder_state = RecorderState::Idle;
  last_countdown_stop = clock_reading();
  if (windows_.countdown) (void)windows_.countdown->window().hide();
  if (windows_.main) windows_.main->set_recorder_busy(false);
  refresh_busy();
  services_.tray->show_activity(TrayActivity::None);
  return action;
}

void App::countdown_tick() {
  auto* cd = std::get_if<CountdownActivity>(&activity);
  if (!cd) return;
  if (!windows_.countdown || !windows_.countdown->window().is_visible()) {
    stop_countdown();
    write_log_line("the countdown was called off: its notice is no longer on screen");
    return;
  }
  const MonotonicReading now = clock_reading();
  if (!cd->last || !now || *now < *cd->last || *now - *cd->last > kMostBetweenTicks) {
    const MonotonicReading last = cd->last;
    stop_countdown();
    write_log_line("the countdown was called off: the last two readings of its clock were " +
                   clock_reading_text(last) + " and " + clock_reading_text(now) + ", where at most " +
                   clock_reading_text(kMostBetweenTicks) + " may lie between two readings");
    return;
  }
  cd->last = now;
  if (cd->seconds_left > 0) --cd->seconds_left;
  if (cd->seconds_left > 0) {
    windows_.countdown->set_seconds_left(static_cast<std::int32_t>(cd->seconds_left));
    return;
  }
  const MonotonicReading first = cd->first;
  const auto too_soon_line = [&] {
    write_log_line("the countdown was called off: its first reading was " + clock_reading_text(first) +
                   " and its last " + clock_reading_text(now) + ", where at least " + clock_reading_text(kLeastWhole) +
                   " must lie between the two");
  };
  if (!first || *now < *first) {
    stop_countdown();
    too_soon_line();
    return;
  }
  const std::optional<quelk::PowerAction> action = stop_countdown();
  if (std::chrono::floor<std::chrono::seconds>(*now - *first) < kLeastWhole) {
    too_soon_line();
    return;
  }
  if (!action) return;
  save_settings();
  run_power_action(*action);
}

void App::power_failed() {
  services_.usage->report_error(AppError::of(AppErrorKind::PowerRefused), std::nullopt);
  show_message(NoticeOwner::Front, notice_text(NoticeKind::PowerActionFailed, services_.translate), OutOfTray::Bring);
}

void App::power_refused_late() { power_failed(); }

void App::run_power_action(quelk::PowerAction action) {
  if (!services_.power) {
    write_log_line("the power action was not carried out: there is no power service");
    power_failed();
    return;
  }
  if (is_quick(action)) {
    auto done = services_.power->run(action);
    if (done) return;
    write_log_line(done.error().text());
    power_failed();
    return;
  }

  // Sleep and hibernate return only once the machine wakes again, so silence is no refusal: the UI
  // thread waits a moment for a quick refusal and otherwise lets the thread answer by posting.
  enum class Answer : std::uint8_t { Done, Refused };
  struct Waiting {
    std::mutex mutex;
    bool over = false;
  };
  auto waiting = std::make_shared<Waiting>();
  auto [tx, rx] = quelk::channel<Answer>();
  auto power = services_.power;
  auto log = services_.log;
  auto poster = poster_;
  auto started = quelk::spawn_thread("power", [tx = tx, waiting, power, log, poster, action]() {
    auto result = power->run(action);
    if (!result) {
      if (log)
        log(result.error().text());
      else
        quelk::log_line(result.error().text());
    }
    std::lock_guard lock(waiting->mutex);
    if (!waiting->over) {
      tx.send(result ? Answer::Done : Answer::Refused);
    } else if (!result && poster) {
      poster->post([](App& app, AppHandles&) { app.power_refused_late(); });
    }
  });
  if (!started) {
    write_log_line("the thread of a power action could not be started: " + started.error().text());
    power_failed();
    return;
  }
  started.value().detach();
  std::optional<Answer> answer = rx.recv_for(services_.power_answer_wait);
  if (!answer) {
    std::lock_guard lock(waiting->mutex);
    waiting->over = true;
    answer = rx.try_recv();  // an answer that came just before the wait gave up
  }
  if (answer && *answer == Answer::Refused) power_failed();
}

}  // namespace pelorin
