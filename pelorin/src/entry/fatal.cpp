/*
 * Renders a fatal error as text: the context, then each cause under "Caused by:".
 */
#include "entry/fatal.hpp"

#include <cstdio>

namespace pelorin {

std::string FatalError::text() const {
  std::string out = context;
  if (causes.empty()) return out;
  out += "\n\nCaused by:";
  for (std::size_t i = 0; i < causes.size(); ++i) {
    out += "\n";
    if (causes.size() == 1) {
      out += "    " + causes[i];
    } else {
      char number[32];
      // Index 3 becomes "    3: "; the modulo keeps any index within the five columns.
      std::snprintf(number, sizeof number, "%5zu: ", i % 100000);
      out += number + causes[i];
    }
  }
  return out;
}

}  // namespace pelorin
