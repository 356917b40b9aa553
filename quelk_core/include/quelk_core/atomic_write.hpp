#pragma once
// Stored files are never rewritten in place: a file is written whole under a temporary name, forced
// to the disk and moved over the old one, so a reader finds the old file or the new one, never a part.
// A file the program cannot read is not overwritten either: it is moved aside under the extension
// "unreadable.json" and the program goes on with defaults.
//
// Also here: the writer of the pretty JSON files (two blanks per level) and a member lookup that
// treats a key named twice as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_core/json.hpp"
#include "quelk_core/result.hpp"

namespace quelk {

// A failure of the file system, as the system reported it.
struct FileError {
  std::int64_t code = 0;  // the system's error code (errno, or the Windows error code); 0 when none
  std::string message;    // the system's description of it

  // The message, then " (os error N)" when the system gave a code.
  std::string text() const;

  // The file, or a folder of its path, does not exist.
  bool not_found() const noexcept;
};

// Reads a whole file. Nothing limits its size.
Result<std::string, FileError> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to `target` through the temporary file target + ".tmp" (settings.json is written
// through settings.json.tmp). Two writes of one target must not overlap. Outside Windows the file is
// readable and writable by its user alone (0600).
Status<FileError> write_atomically(const std::filesystem::path& target, std::string_view bytes);

// The work of write_atomically with a temporary path of the caller's choice: creates the target's
// folders, removes what stands at the temporary path (a file left by an interrupted write, a link:
// never written through) and creates it anew, writes and flushes it, then renames it over the target
// and flushes that rename to the disk. What cannot be removed from the temporary path (a folder) is
// an error that touches nothing; on a failure of the write, flush or rename the temporary file is
// deleted; in each case the target is left unchanged. A folder that cannot be flushed after the
// rename does not fail the write.
Status<FileError> write_through_temp(const std::filesystem::path& target, const std::filesystem::path& temp,
                                     std::string_view bytes);

// A path as UTF-8 text, for log lines and messages.
std::string path_text(const std::filesystem::path& path);

// The name a file is set aside under: its extension (the text after the last dot of the file name,
// a leading dot not counting) replaced by "unreadable.json"; a name without one gets ".unreadable.json".
std::filesystem::path set_aside_path(const std::filesystem::path& path);

// Moves an unreadable file to set_aside_path(path), replacing an earlier set-aside file, and gives the
// new path. On failure the file stays where it was.
Result<std::filesystem::path, FileError> set_aside(const std::filesystem::path& path);

// Writes the pretty JSON form of the stored files into memory. Each member stands on a line of its own,
// indented by two blanks per level; an object or array closes on a line of its own at its key's
// indentation. Writing cannot fail, except that a text which is not valid UTF-8 is written as an
// empty string and marks the writer as failed (see error()).
class PrettyWriter {
 public:
  // Opens the outer object (or an object in an array).
  void begin_object();
  // Closes the innermost object: a line break and its indentation before the brace when it has a member.
  void end_object();

  // One member: a line break when it is the object's first member, else a comma and a line break; the
  // indentation; the key as a JSON string; ": "; the value.
  void write_u32_field(std::string_view key, std::uint32_t value);
  void write_i32_field(std::string_view key, std::int32_t value);
  void write_bool_field(std::string_view key, bool value);
  void write_text_field(std::string_view key, std::string_view value);
  void write_null_field(std::string_view key);
  // A member whose value is an object or an array: its members or elements follow, then end_object()
  // or end_array().
  void begin_object_field(std::string_view key);
  void begin_array_field(std::string_view key);
  void end_array();
  // One element of the innermost array, on a line of its own.
  void write_i32_item(std::int32_t value);

  // Why the text is incomplete (a text that is not valid UTF-8); nothing when all went well.
  const std::optional<std::string>& error() const noexcept { return error_; }
  const std::string& text() const& noexcept { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void open(char brace);
  void close(char brace);
  void next_line();
  void write_key(std::string_view key);
  void write_quoted(std::string_view text);

  std::string out_;
  std::vector<bool> has_member_;  // one entry per open object or array
  std::optional<std::string> error_;
};

// The value of the one member named `key` (compared byte for byte); nothing when no member or more
// than one member has that key.
const json::Value* unique_entry(const std::vector<json::Member>& members, std::string_view key) noexcept;

}  // namespace quelk
