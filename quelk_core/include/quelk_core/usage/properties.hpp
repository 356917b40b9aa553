#pragma once
// The property map of a usage event, and the scrub that keeps the user's profile folder out of every
// text sent to the analytics service.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quelk::usage {

// Keys stay in ascending byte order (nlohmann's object is an ordered map); putting a key that is
// present replaces its value.
using Properties = nlohmann::json;

void put_bool(Properties& props, std::string_view key, bool value);
void put_text(Properties& props, std::string_view key, std::string_view value);
void put_u64(Properties& props, std::string_view key, std::uint64_t value);
void put_u32(Properties& props, std::string_view key, std::uint32_t value);

// "repeat": "count" with "repeat_count", or "repeat": "until_stopped" alone.
void put_repeat(Properties& props, bool counted, std::uint64_t count);

// Replaces every occurrence of the profile folder (letters A to Z compared without case, every other
// character exactly) by "%USERPROFILE%" in every string and object key of the value. An empty profile
// text changes nothing.
void scrub_profile_path(nlohmann::json& value, std::string_view profile);

// The same for one text; gives the text unchanged when the folder does not occur in it.
std::string scrub_profile_text(std::string_view text, std::string_view profile);

}  // namespace quelk::usage
