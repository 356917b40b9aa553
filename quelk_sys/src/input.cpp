#include "quelk_sys/input.hpp"

#include "quelk_sys/system_text.hpp"

namespace quelk {

// Words an input failure for the log, naming the system and adding its error code or noting none.
std::string InputError::text() const {
  if (reason == Reason::NoScreen) return "the virtual screen has no size";
  std::string out(system_name());
  out += " refused the input";
  out += error_code_or_none_ending(code);
  return out;
}

}  // namespace quelk
