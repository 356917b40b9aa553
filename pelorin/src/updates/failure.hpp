#pragma once
// The updater's failures and how the thread "updates" reports them: one failure record with a reason
// code, the comparison of states, and the reporter that posts a state only when it changed and turns
// a failure into one log line and a state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/https.hpp"
#include "quelk_core/version.hpp"
#include "services/updates.hpp"

namespace pelorin {

// The reason codes, also the `reason` of the usage event "update_failed".
enum class UpdateReason : std::uint16_t {
  NoThread = 0,
  NameLookup = 1,
  Connection = 2,
  Timeout = 3,
  CertificateUntrusted = 4,
  CertificateDate = 5,
  CertificateName = 6,
  CertificateOther = 7,
  Tls = 8,
  HttpStatus = 9,
  ListUnreadable = 10,
  Mismatch = 11,
  Package = 12,
  Signature = 13,
  Publisher = 14,
  NotKept = 15,
  Velopack = 16,
  Stopped = 17,
  Other = 18,
};
static_assert(static_cast<std::uint16_t>(UpdateReason::Stopped) == kUpdateReasonStopped);

// "no_thread", "name_lookup", ... ("other" for a code outside the table).
std::string_view update_reason_name(std::uint16_t code) noexcept;

struct UpdateFailure {
  std::string text;
  std::optional<std::uint32_t> os_code;  // the Windows error code
  std::uint16_t reason = static_cast<std::uint16_t>(UpdateReason::Other);
  std::uint16_t http_status = 0;  // with HttpStatus only

  // A text and a reason; no Windows code, status 0.
  static UpdateFailure make(std::string text, UpdateReason reason);
  // A transfer failure keeps its text, code, reason and status.
  static UpdateFailure from_transfer(net::TransferFailure failure);
  // The app is quitting: reason Stopped, whichever step it ended.
  static UpdateFailure quitting();
  UpdateReason why() const noexcept { return static_cast<UpdateReason>(reason); }
};

// Equal for reporting: same tag and, for Downloading and Ready, same version; for Failed, same reason,
// same Windows code (both absent or both equal) and, with reason http_status, the same status.
bool same_update_state(const UpdateState& a, const UpdateState& b) noexcept;

UpdateState state_of(UpdateState::Tag tag, quelk::Version version = {});
UpdateState failed_state(const UpdateFailure& failure);

// The thread's reporting: posts a state only when it differs from the last one posted, and turns a
// failure into one log line and a state (Ready with the held version while a package is held).
class UpdateReporter {
 public:
  using Poster = std::function<void(const UpdateState&)>;
  using LogSink = std::function<void(std::string_view)>;
  UpdateReporter(Poster poster, LogSink log) : poster_(std::move(poster)), log_(std::move(log)) {}

  void post(const UpdateState& state);
  void fail(std::string_view context, const UpdateFailure& failure);
  void log(std::string_view line) const {
    if (log_) log_(line);
  }

  // The version of a package that the installer framework keeps for the next start.
  bool held = false;
  quelk::Version held_version;

 private:
  Poster poster_;
  LogSink log_;
  std::optional<UpdateState> last_;
};

}  // namespace pelorin
