#pragma once
// The controller's side of the three global hotkeys: the press callback on the hotkey thread, what a
// press does on the UI thread in each state, and the reading and checking of the main window's click
// fields before a run starts (the Start button shares that check).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/settings.hpp"
#include "quelk_sys/geometry.hpp"
#include "quelk_sys/hotkeys.hpp"

namespace pelorin {

// The main window's click fields before they are checked.
struct ClickFields {
  std::string hours, minutes, seconds, millis, variation, count, spot_x, spot_y;
  bool vary = false;
  bool counted = false;
  bool use_spot = false;
  std::int32_t button = 0;
  std::int32_t kind = 0;
};

// Why the fields were refused; the notice shown is the number plus one.
enum class ClickFieldError : std::uint8_t {
  IntervalNotWhole = 0,
  IntervalZero = 1,
  IntervalTooLong = 2,
  BadOffset = 3,
  BadCount = 4,
  BadSpot = 5,
};

// A number field as the boxes read it: trimmed of white space, empty counts as 0, else a decimal
// number of at most 32 bits with an optional leading "+"; none for anything else.
std::optional<std::uint32_t> read_number_field(std::string_view text);
// A count field: one final space or line feed and then one final carriage return are dropped (leading
// blanks stay and refuse the number), then a whole number as above, never empty.
std::optional<std::uint32_t> read_count_field(std::string_view text);

ClickFields read_click_fields(const AppWindow& window);
// Checks the fields; what a switched-off field holds is taken when it is valid, else the previous value
// in `last` stays.
quelk::Result<quelk::ClickSettings, ClickFieldError> check_click_fields(const ClickFields& fields,
                                                                       const quelk::ClickSettings& last);

// What the reactions ask of the system and the hotkey service, beyond the application state.
struct HotkeyContext {
  std::shared_ptr<quelk::HotkeyService> service;
  // Whether a point lies on a monitor (no nearest-monitor fallback).
  std::function<bool(quelk::Point)> on_screen;
  // Whether the UI thread is inside a menu or a move or size loop.
  std::function<bool()> in_modal_loop;
  UiWindows windows;
};

// Hotkey thread: a press of Click or Play while that activity runs sets its stop flag at once; every
// press then goes to the UI thread.
quelk::HotkeyService::OnPress make_on_press(SharedStopSwitch stop_switch, std::shared_ptr<AppPoster> poster,
                                            std::shared_ptr<HotkeyContext> context);

// UI thread.
void press_hotkey(App& app, const HotkeyContext& context, quelk::HotkeySlot slot);
// The reaction that can only stop things (a press that already stopped its activity, a press during a
// menu loop).
void hotkey_action(App& app, const HotkeyContext& context, quelk::HotkeySlot slot);
void play_hotkey_action(App& app, const HotkeyContext& context, bool by_button);
void start_playback_checked(App& app, const HotkeyContext& context, bool by_button);
void toggle_recording(App& app, bool by_button);
// The tray menu's stop item: stops whatever runs (a click run, a recording, a playback, the countdown),
// as the window's own buttons would.
void stop_from_tray(App& app, const HotkeyContext& context);

// Reads and checks the main window unless a run is active; a refusal shows its notice. The Start
// button and the click hotkey go through here.
enum class RunRefusal : std::uint8_t { None = 0, FieldsRefused = 1, NotRegistered = 2, OffScreen = 3 };
struct RunDecision {
  App::RunCommand command = App::RunCommand::Nothing;
  RunRefusal refusal = RunRefusal::None;
};
RunDecision decide_click_run(App& app, const HotkeyContext& context);
// Shows the refusal's notice or hands the command to App::start_run.
void start_or_stop(App& app, const RunDecision& decision, std::optional<TriggerModifiers> trigger);

// Registers the slot's shortcut unless an earlier slot holds the same one; true when registered.
bool register_hotkey(App& app, const HotkeyContext& context, quelk::HotkeySlot slot);
// Why a slot is not registered: its shortcut is held by an earlier slot of ours, or by another program.
void show_unregistered_notice(App& app, quelk::HotkeySlot slot);
// Stores the flag and shows the shortcut's text (empty while unregistered) in the slot's window.
void set_hotkey_registered(App& app, const HotkeyContext& context, quelk::HotkeySlot slot, bool registered);
// Registers the slot again and stores the outcome; a slot that was registered and is not any more is
// named in a notice.
void register_hotkey_or_warn(App& app, const HotkeyContext& context, quelk::HotkeySlot slot);
// Ends a key capture of the open hotkeys box: the hotkeys it released are registered again and the
// rows refreshed. Nothing while no row waits for a key.
void end_hotkey_editing(App& app, const HotkeyContext& context);
// Rewrites the rows of the open hotkeys box whose text changed: the typed shortcut, else the slot's
// registered one, else "None".
void refresh_hotkey_rows(App& app, const HotkeyContext& context);
// Run as a box closes: ends a capture, registers the box's slots that are not registered, drops the
// open box and shows the notices queued on it.
void apply_hotkey_changes(App& app, const HotkeyContext& context);

}  // namespace pelorin
