/*
 * Keeps the program's autostart desktop entry in autostart/<kAppId>.desktop under the
 * configuration folder. A file is parsed into lines that keep their original text, so set_key
 * rewrites only the lines of the keys it sets, and comments, other groups and unknown keys go back
 * unchanged through join and write_atomically. exec_value and command_of_exec turn a command into
 * an Exec value and back. read derives the switch from the Hidden and GNOME enabled keys, and
 * remove deletes the file, switch and command together.
 */
#include "quelk_x11/x11_startup_entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "quelk_core/atomic_write.hpp"

namespace quelk::x11 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kExec = "Exec";
constexpr std::string_view kHidden = "Hidden";
constexpr std::string_view kGnomeEnabled = "X-GNOME-Autostart-enabled";

// The characters that must be backslash-escaped inside a double-quoted Exec argument.
bool reserved_in_quotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // extra is the number of continuation bytes the lead byte announces; 9 marks a byte that
    // cannot start a sequence.
    std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // For extra 0 the test never fails; otherwise the last continuation byte must be inside s:
    // with size 3, a three-byte lead at index 1 needs index 3 and fails.
    if (extra == 9 || i + extra >= s.size() + (extra == 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

struct Line {
  std::string text;
  std::optional<std::string> key;  // a key of the [Desktop Entry] group
  std::string value;
};

std::vector<Line> parse(std::string_view content) {
  std::vector<Line> lines;
  bool in_group = false;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    // A last line without a newline still becomes a line, and a final newline adds no empty line,
    // because the loop stops when pos reaches the end.
    Line line{std::string(content.substr(pos, end - pos)), std::nullopt, {}};
    pos = end + 1;
    const std::string& t = line.text;
    // Any line starting with '[' changes group, and only the exact header enables keys; comments,
    // blank lines and lines without '=' keep no key.
    if (!t.empty() && t.front() == '[') {
      in_group = t == kGroup;
    } else if (in_group && !t.empty() && t.front() != '#') {
      std::size_t eq = t.find('=');
      if (eq != std::string::npos) {
        std::string key = t.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::size_t v = eq + 1;
        while (v < t.size() && t[v] == ' ') ++v;
        // Spaces around '=' are trimmed; a localized key such as Name[xx] stays a key of its own.
        line.key = key;
        line.value = t.substr(v);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.text + "\n";
  return out;
}

// Sets a key of the [Desktop Entry] group, adding the group when the file has none.
void set_key(std::vector<Line>& lines, std::string_view key, const std::string& value) {
  std::string text = std::string(key) + "=" + value;
  // The first line with the key is replaced whole, so its original spacing around '=' is lost.
  for (Line& l : lines) {
    if (l.key && *l.key == key) {
      l.text = text;
      l.value = value;
      return;
    }
  }
  // A new key goes after the run of key lines right below the header, stopping at the first blank,
  // comment or other line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == kGroup) {
      std::size_t at = i + 1;
      while (at < lines.size() && lines[at].key) ++at;
      lines.insert(lines.begin() + static_cast<long>(at), Line{text, std::string(key), value});
      return;
    }
  }
  // With no header at all, the group and the key are appended at the end of the file.
  lines.push_back(Line{std::string(kGroup), std::nullopt, {}});
  lines.push_back(Line{text, std::string(key), value});
}

// Only the first occurrence of a key counts.
std::optional<std::string> value_of(const std::vector<Line>& lines, std::string_view key) {
  for (const Line& l : lines) {
    if (l.key && *l.key == key) return l.value;
  }
  return std::nullopt;
}

std::uint32_t code_of(const FileError& e) { return static_cast<std::uint32_t>(e.code); }

}  // namespace

fs::path default_config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require; without HOME
  // the fallback is /.config.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config";
}

// Two passes: the first applies the Exec quoting rules, the second the string escapes of a desktop
// entry value. A quote opens only at the first character or closes an open one; elsewhere it is
// copied plainly. "a\b" becomes "a\\b" in the first pass and "a\\\\b" in the second, and a plain
// %u becomes %%u.
std::string exec_value(std::string_view command) {
  std::string quoted;
  bool inside = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '"' && (inside || i == 0)) {
      inside = !inside;
      quoted += c;
    } else if (inside && reserved_in_quotes(c)) {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes exec_value in reverse order: "a\\\\b" loses one level of escapes to "a\\b", then the
// quoted backslash goes to give "a\b"; \s also reads as a space and %% as %.
std::string command_of_exec(std::string_view exec) {
  std::string unescaped;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      char n = exec[++i];
      unescaped += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 's' ? ' ' : n;
    } else {
      unescaped += exec[i];
    }
  }
  std::string out;
  bool inside = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '"') {
      inside = !inside;
      out += c;
    } else if (inside && c == '\\' && i + 1 < unescaped.size() && reserved_in_quotes(unescaped[i + 1])) {
      out += unescaped[++i];
    } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

AutostartEntry::AutostartEntry(fs::path config_folder)
    : file_(std::move(config_folder) / "autostart" / (std::string(kAppId) + ".desktop")) {}

Result<StartupState, StartupError> AutostartEntry::read() {
  auto content = read_whole_file(file_);
  if (!content) {
    // A missing file means no entry, reported as the default state rather than an error.
    if (content.error().not_found()) return StartupState{};
    return err(StartupError{StartupError::Operation::ReadCommand, code_of(content.error())});
  }
  auto lines = parse(*content);
  StartupState state;
  if (auto exec = value_of(lines, kExec)) {
    std::string command = command_of_exec(*exec);
    // A command that is not valid UTF-8 is read as empty.
    state.command = valid_utf8(command) ? command : std::string();
  }
  auto hidden = value_of(lines, kHidden);
  auto enabled = value_of(lines, kGnomeEnabled);
  // Either key saying off wins; either key present without saying off means On, and neither key
  // leaves the default switch.
  if ((hidden && *hidden == "true") || (enabled && *enabled == "false")) {
    state.startup_switch = StartupSwitch::Off;
  } else if (hidden || enabled) {
    state.startup_switch = StartupSwitch::On;
  }
  return state;
}

Status<StartupError> AutostartEntry::write_command(std::string_view command) {
  auto content = read_whole_file(file_);
  if (!content && !content.error().not_found()) {
    return err(StartupError{StartupError::Operation::WriteCommand, code_of(content.error())});
  }
  // A missing file starts from no lines, so set_key appends the group header.
  auto lines = parse(content ? *content : std::string());
  set_key(lines, "Type", "Application");
  // Name is only added when the file has none, so a user's own name is kept.
  if (!value_of(lines, "Name")) set_key(lines, "Name", "Pelorin");
  set_key(lines, kExec, exec_value(command));
  auto written = write_atomically(file_, join(lines));
  if (!written) return err(StartupError{StartupError::Operation::WriteCommand, code_of(written.error())});
  return ok_unit();
}

Status<StartupError> AutostartEntry::write_switch_on() {
  auto content = read_whole_file(file_);
  if (!content && !content.error().not_found()) {
    return err(StartupError{StartupError::Operation::WriteSwitch, code_of(content.error())});
  }
  auto lines = parse(content ? *content : std::string());
  // Both keys are written, so read reports On whichever of them a desktop honours.
  set_key(lines, kHidden, "false");
  set_key(lines, kGnomeEnabled, "true");
  auto written = write_atomically(file_, join(lines));
  if (!written) return err(StartupError{StartupError::Operation::WriteSwitch, code_of(written.error())});
  return ok_unit();
}

Status<StartupError> AutostartEntry::remove() {
  // One file holds the command and the switch: deleting it deletes both.
  if (unlink(file_.c_str()) != 0 && errno != ENOENT) {
    return err(StartupError{StartupError::Operation::DeleteCommand, static_cast<std::uint32_t>(errno)});
  }
  return ok_unit();
}

}  // namespace quelk::x11
