#pragma once
// UTF-16 <-> UTF-8 for the texts that cross the Win32 boundary.

#include <string>
#include <string_view>

namespace quelk::win {

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::wstring_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::wstring utf8_to_utf16(std::string_view text);

}  // namespace quelk::win
