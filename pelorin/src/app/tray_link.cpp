/*
 * Picks the tray stop entry's English text for each activity, with plain "Stop" for None, and runs
 * it through `translate` when that function is set.
 */
#include "app/tray_link.hpp"

namespace pelorin {

std::string stop_item_text(TrayActivity activity, const Translate& translate) {
  const char* text = "Stop";
  switch (activity) {
    case TrayActivity::None: text = "Stop"; break;
    case TrayActivity::Clicking: text = "Stop clicking"; break;
    case TrayActivity::Recording: text = "Stop recording"; break;
    case TrayActivity::Playing: text = "Stop playback"; break;
    case TrayActivity::CountingDown: text = "Cancel countdown"; break;
  }
  return translate ? translate(text) : std::string(text);
}

}  // namespace pelorin
