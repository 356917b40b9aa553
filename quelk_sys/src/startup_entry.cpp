/*
 * Reads the startup switch, names failed startup operations, and builds the command line that
 * starts the program at sign-in. startup_command turns the program path into UTF-8. On Windows it
 * first converts the UTF-16 path and rejects unpaired surrogates. It then checks the UTF-8 and
 * refuses quotes, so that the path can be wrapped in quotes.
 */
#include "quelk_sys/startup_entry.hpp"

#include "quelk_core/utf8.hpp"
#include "quelk_sys/system_text.hpp"

namespace quelk {

StartupSwitch startup_switch_from_bytes(std::string_view data) noexcept {
  if (data.empty()) return StartupSwitch::Off;
  const auto first = static_cast<unsigned char>(data.front());
  // Only the first byte decides the switch. A first byte of 2 or 6 is On; any other byte, or no
  // data at all, is Off.
  return first == 2 || first == 6 ? StartupSwitch::On : StartupSwitch::Off;
}

std::string operation_text(StartupError::Operation operation) {
  switch (operation) {
    case StartupError::Operation::ReadCommand: return "the command of the startup entry could not be read";
    case StartupError::Operation::ReadSwitch:
      return "Task Manager's switch of the startup entry could not be read";
    case StartupError::Operation::WriteCommand: return "the command of the startup entry could not be written";
    case StartupError::Operation::WriteSwitch:
      return "Task Manager's switch of the startup entry could not be written";
    case StartupError::Operation::DeleteCommand: return "the command of the startup entry could not be deleted";
    case StartupError::Operation::DeleteSwitch:
      return "Task Manager's switch of the startup entry could not be deleted";
  }
  return "the startup entry could not be used";
}

// The error code ending is always appended, even for a code of zero.
std::string StartupError::text() const { return operation_text(operation) + error_code_ending(code); }

namespace {

// True for well-formed UTF-8 without surrogates or overlong forms.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence needs `extra` continuation bytes after position i. For a lone "\xC3" at the
    // end, i=0 and extra=1, so 1 >= 1 rejects it.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms. For example, "\xC0\x80" decodes to 0, which is below kMin[1] =
    // 0x80. Surrogate code points and values above U+10FFFF are rejected too.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

#ifdef _WIN32
// UTF-8 of a UTF-16 path; none when it holds an unpaired surrogate.
std::optional<std::string> utf16_path_to_utf8(const std::wstring& w) {
  std::string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    // The cast to uint16_t makes the surrogate range checks work on the unit value, whatever the
    // signedness of wchar_t.
    std::uint32_t cp = static_cast<std::uint16_t>(w[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= w.size()) return std::nullopt;
      const std::uint32_t low = static_cast<std::uint16_t>(w[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Combines a surrogate pair. For 0xD83D followed by 0xDE00: 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      // A low surrogate with no high surrogate before it makes the path unconvertible.
      return std::nullopt;
    }
    append_utf8(out, cp);
  }
  return out;
}
#endif

}  // namespace

std::optional<std::string> startup_command(const std::filesystem::path& program) {
#ifdef _WIN32
  const std::optional<std::string> text = utf16_path_to_utf8(program.native());
  if (!text) return std::nullopt;
  const std::string& path = *text;
#else
  const std::string& path = program.native();
#endif
  // The path is wrapped in quotes, so a quote inside it would end the quoted part early. Such
  // paths get no command.
  if (!is_valid_utf8(path) || path.find('"') != std::string::npos) return std::nullopt;
  // For the path /a/b the result is "/a/b" --startup, with the path in quotes.
  return "\"" + path + "\" --startup";
}

}  // namespace quelk
