/*
 * Writes each message to standard error as one line and flushes it at once.
 */
#include "quelk_core/log.hpp"

#include <cstdio>
#include <string>

namespace quelk {

void log_line(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quelk
