#pragma once
#include <string_view>

namespace quelk {

// Writes the message and one line break to standard error, as one write so that lines of
// different threads do not interleave.
void log_line(std::string_view message);

}  // namespace quelk
