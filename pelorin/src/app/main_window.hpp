#pragma once
// The controller's reactions to the main window and the box about the app that go beyond starting and
// stopping a run: taking the click settings from the fields, the delayed save after an edit, the
// location pick, closing the main window and the help addresses.
// UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/event_loop.hpp"
#include "quelk_sys/overlay.hpp"
#include "quelk_sys/web_address.hpp"

namespace pelorin {

// How long after the last edit the settings file is written.
inline constexpr std::chrono::milliseconds kSaveDelay{500};

// Reads and checks the main window's click fields. A refused value shows its notice and changes
// nothing; accepted values become the click settings. True when they were accepted.
bool read_click_settings(App& app, const AppWindow& window);
// The same reading without a notice.
bool settings_edited_apply(App& app, const AppWindow& window);
// An edit in the main window: take what passes, then (re)start the save timer, so that a burst of edits
// is written once.
void settings_edited(App& app, const AppWindow& window, Timer* save_timer);

// Whether the program may still hide to the tray when its main window closes.
struct TrayPresence {
  bool thread_running = false;
  bool icon_shown = false;
};
// The close request of the main window, answered at once.
CloseAnswer close_main_window(App& app, const UiWindows& windows, TrayPresence tray, Timer* save_timer);

// Starts a location pick through the overlay: the main window hides, after the overlay's start, until
// `deliver` brings the result back to the UI thread, where apply_pick takes it. The overlay is told the
// window's frame as the window operations report it before the hide. False when the pick was refused.
using PickDelivery = std::function<void(quelk::PickResult)>;
bool start_pick(App& app, const UiWindows& windows, quelk::Overlay& overlay, const quelk::WindowOps* window_ops,
                PickDelivery deliver);
void apply_pick(App& app, const UiWindows& windows, quelk::PickResult result);

// The explanation of the random offset, as a notice.
void show_random_offset_help(App& app, const AppWindow& window);

// The address of a help page on the maker's website; none when the host cannot make one or the page
// is unknown.
std::optional<std::string> help_address(std::string_view host, HelpPage page);
// Opens a help page in the browser. Nothing is shown to the user: a failure is a log line.
void open_help_page(quelk::WebOpener* opener, std::string_view host, HelpPage page,
                    const std::function<void(std::string_view)>& log);

// Shows the main window again after it waited in the tray or hid for a pick.
void unhide_main_window(App& app, const UiWindows& windows);
// Keeps the main window's place for the next start; a minimised window keeps the place stored earlier.
void remember_main_position(App& app, const UiWindows& windows);

}  // namespace pelorin
