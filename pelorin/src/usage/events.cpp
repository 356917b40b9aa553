/*
 * Turns each usage event into the name and properties the analytics client sends.
 * build_usage_event visits the event with a local Builder. Each of its call operators writes that
 * event's fields into the BuiltEvent's properties and returns the event name. Enum and index
 * fields become text through fixed tables, and an index past its table leaves the property out.
 * Error events go through put_error, which picks where the reason comes from by the error's kind.
 */
#include "usage/events.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "sharing/peer_failure.hpp"

namespace pelorin {
namespace {

// An index past the table adds no property at all, so a value this code does not know is dropped
// rather than sent under a wrong name.
template <std::size_t N>
void put_from_table(quelk::usage::Properties& p, std::string_view key,
                    const std::array<std::string_view, N>& table, std::size_t index) {
  if (index < N) quelk::usage::put_text(p, key, table[index]);
}

// Every value other than Accepted and NotAsked is sent as "declined".
std::string_view answer_text(SharingAnswerSent a) {
  switch (a) {
    case SharingAnswerSent::Accepted: return "accepted";
    case SharingAnswerSent::NotAsked: return "not_asked";
    default: return "declined";
  }
}

std::string_view trigger_text(bool by_hotkey) { return by_hotkey ? "shortcut" : "button"; }

// Milliseconds of a duration, sub-millisecond parts dropped; a negative duration counts as zero.
std::uint64_t whole_millis(std::chrono::nanoseconds d) {
  // Checking the count before the unsigned cast keeps a negative duration from becoming a huge
  // number; for example, 2,999,999 ns gives 2.
  return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count()) / 1000000u;
}

// A value's position in each table is the numeric value of the field it translates, so reordering
// or inserting entries changes what is sent for existing values.
constexpr std::array<std::string_view, 6> kSharingStatus = {"error",     "idle",      "connecting",
                                                            "authorizing", "connected", "not_loaded"};
constexpr std::array<std::string_view, 7> kAfterPlayback = {"nothing",   "quit",  "lock",     "sign_out",
                                                            "shut_down", "sleep", "hibernate"};
constexpr std::array<std::uint32_t, 7> kSpeedPercent = {25, 50, 75, 100, 200, 300, 400};
constexpr std::array<std::string_view, 3> kButtons = {"left", "right", "middle"};
constexpr std::array<std::string_view, 3> kStages = {"start", "check", "download"};
constexpr std::array<std::string_view, 19> kUpdateReasons = {
    "no_thread",        "name_lookup",        "connection",      "timeout",        "certificate_untrusted",
    "certificate_date", "certificate_name",   "certificate_other", "tls",          "http_status",
    "list_unreadable",  "mismatch",           "package",         "signature",      "publisher",
    "not_kept",         "velopack",           "stopped",         "other"};
constexpr std::array<std::string_view, 5> kRights = {"low", "medium", "high", "system", "unknown"};
// This is the index of "http_status" in kUpdateReasons. Only that reason also sends the status
// code.
constexpr std::uint16_t kHttpStatusReason = 9;

void put_error(quelk::usage::Properties& p, const quelk::usage::AppError& e) {
  using namespace quelk::usage;
  put_text(p, "kind", sent_text(e.kind));
  if (e.os_code) put_u32(p, "os_code", *e.os_code);
  // A mode that is neither Clicking nor Playback sends no "mode" property.
  if (e.mode == ErrorMode::Clicking) put_text(p, "mode", "clicking");
  if (e.mode == ErrorMode::Playback) put_text(p, "mode", "playback");
  put_from_table(p, "stage", kStages, static_cast<std::size_t>(e.stage));
  // The same reason number is read two ways. For sharing failures it is a peer fault, and for
  // every other kind it is an index into kUpdateReasons.
  if (e.kind == AppErrorKind::SharingFailed) {
    // The fault's number is Bandwidth Sharing's own; one it does not know is left out.
    if (e.fault <= static_cast<std::uint8_t>(PeerFault::Withdrawal))
      put_text(p, "reason", snake_name(static_cast<PeerFault>(e.fault)));
  } else {
    put_from_table(p, "reason", kUpdateReasons, e.reason);
    if (e.reason == kHttpStatusReason) put_u32(p, "http_status", e.http_status);
  }
  if (e.taskbar == TaskbarState::Found) put_text(p, "taskbar", "found");
  if (e.taskbar == TaskbarState::Missing) put_text(p, "taskbar", "missing");
  put_from_table(p, "rights", kRights, e.rights);
}

}  // namespace

// Builder holds a reference to built.properties, so the visit fills the returned properties in
// place while it yields the name.
BuiltEvent build_usage_event(const UsageEvent& event, std::string_view distinct_id) {
  using namespace quelk::usage;
  struct Builder {
    Properties& p;

    const char* operator()(const AppFirstOpen&) { return "app_first_open"; }
    const char* operator()(const AppUninstalled&) { return "app_uninstalled"; }
    const char* operator()(const AppLaunched& e) {
      put_bool(p, "after_update", e.after_update);
      put_text(p, "bandwidth_sharing", answer_text(e.bandwidth_sharing));
      return "app_launched";
    }
    const char* operator()(const AppRunning& e) {
      put_text(p, "bandwidth_sharing", answer_text(e.bandwidth_sharing));
      put_from_table(p, "sharing_status", kSharingStatus, e.sharing_status);
      return "app_running";
    }
    const char* operator()(const ClickRunStarted& e) {
      put_text(p, "mode", "clicking");
      put_text(p, "trigger", trigger_text(e.trigger == Trigger::Hotkey));
      // Each part is widened to 64 bits before it is multiplied. For example, 1 h 2 min 3 s 4 ms
      // gives 3,600,000 + 120,000 + 3,000 + 4 = 3,723,004.
      const std::uint64_t interval = std::uint64_t{e.hours} * 3600000u + std::uint64_t{e.minutes} * 60000u +
                                     std::uint64_t{e.seconds} * 1000u + e.millis;
      put_u64(p, "interval_ms", interval);
      put_bool(p, "random_timing", e.vary);
      put_from_table(p, "mouse_button", kButtons, static_cast<std::size_t>(e.button));
      put_text(p, "click_type", e.double_click ? "double" : "single");
      put_text(p, "location", e.use_spot ? "fixed" : "cursor");
      put_repeat(p, e.counted, e.count);
      // Clicking and playback starts share this event name and are told apart by "mode".
      return "quelk_started";
    }
    const char* operator()(const PlaybackStarted& e) {
      put_text(p, "mode", "playback");
      put_text(p, "trigger", trigger_text(e.by_hotkey));
      const auto speed = static_cast<std::size_t>(e.speed);
      // The speed enum indexes kSpeedPercent, so index 3 sends 100. A value past the table sends
      // no speed.
      if (speed < kSpeedPercent.size()) put_u32(p, "speed", kSpeedPercent[speed]);
      put_repeat(p, e.counted, e.count);
      put_bool(p, "gap", e.gap_on);
      put_u32(p, "steps", e.steps);
      put_u32(p, "clicks", e.presses);
      put_u64(p, "recording_ms", whole_millis(e.length));
      put_from_table(p, "after_playback", kAfterPlayback, static_cast<std::size_t>(e.on_finish));
      return "quelk_started";
    }
    const char* operator()(const QuelkStopped& e) {
      const bool playback = e.mode == RunMode::Playback;
      put_text(p, "mode", playback ? "playback" : "clicking");
      // The stop reason is sent as given, with no table behind it.
      put_text(p, "reason", e.reason);
      if (e.elapsed) put_u64(p, "duration_ms", whole_millis(*e.elapsed));
      // The same count is named "passes" for playback and "clicks" for clicking, and it is left
      // out when absent.
      if (e.count) put_u32(p, playback ? "passes" : "clicks", *e.count);
      return "quelk_stopped";
    }
    const char* operator()(const AppErrorEvent& e) {
      put_error(p, e.error);
      return "app_error";
    }
  };

  BuiltEvent built;
  built.distinct_id = std::string(distinct_id);
  // std::visit calls whichever operator matches the variant's current alternative, and its
  // returned name becomes the event.
  built.event = std::visit(Builder{built.properties}, event);
  return built;
}

}  // namespace pelorin
