#pragma once
// The user's answer to Bandwidth Sharing, kept in setup-settings.json: the file the setup program
// writes first (with the download identifier), that the program reads at every start and rewrites when
// the user changes the answer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/result.hpp"

namespace quelk::usage {

enum class SharingAnswer : std::uint8_t { Accepted = 0, Declined = 1 };

// "accepted" or "declined", as stored.
std::string_view stored_text(SharingAnswer answer) noexcept;

// The answer as the program shares it at run time: one byte, with "not asked" when the setup file
// holds no usable answer.
enum class SharingState : std::uint8_t { Accepted = 0, Declined = 1, NotAsked = 2 };

// The failure of save_sharing_answer.
struct AnswerNotSaved {
  bool removed = false;  // the old setup-settings.json is gone: deleted, or there was none
  FileError error;       // why the new text could not be written
  // "the answer of bandwidth sharing could not be written, and no file holds an earlier one: ..." or
  // "..., and the file could not be deleted either: ...".
  std::string text() const;
};

// Sets "bandwidth_sharing" in setup-settings.json, keeping the other members of a sound file
// (version 1); a missing, unreadable or malformed file starts fresh as {"version": 1}. Written as
// pretty JSON with its keys in ascending order and a line break at the end. When the write fails the
// old file is deleted, so no stale answer outlives the user's change.
Status<AnswerNotSaved> save_sharing_answer(const std::filesystem::path& path, SharingAnswer answer);

// The text save_sharing_answer writes over the given old text (nothing when there was no file).
std::string sharing_answer_text(std::optional<std::string_view> old_text, SharingAnswer answer);

// What the start reads from setup-settings.json.
struct SetupAnswer {
  SharingState sharing = SharingState::NotAsked;
  std::optional<std::string> download_id;  // exactly 10 characters from a-z and 2-7
  friend bool operator==(const SetupAnswer&, const SetupAnswer&) = default;
};

// Reads the answer from the file's text: only a version of exactly the whole number 1 lets the other
// keys count; a key named twice counts as absent; anything unreadable means not asked and no download
// identifier. Never fails.
SetupAnswer read_setup_answer_text(std::string_view text);

// The same from the file; a missing or unreadable file gives not asked.
SetupAnswer read_setup_answer_file(const std::filesystem::path& path);

}  // namespace quelk::usage
