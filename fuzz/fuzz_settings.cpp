// Any bytes in: the settings loader answers without crashing, and a record it loads is written and
// read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelk_core/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto load = quelk::load_settings_text(text);
  (void)quelk::check_unique_keys(text);
  if (load.kind != quelk::SettingsLoad::Kind::Loaded) return 0;
  auto written = quelk::settings_to_json(load.settings);
  if (!written) std::abort();
  auto again = quelk::load_settings_text(*written);
  if (again.kind != quelk::SettingsLoad::Kind::Loaded || !(again.settings == load.settings) || !again.dropped.empty())
    std::abort();
  return 0;
}
