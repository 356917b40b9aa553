#include "version.hpp"

namespace pelorin {

const char* running_version_text() noexcept { return PELORIN_VERSION_TEXT; }

}  // namespace pelorin
