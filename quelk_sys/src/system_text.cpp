#include "quelk_sys/system_text.hpp"

#include <string>
#include <utility>

namespace quelk {

namespace {

// The wording that differs between the system the texts were written for and any other.
struct SystemWords {
  std::string_view actor;       // the subject of "... refused the request"
  std::string_view code_label;  // what precedes an error code in parentheses
};

#ifdef _WIN32
constexpr SystemWords kWords{"Windows", "Windows error code"};
#else
constexpr SystemWords kWords{"the system", "system error code"};
#endif

}  // namespace

std::string_view system_name() noexcept { return kWords.actor; }

std::string error_code_ending(std::uint32_t code) {
  std::string out = " (";
  out += kWords.code_label;
  out += ' ';
  out += std::to_string(code);
  out += ')';
  return out;
}

std::string error_code_or_none_ending(std::uint32_t code) {
  if (code != 0) return error_code_ending(code);
  std::string out = " (";
  out += kWords.actor;
  out += " gave no error code)";
  return out;
}

std::string with_system_name(std::string_view text) {
  // Longest first, so that "Windows error code" keeps its own wording.
  const std::pair<std::string_view, std::string_view> replacements[] = {
      {"Windows error code", kWords.code_label},
      {"Windows", kWords.actor},
  };
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    for (const auto& [from, to] : replacements) {
      if (text.substr(at, from.size()) == from) {
        out.append(to);
        at += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[at++]);
  }
  return out;
}

}  // namespace quelk
