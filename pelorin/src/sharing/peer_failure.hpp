#pragma once
// The failure record of Bandwidth Sharing: what failed (a fixed fault), the system's error code when it
// gave one, and the words that say what went wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_core/usage/app_error.hpp"

namespace pelorin {

// The numbers are what usage analytics receives as the sharing failure (AppError::fault).
enum class PeerFault : std::uint8_t {
  Missing = 0,
  Refused = 1,
  Load = 2,
  NoHandle = 3,
  Init = 4,
  Status = 5,
  AnswerNotSaved = 6,
  Withdrawal = 7,
};

// "Missing", "NoHandle", ...
std::string_view fault_name(PeerFault fault) noexcept;
// "missing", "no_handle", ...: the log's and usage analytics' name of the fault.
std::string_view snake_name(PeerFault fault) noexcept;

class PeerFailure {
 public:
  // Without a system error code.
  static PeerFailure make(PeerFault fault, std::string text);
  // A code of 0 counts as none.
  static PeerFailure make(PeerFault fault, std::string text, std::uint32_t os_code);

  PeerFault fault() const noexcept { return fault_; }
  std::optional<std::uint32_t> os_code() const noexcept { return os_code_; }
  // The text form: the text alone.
  const std::string& text() const noexcept { return text_; }
  // The structure form: PeerFailure { fault: Init, os_code: None, text: "..." }.
  std::string debug() const;

  // The same failure with every occurrence of `secret`, found without regard to ASCII letter case,
  // replaced by `stand_in`; an empty `secret` changes nothing.
  PeerFailure with_hidden(std::string_view secret, std::string_view stand_in) const;

  // The usage error that reports it: kind SharingFailed with the fault and the code.
  quelk::usage::AppError app_error() const;

  friend bool operator==(const PeerFailure&, const PeerFailure&) = default;

 private:
  PeerFailure(PeerFault fault, std::optional<std::uint32_t> code, std::string text)
      : fault_(fault), os_code_(code), text_(std::move(text)) {}
  PeerFault fault_;
  std::optional<std::uint32_t> os_code_;
  std::string text_;
};

}  // namespace pelorin
