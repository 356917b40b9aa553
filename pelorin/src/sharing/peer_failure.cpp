/*
 * Gives each PeerFault its two printed names from one table, builds the debug form of a
 * PeerFailure with its text quoted and escaped, masks a secret inside the text without regard to
 * ASCII letter case, and turns a failure into the usage error that reports it. The table's rows
 * follow the enum's numbers, so a fault's number is its row.
 */
#include "sharing/peer_failure.hpp"

#include <array>
#include <cstdio>

namespace pelorin {

namespace {

struct FaultNames {
  std::string_view name;
  std::string_view snake;
};
// Row i names the fault whose number is i, so the rows must stay in the enum's order.
constexpr std::array<FaultNames, 8> kFaults = {{
    {"Missing", "missing"},
    {"Refused", "refused"},
    {"Load", "load"},
    {"NoHandle", "no_handle"},
    {"Init", "init"},
    {"Status", "status"},
    {"AnswerNotSaved", "answer_not_saved"},
    {"Withdrawal", "withdrawal"},
}};

// A number at or past the end of the table falls back to row 0, the names of Missing.
const FaultNames& names(PeerFault fault) noexcept {
  const auto i = static_cast<std::size_t>(fault);
  return kFaults[i < kFaults.size() ? i : 0];
}

// Only A to Z change; every other byte, including each byte of multi-byte UTF-8, passes unchanged,
// so the comparison below is exact outside ASCII letters.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A text in double quotes with the escapes of a debug form, so that a quote or a line break inside it
// cannot be taken for the end of the record.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(u));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view fault_name(PeerFault fault) noexcept { return names(fault).name; }
std::string_view snake_name(PeerFault fault) noexcept { return names(fault).snake; }

PeerFailure PeerFailure::make(PeerFault fault, std::string text) { return {fault, std::nullopt, std::move(text)}; }

PeerFailure PeerFailure::make(PeerFault fault, std::string text, std::uint32_t os_code) {
  // A code of 0 is stored as no code at all.
  return {fault, os_code == 0 ? std::nullopt : std::optional<std::uint32_t>(os_code), std::move(text)};
}

std::string PeerFailure::debug() const {
  std::string out = "PeerFailure { fault: ";
  out += fault_name(fault_);
  out += ", os_code: ";
  // A code of 5 prints as Some(5); no code prints as None.
  out += os_code_ ? "Some(" + std::to_string(*os_code_) + ")" : std::string("None");
  out += ", text: ";
  out += quote_text(text_);
  out += " }";
  return out;
}

PeerFailure PeerFailure::with_hidden(std::string_view secret, std::string_view stand_in) const {
  // A text shorter than the secret cannot hold it, so the failure comes back unchanged.
  if (secret.empty() || text_.size() < secret.size()) return *this;
  std::string out;
  out.reserve(text_.size());
  std::size_t i = 0;
  // Scans left to right and resumes after each match, so matches never overlap: hiding "aa" in
  // "aaa" with "<d>" gives "<d>a".
  while (i < text_.size()) {
    if (text_.size() - i >= secret.size() &&
        equal_ignoring_ascii_case(std::string_view(text_).substr(i, secret.size()), secret)) {
      out += stand_in;
      i += secret.size();
    } else {
      out += text_[i++];
    }
  }
  return {fault_, os_code_, std::move(out)};
}

// Only the kind, the fault's number and the code go into the usage error; the text does not.
quelk::usage::AppError PeerFailure::app_error() const {
  auto e = quelk::usage::AppError::of(quelk::usage::AppErrorKind::SharingFailed);
  e.os_code = os_code_;
  e.fault = static_cast<std::uint8_t>(fault_);
  return e;
}

}  // namespace pelorin
