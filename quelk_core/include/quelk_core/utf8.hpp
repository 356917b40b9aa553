#pragma once
// UTF-8 text built from code points.

#include <cstdint>
#include <string>
#include <string_view>

namespace quelk {

// Appends the UTF-8 form of a code point (the caller has refused surrogates and values past U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

// UTF-8 of UTF-16 text (a Windows path or variable); an unpaired surrogate becomes U+FFFD. Never throws
// on what the text holds.
std::string utf8_of_utf16(std::u16string_view units);

}  // namespace quelk
