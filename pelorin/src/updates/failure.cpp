/*
 * Names reason codes, builds failure records from a text or a transfer failure, turns failures
 * into update states and compares states for reporting. UpdateReporter keeps the last state it
 * posted and drops any repeat that same_update_state judges equal, so a failure that recurs
 * unchanged logs a line each time but posts nothing new.
 */
#include "updates/failure.hpp"

#include <array>

namespace pelorin {

std::string_view update_reason_name(std::uint16_t code) noexcept {
  static constexpr std::array<std::string_view, 19> kNames = {
      "no_thread", "name_lookup",   "connection", "timeout",   "certificate_untrusted",
      "certificate_date", "certificate_name", "certificate_other", "tls", "http_status",
      "list_unreadable", "mismatch", "package", "signature", "publisher",
      "not_kept", "velopack", "stopped", "other"};
  // A code past the table, such as 19, gets "other", the same name as code 18.
  return code < kNames.size() ? kNames[code] : "other";
}

UpdateFailure UpdateFailure::make(std::string text, UpdateReason reason) {
  UpdateFailure f;
  f.text = std::move(text);
  f.reason = static_cast<std::uint16_t>(reason);
  return f;
}

UpdateFailure UpdateFailure::quitting() { return make("the app is quitting", UpdateReason::Stopped); }

UpdateFailure UpdateFailure::from_transfer(net::TransferFailure failure) {
  UpdateFailure f;
  f.text = std::move(failure.text);
  f.os_code = failure.os_code;
  f.reason = static_cast<std::uint16_t>(failure.reason);
  // The status is kept only with reason HttpStatus; any other reason stores 0.
  f.http_status = failure.reason == net::TransferReason::HttpStatus ? failure.status : 0;
  return f;
}

bool same_update_state(const UpdateState& a, const UpdateState& b) noexcept {
  using Tag = UpdateState::Tag;
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case Tag::Downloading:
    case Tag::Ready: return a.version == b.version;
    case Tag::Failed:
      if (a.reason != b.reason) return false;
      if (a.reason == static_cast<std::uint16_t>(UpdateReason::HttpStatus) && a.http_status != b.http_status)
        return false;
      // Windows codes are compared only when both states have one; both absent counts as equal.
      return a.has_os_code == b.has_os_code && (!a.has_os_code || a.os_code == b.os_code);
    default: return true;
  }
}

UpdateState state_of(UpdateState::Tag tag, quelk::Version version) {
  UpdateState s;
  s.tag = tag;
  // Only Downloading and Ready carry a version; other tags keep the default, which the comparison
  // ignores.
  if (tag == UpdateState::Tag::Downloading || tag == UpdateState::Tag::Ready) s.version = version;
  return s;
}

UpdateState failed_state(const UpdateFailure& failure) {
  UpdateState s;
  s.tag = UpdateState::Tag::Failed;
  s.has_os_code = failure.os_code.has_value();
  s.os_code = failure.os_code.value_or(0);
  s.reason = failure.reason;
  s.http_status = failure.http_status;
  return s;
}

void UpdateReporter::post(const UpdateState& state) {
  // The first state always passes, since nothing is recorded yet; last_ is updated even without a
  // poster.
  if (last_ && same_update_state(*last_, state)) return;
  last_ = state;
  if (poster_) poster_(state);
}

void UpdateReporter::fail(std::string_view context, const UpdateFailure& failure) {
  std::string line = "update: " + std::string(context) + ": " + failure.text;
  // Line breaks in the failure text become spaces, keeping the log entry on one line.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  log(line);
  // While a package is held, a failure shows as Ready with that version rather than Failed.
  post(held ? state_of(UpdateState::Tag::Ready, held_version) : failed_state(failure));
}

}  // namespace pelorin
