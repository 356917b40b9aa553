/*
 * Checks that build_usage_event turns each kind of usage event into its wire name and exact JSON
 * properties, and that KindOnly gives its text and debug forms. Helper functions fill events and
 * errors with fixed values, so each table row differs only in the fields it tests. Every row is
 * built with the same distinct id, which must come back unchanged. Properties are compared as a
 * whole, so a key left out of an expected object must also be absent from the built one.
 */
#include <gtest/gtest.h>

#include "usage/events.hpp"

namespace pelorin {
namespace {

using quelk::usage::AppError;
using quelk::usage::AppErrorKind;
using Json = nlohmann::json;

// One table row: a label for failure messages, the event to build, and the event name and full
// property object expected from it.
struct EventCase {
  const char* name;
  UsageEvent event;
  const char* event_name;
  Json properties;
};

// Builds a clicking run in which only counted, count and hours vary. With hours 24 and millis 5
// the expected interval is 24 × 3,600,000 + 5 = 86,400,005 ms. With hours 4294967295 it is
// 15,461,882,262,000,005, which needs 64-bit arithmetic.
ClickRunStarted click_run(bool counted, std::uint32_t count, std::uint32_t hours) {
  ClickRunStarted e;
  e.trigger = Trigger::Hotkey;
  e.vary = true;
  e.counted = counted;
  e.count = count;
  e.use_spot = true;
  e.hours = hours;
  e.millis = 5;
  e.double_click = true;
  e.button = quelk::MouseButton::Middle;
  return e;
}

// Builds a playback run with a given recording length. Steps is set to the largest 32-bit value,
// so the row checks that it is sent whole. Trigger is not set here, and the expected row reports
// it as "button".
PlaybackStarted playback(std::chrono::nanoseconds length) {
  PlaybackStarted e;
  e.on_finish = quelk::FinishAction::SignOut;
  e.counted = true;
  e.count = 3;
  e.gap_on = true;
  e.speed = quelk::Speed::Triple;
  e.length = length;
  e.steps = 4294967295u;
  e.presses = 12;
  return e;
}

AppError error_of(AppErrorKind kind) { return AppError::of(kind); }

// Builds an update failure whose reason and HTTP status vary per row. The rows show that reason 9
// yields "http_status" plus the status, and 18 yields "other" with no status. Reason 65535 yields
// neither key, even with status 503.
AppError update_failed(std::uint16_t reason, std::uint16_t status) {
  AppError e = AppError::of(AppErrorKind::UpdateFailed);
  e.reason = reason;
  e.http_status = status;
  e.stage = quelk::usage::UpdateStage::Download;
  e.os_code = 12029;
  return e;
}

// The rows show that fault 6 maps to "answer_not_saved" and fault 255 drops the reason key. The
// reason field set below must never appear.
AppError sharing_failed(std::uint8_t fault) {
  AppError e = AppError::of(AppErrorKind::SharingFailed);
  e.fault = fault;
  e.reason = 3;  // ignored for sharing failures
  return e;
}

AppError tray_failed() {
  AppError e = AppError::of(AppErrorKind::TrayFailed);
  e.taskbar = quelk::usage::TaskbarState::Missing;
  e.rights = 2;
  e.mode = quelk::usage::ErrorMode::Playback;
  return e;
}

TEST(BuildUsageEvent, NamesAndExactPropertiesOfEveryKind) {
  // The playback length of 1 s plus 999,999 ns is 1000.999999 ms and is expected as 1000. Running
  // status 4 is sent as "connected", while 255 and 6 drop sharing_status. A stopped run's count is
  // named "passes" in playback and "clicks" in clicking, and an absent optional drops its key.
  const EventCase cases[] = {
      {"first open", AppFirstOpen{}, "app_first_open", Json::object()},
      {"uninstalled", AppUninstalled{}, "app_uninstalled", Json::object()},
      {"launched", AppLaunched{true, SharingAnswerSent::Accepted}, "app_launched",
       {{"after_update", true}, {"bandwidth_sharing", "accepted"}}},
      {"running, connected", AppRunning{4, SharingAnswerSent::Accepted}, "app_running",
       {{"bandwidth_sharing", "accepted"}, {"sharing_status", "connected"}}},
      {"running, sharing off", AppRunning{255, SharingAnswerSent::NotAsked}, "app_running",
       {{"bandwidth_sharing", "not_asked"}}},
      {"running, unknown status", AppRunning{6, SharingAnswerSent::Declined}, "app_running",
       {{"bandwidth_sharing", "declined"}}},
      {"click run until stopped", click_run(false, 7, 24), "quelk_started",
       {{"mode", "clicking"}, {"trigger", "shortcut"}, {"interval_ms", 86400005}, {"random_timing", true},
        {"mouse_button", "middle"}, {"click_type", "double"}, {"location", "fixed"}, {"repeat", "until_stopped"}}},
      {"click run counted", click_run(true, 250, 4294967295u), "quelk_started",
       {{"mode", "clicking"}, {"trigger", "shortcut"}, {"interval_ms", 15461882262000005ull}, {"random_timing", true},
        {"mouse_button", "middle"}, {"click_type", "double"}, {"location", "fixed"}, {"repeat", "count"},
        {"repeat_count", 250}}},
      {"playback", playback(std::chrono::seconds(1) + std::chrono::nanoseconds(999999)), "quelk_started",
       {{"mode", "playback"}, {"trigger", "button"}, {"speed", 300}, {"repeat", "count"}, {"repeat_count", 3},
        {"gap", true}, {"steps", 4294967295u}, {"clicks", 12}, {"recording_ms", 1000},
        {"after_playback", "sign_out"}}},
      {"stopped with all", QuelkStopped{RunMode::Playback, "finished", std::chrono::milliseconds(2500), 4},
       "quelk_stopped", {{"mode", "playback"}, {"reason", "finished"}, {"duration_ms", 2500}, {"passes", 4}}},
      {"stopped at quit", QuelkStopped{RunMode::Clicking, "app_quit", std::nullopt, std::nullopt}, "quelk_stopped",
       {{"mode", "clicking"}, {"reason", "app_quit"}}},
      {"stopped clicks", QuelkStopped{RunMode::Clicking, "stopped", std::nullopt, 9}, "quelk_stopped",
       {{"mode", "clicking"}, {"reason", "stopped"}, {"clicks", 9}}},
      {"error, kind only", AppErrorEvent{error_of(AppErrorKind::RecordFailed)}, "app_error",
       {{"kind", "record_failed"}}},
      {"error, http status", AppErrorEvent{update_failed(9, 503)}, "app_error",
       {{"kind", "update_failed"}, {"os_code", 12029}, {"stage", "download"}, {"reason", "http_status"},
        {"http_status", 503}}},
      {"error, no reason", AppErrorEvent{update_failed(65535, 503)}, "app_error",
       {{"kind", "update_failed"}, {"os_code", 12029}, {"stage", "download"}}},
      {"error, reason 18", AppErrorEvent{update_failed(18, 0)}, "app_error",
       {{"kind", "update_failed"}, {"os_code", 12029}, {"stage", "download"}, {"reason", "other"}}},
      {"sharing, fault 6", AppErrorEvent{sharing_failed(6)}, "app_error",
       {{"kind", "sharing_failed"}, {"reason", "answer_not_saved"}}},
      {"sharing, no fault", AppErrorEvent{sharing_failed(255)}, "app_error", {{"kind", "sharing_failed"}}},
      {"tray", AppErrorEvent{tray_failed()}, "app_error",
       {{"kind", "tray_failed"}, {"mode", "playback"}, {"taskbar", "missing"}, {"rights", "high"}}},
  };
  for (const auto& c : cases) {
    const BuiltEvent built = build_usage_event(c.event, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(built.distinct_id, "0f8fad5b-d9cb-469f-a165-70867728950e") << c.name;
    EXPECT_EQ(built.event, c.event_name) << c.name;
    // nlohmann::json equality treats a signed and an unsigned number of the same value as equal,
    // so only the loop below checks the sign of each number.
    EXPECT_EQ(built.properties, c.properties) << c.name << ": " << built.properties.dump();
    // Numbers go out unsigned.
    for (const auto& [key, value] : built.properties.items())
      if (value.is_number()) {
        EXPECT_TRUE(value.is_number_unsigned()) << c.name << " " << key;
      }
  }
}

// KindOnly gives an error kind as snake-case text, matching the "kind" property in the table
// above, and as a debug form that names the enumerator.
TEST(KindOnly, TextAndDebugForms) {
  const KindOnly k{AppErrorKind::SharingFailed};
  EXPECT_EQ(k.text(), "sharing_failed");
  EXPECT_EQ(k.debug(), "KindOnly(SharingFailed)");
  EXPECT_EQ(KindOnly{AppErrorKind::ClickFailed}.text(), "click_failed");
}

}  // namespace
}  // namespace pelorin
