/*
 * Builds the property objects sent with usage events and removes the user's profile path from
 * them. The put_ helpers set one key each, overwriting any earlier value, and put_repeat writes a
 * repeat mode with a count when there is one. scrub_profile_path and scrub_profile_text lower the
 * profile once and pass it to scrub_lowered, which scrub_value applies through nested arrays and
 * objects.
 */
#include "quelk_core/usage/properties.hpp"

#include <utility>

namespace quelk::usage {

namespace {

void put(Properties& props, std::string_view key, nlohmann::json value) {
  props[std::string(key)] = std::move(value);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

std::string scrub_lowered(std::string_view text, const std::string& lowered_profile) {
  const std::string lowered = ascii_lower(text);
  std::size_t at = lowered.find(lowered_profile);
  if (at == std::string::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(text.substr(from, at - from));
    out.append("%USERPROFILE%");
    from = at + lowered_profile.size();
    at = lowered.find(lowered_profile, from);
  }
  out.append(text.substr(from));
  return out;
}

void scrub_value(nlohmann::json& value, const std::string& lowered_profile) {
  if (value.is_string()) {
    value = scrub_lowered(value.get_ref<const std::string&>(), lowered_profile);
  } else if (value.is_array()) {
    for (auto& item : value) scrub_value(item, lowered_profile);
  } else if (value.is_object()) {
    nlohmann::json rebuilt = nlohmann::json::object();
    for (auto& [key, member] : value.items()) {
      scrub_value(member, lowered_profile);
      // Keys are scrubbed too; two keys that scrub to the same text keep the later member.
      rebuilt[scrub_lowered(key, lowered_profile)] = std::move(member);
    }
    value = std::move(rebuilt);
  }
}

}  // namespace

void put_bool(Properties& props, std::string_view key, bool value) { put(props, key, value); }
void put_text(Properties& props, std::string_view key, std::string_view value) {
  put(props, key, std::string(value));
}
void put_u64(Properties& props, std::string_view key, std::uint64_t value) { put(props, key, value); }
void put_u32(Properties& props, std::string_view key, std::uint32_t value) { put(props, key, value); }

void put_repeat(Properties& props, bool counted, std::uint64_t count) {
  if (counted) {
    put_text(props, "repeat", "count");
    put_u64(props, "repeat_count", count);
  } else {
    put_text(props, "repeat", "until_stopped");
  }
}

void scrub_profile_path(nlohmann::json& value, std::string_view profile) {
  // An empty profile would be found at every position without moving forward, so it returns early.
  if (profile.empty()) return;
  scrub_value(value, ascii_lower(profile));
}

std::string scrub_profile_text(std::string_view text, std::string_view profile) {
  if (profile.empty()) return std::string(text);
  return scrub_lowered(text, ascii_lower(profile));
}

}  // namespace quelk::usage
