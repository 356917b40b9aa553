/*
 * Saves and reads the user's bandwidth-sharing answer and a download identifier in a small JSON
 * file of version 1. Reading goes through the project's json parser and keeps defaults for
 * anything missing or malformed. Writing converts an earlier version-1 file to nlohmann::json,
 * keeps its other members and sets version and bandwidth_sharing. save_sharing_answer writes
 * atomically and deletes the file when that fails, reporting in AnswerNotSaved whether the delete
 * worked.
 */
#include "quelk_core/usage/sharing_answer.hpp"

#include <system_error>

#include "quelk_core/json.hpp"

namespace quelk::usage {

namespace {

// The JSON object of a text that holds one (only blanks before it), or nothing.
std::optional<json::Value> object_of(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // The first non-blank character must open an object; the whole text, blanks included, is then
  // parsed.
  if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

bool is_one(const json::Value* value) {
  return value && value->kind == json::Kind::Unsigned && value->uint == 1;
}

nlohmann::json to_nlohmann(const json::Value& value) {
  switch (value.kind) {
    case json::Kind::Null:
      return nullptr;
    case json::Kind::Bool:
      return value.boolean;
    case json::Kind::Unsigned:
      return value.uint;
    case json::Kind::Negative:
      return value.sint;
    case json::Kind::Float:
      return value.real;
    case json::Kind::String:
      return value.text;
    case json::Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : value.items) out.push_back(to_nlohmann(item));
      return out;
    }
    case json::Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      // A key named twice keeps its last value.
      for (const auto& [key, member] : value.members) out[key] = to_nlohmann(member);
      return out;
    }
  }
  return nullptr;
}

bool is_download_id(std::string_view text) {
  if (text.size() != 10) return false;
  for (char c : text) {
    // Exactly ten characters from a–z and 2–7, the lower-case base32 alphabet.
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  }
  return true;
}

}  // namespace

std::string_view stored_text(SharingAnswer answer) noexcept {
  return answer == SharingAnswer::Accepted ? "accepted" : "declined";
}

std::string AnswerNotSaved::text() const {
  std::string out = "the answer of bandwidth sharing could not be written, ";
  // removed is also true when there was no file to delete, since remove then reports no error.
  out += removed ? "and no file holds an earlier one" : "and the file could not be deleted either";
  out += ": ";
  out += error.text();
  return out;
}

std::string sharing_answer_text(std::optional<std::string_view> old_text, SharingAnswer answer) {
  nlohmann::json object = nlohmann::json::object();
  if (old_text) {
    if (auto old = object_of(*old_text)) {
      auto kept = to_nlohmann(*old);
      // Only the members of a file of this format are kept; any other file starts over.
      const auto version = kept.find("version");
      if (version != kept.end() && version->is_number_unsigned() && version->get<std::uint64_t>() == 1)
        object = std::move(kept);
    }
  }
  // Set after the old members are copied, so these two always take their new values.
  object["version"] = 1;
  object["bandwidth_sharing"] = std::string(stored_text(answer));
  return object.dump(2) + "\n";
}

Status<AnswerNotSaved> save_sharing_answer(const std::filesystem::path& path, SharingAnswer answer) {
  auto old = read_whole_file(path);
  const std::string text =
      sharing_answer_text(old ? std::optional<std::string_view>(*old) : std::nullopt, answer);
  auto written = write_atomically(path, text);
  if (written) return Unit{};

  std::error_code ec;
  // A failed write removes the file so an earlier answer is not read back as the current one.
  std::filesystem::remove(path, ec);
  return err(AnswerNotSaved{!ec, std::move(written).error()});
}

SetupAnswer read_setup_answer_text(std::string_view text) {
  SetupAnswer answer;
  const auto object = object_of(text);
  if (!object) return answer;
  // A missing version or one other than 1 leaves the default answer.
  if (!is_one(unique_entry(object->members, "version"))) return answer;

  if (const auto* sharing = unique_entry(object->members, "bandwidth_sharing"); sharing && sharing->is_string()) {
    if (sharing->text == "accepted") answer.sharing = SharingState::Accepted;
    // Any other string leaves sharing at its default.
    if (sharing->text == "declined") answer.sharing = SharingState::Declined;
  }
  if (const auto* id = unique_entry(object->members, "download_id"); id && id->is_string() && is_download_id(id->text))
    answer.download_id = id->text;
  return answer;
}

SetupAnswer read_setup_answer_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  // A missing or unreadable file reads as the default answer.
  if (!text) return SetupAnswer{};
  return read_setup_answer_text(*text);
}

}  // namespace quelk::usage
