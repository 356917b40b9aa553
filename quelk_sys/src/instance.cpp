#include "quelk_sys/instance.hpp"

#include <cstdlib>
#include <string>

#include "quelk_core/log.hpp"

namespace quelk {

void check_app_id(std::string_view app_id) {
  if (app_id.find('\\') == std::string_view::npos && app_id.find('\0') == std::string_view::npos) return;
  // The id names objects of the system's namespaces: a backslash would reach another namespace.
  log_line("an app id cannot hold a backslash or a NUL character: " + std::string(app_id));
  std::abort();
}

}  // namespace quelk
