#pragma once
// UTF-8 text built from code points.

#include <cstdint>
#include <string>

namespace quelk {

// Appends the UTF-8 form of a code point (the caller has refused surrogates and values past U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace quelk
