#pragma once
// The controller's side of the tray thread: the menu and tip follow the activity under way, balloons
// announce recording and playback. The tray thread implements it; without a tray nothing happens.

#include <cstdint>
#include <string>

#include "app/notices.hpp"

namespace pelorin {

// What the tray menu's stop entry does and how the tip reads.
enum class TrayActivity : std::uint8_t { None = 0, Clicking = 1, Recording = 2, Playing = 3, CountingDown = 4 };

// The stop entry's text for what runs, translated in the context "Strings".
std::string stop_item_text(TrayActivity activity, const Translate& translate);

class TrayLink {
 public:
  virtual ~TrayLink() = default;
  // Sends the menu (stop entry enabled and labelled for the activity) and the tip.
  virtual void show_activity(TrayActivity activity) { (void)activity; }
  virtual void show_balloon(std::string text) { (void)text; }
  // Whether the tray icon is shown, so the main window may wait in the tray.
  virtual bool icon_shown() const { return false; }
};

}  // namespace pelorin
