#include "qt/ui_types.hpp"

namespace pelorin {

void register_ui_types() {}

}  // namespace pelorin
