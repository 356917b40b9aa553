#pragma once

namespace pelorin {

// Pins the Quick Controls style and registers the C++ types that the QML windows and components use
// (the theme object and friends).
// Called once by the program and by the QML test runner before any QML loads.
void register_ui_types();

}  // namespace pelorin
