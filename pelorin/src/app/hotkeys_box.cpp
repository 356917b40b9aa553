// The hotkeys box: capturing keys for its rows and putting the new shortcuts into service.
#include "app/hotkeys_box.hpp"

#include <algorithm>

#include "app/boxes.hpp"
#include "app/hotkey_reactions.hpp"
#include "quelk_sys/tray_rules.hpp"

namespace pelorin {
namespace {

using quelk::HotkeySlot;
using quelk::Shortcut;

constexpr char32_t kFirstFunctionKey = 0xF704;  // F1; F24 is 0xF71B

// The single character of a text; none when it holds more or fewer (invalid bytes count as U+FFFD,
// which is no key).
std::optional<char32_t> single_character(std::string_view text) {
  // The text is turned into UTF-16 units, so a character beyond U+FFFF takes two units and is
  // refused here just like a text of two characters.
  const std::u16string units = quelk::utf8_to_utf16_units(text);
  if (units.size() != 1) return std::nullopt;
  return static_cast<char32_t>(units[0]);
}

bool contains(const std::vector<HotkeySlot>& slots, HotkeySlot slot) {
  return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// Turns a slot into its position in hotkey_registered by its enum value.
std::size_t index(HotkeySlot slot) { return static_cast<std::size_t>(slot); }

}  // namespace

std::optional<quelk::ShortcutKey> captured_key(std::string_view text) {
  const std::optional<char32_t> cp = single_character(text);
  if (!cp) return std::nullopt;
  if (*cp >= U'A' && *cp <= U'Z') return quelk::ShortcutKey::letter(static_cast<char>(*cp));
  // Lower case is folded to upper case: 'c' gives 'c' - 'a' + 'A' = 'C', so "c" and "C" capture
  // the same key.
  if (*cp >= U'a' && *cp <= U'z') return quelk::ShortcutKey::letter(static_cast<char>(*cp - U'a' + U'A'));
  if (*cp >= U'0' && *cp <= U'9') return quelk::ShortcutKey::digit(static_cast<std::uint8_t>(*cp - U'0'));
  // The range holds 24 code points, from F1 to F24; U+F70E gives 0xF70E - 0xF704 + 1 = 11, so
  // ShortcutKey::f(11).
  if (*cp >= kFirstFunctionKey && *cp < kFirstFunctionKey + 24)
    return quelk::ShortcutKey::f(static_cast<std::uint8_t>(*cp - kFirstFunctionKey + 1));
  return std::nullopt;
}

std::optional<Shortcut> captured_shortcut(bool ctrl, bool alt, bool shift, std::string_view text) {
  const std::optional<quelk::ShortcutKey> key = captured_key(text);
  if (!key) return std::nullopt;
  // For example, Shift+A is refused while Shift+F5, or F5 alone, is taken.
  if (key->kind != quelk::ShortcutKey::Kind::F && !ctrl && !alt) return std::nullopt;
  return Shortcut{*key, ctrl, alt, shift};
}

// One row per slot in the order given, none with a typed shortcut yet, and a matching model row
// with the label and the slot's current text. Any slot other than Click or Play is labelled
// "Record/Stop". The window, when it exists, gets no capture row (-1).
OpenBox App::fill_hotkeys_box(std::string title, const std::vector<HotkeySlot>& slots) {
  OpenBox record;
  record.state = OpenBox::State::Hotkeys;
  for (HotkeySlot slot : slots) {
    record.rows.push_back(OpenBox::HotkeyRow{slot, std::nullopt});
    const char* label = slot == HotkeySlot::Click  ? "Start / Stop"
                        : slot == HotkeySlot::Play ? "Playback/Stop"
                                                   : "Record/Stop";
    record.rows_model.push_back(pelorin::HotkeyRow{translate(label), hotkey_label(slot)});
  }
  if (HotkeysBox* w = windows_.hotkeys.get()) {
    w->set_title(std::move(title));
    w->set_rows(record.rows_model);
    w->set_capture_row(-1);
  }
  return record;
}

// Moving to another row while a capture already runs only moves the mark. The hotkeys were
// released when the first capture began, and stay released until end_hotkey_editing registers them
// again.
void App::start_key_capture(std::int32_t row) {
  if (!box.is_hotkeys() || row < 0 || static_cast<std::size_t>(row) >= box.rows.size()) return;
  const bool was_capturing = box.state == OpenBox::State::Capturing;
  box.state = OpenBox::State::Capturing;
  box.capture_row = static_cast<std::size_t>(row);
  if (windows_.hotkeys) windows_.hotkeys->set_capture_row(row);
  // The keys must reach the box, not the hotkeys they are meant to replace.
  if (!was_capturing)
    if (const auto& service = box_context().hotkeys->service)
      for (HotkeySlot slot : quelk::kHotkeySlots) service->release(slot);
}

// A key that cannot be a hotkey shows a notice and leaves the capture running so another key can
// be tried. A valid key ends the capture at once.
void App::take_captured_key(bool ctrl, bool alt, bool shift, std::string_view key) {
  if (box.state != OpenBox::State::Capturing || box.capture_row >= box.rows.size()) return;
  const std::optional<Shortcut> shortcut = captured_shortcut(ctrl, alt, shift, key);
  if (!shortcut) {
    show_notice(NoticeKind::KeyCannotBeHotkey);
    return;
  }
  OpenBox::HotkeyRow& row = box.rows[box.capture_row];
  // Typing the hotkey that is already in force is no change.
  if (hotkey_registered[index(row.slot)] && *shortcut == settings.shortcut_of(row.slot))
    row.pending.reset();
  else
    row.pending = shortcut;
  end_hotkey_editing(*this, *box_context().hotkeys);
}

// Escape during a capture only ends the capture and keeps the box open; a second Escape closes the
// box.
void App::escape_hotkeys_box(AppHandles& handles) {
  if (!box.is_hotkeys()) return;
  if (box.state == OpenBox::State::Capturing) {
    end_hotkey_editing(*this, *box_context().hotkeys);
    return;
  }
  close_box(handles);
}

// Refused while a row waits for a key. No system registration happens before every typed shortcut
// is known to be distinct.
bool App::accept_hotkeys() {
  if (!box.is_hotkeys() || box.state == OpenBox::State::Capturing) return false;
  HotkeyContext& ctx = *box_context().hotkeys;
  const auto set_slot = [&ctx](HotkeySlot slot, const Shortcut& shortcut) {
    return ctx.service && ctx.service->set(slot, shortcut) == quelk::HotkeyOutcome::Registered;
  };

  // Every hotkey must differ from every other, typed or stored, Click included even when it is not a
  // row of this box.
  const auto effective = [this](HotkeySlot slot) -> Shortcut {
    // A row's typed shortcut wins over the stored one for the same slot.
    for (const OpenBox::HotkeyRow& r : box.rows)
      if (r.slot == slot && r.pending) return *r.pending;
    return settings.shortcut_of(slot);
  };
  for (const OpenBox::HotkeyRow& r : box.rows) {
    if (!r.pending) continue;
    for (HotkeySlot other : quelk::kHotkeySlots) {
      // For example, typing Ctrl+2 for Play while Record stores Ctrl+2 is refused, even though the
      // Record row was not touched.
      if (other == r.slot || effective(other) != *r.pending) continue;
      show_notice(NoticeKind::HotkeysNotDistinct);
      return false;
    }
  }

  // A typed shortcut that differs from the stored one makes the slot changed. Otherwise, with no
  // typed shortcut or the stored one typed again, a slot that is not registered is retried with
  // its stored shortcut.
  std::vector<HotkeySlot> changed;
  std::vector<HotkeySlot> retry;
  for (const OpenBox::HotkeyRow& r : box.rows) {
    if (r.pending && *r.pending != settings.shortcut_of(r.slot))
      changed.push_back(r.slot);
    else if (!hotkey_registered[index(r.slot)])
      retry.push_back(r.slot);
  }

  // settings keeps the old shortcuts until every registration below has succeeded, so
  // undo_hotkey_changes can register the old ones again from it.
  quelk::Settings next = settings;
  for (const OpenBox::HotkeyRow& r : box.rows)
    if (contains(changed, r.slot)) next.shortcut_of(r.slot) = *r.pending;

  // Every changed slot is released before any is set, so two slots that swap shortcuts (Ctrl+1 and
  // Ctrl+2) do not block each other.
  if (ctx.service)
    for (HotkeySlot slot : changed) ctx.service->release(slot);
  for (HotkeySlot slot : changed) {
    if (!set_slot(slot, next.shortcut_of(slot))) {
      undo_hotkey_changes(changed, {}, slot, next.shortcut_of(slot), false);
      return false;
    }
  }

  // retried lists only the slots set successfully, so a later refusal undoes exactly the changed
  // slots and these.
  std::vector<HotkeySlot> retried;
  for (HotkeySlot slot : retry) {
    // A retried slot whose stored shortcut still clashes in next is refused as held by one of ours
    // (conflict = true), without asking the system.
    if (next.shortcut_conflict(slot)) {
      undo_hotkey_changes(changed, retried, slot, next.shortcut_of(slot), true);
      return false;
    }
    if (!set_slot(slot, next.shortcut_of(slot))) {
      undo_hotkey_changes(changed, retried, slot, next.shortcut_of(slot), false);
      return false;
    }
    retried.push_back(slot);
  }

  // Slots that an equal shortcut kept unregistered may be free now.
  std::vector<HotkeySlot> were_in_conflict;
  // Collected from the old settings, before they are replaced.
  for (HotkeySlot slot : quelk::kHotkeySlots)
    if (settings.shortcut_conflict(slot) && !contains(changed, slot)) were_in_conflict.push_back(slot);

  settings = next;
  for (HotkeySlot slot : changed) set_hotkey_registered(*this, ctx, slot, true);
  for (HotkeySlot slot : retried) set_hotkey_registered(*this, ctx, slot, true);
  // A slot is registered again only when the new settings no longer clash and it is still
  // unregistered. Slots other than Click are registered only while the recorder window is shown.
  for (HotkeySlot slot : were_in_conflict) {
    if (settings.shortcut_conflict(slot) || hotkey_registered[index(slot)]) continue;
    if (slot != HotkeySlot::Click && !recorder_window_shown()) continue;
    register_hotkey_or_warn(*this, ctx, slot);
  }

  // Typed shortcuts are cleared only on success; the refresh then shows the registered ones.
  for (OpenBox::HotkeyRow& r : box.rows) r.pending.reset();
  refresh_hotkey_rows(*this, ctx);
  return true;
}

// Releases every touched slot and registers each again from settings, which still hold the old
// shortcuts, noting the slots that were registered before and are not now (lost).
void App::undo_hotkey_changes(const std::vector<HotkeySlot>& changed, const std::vector<HotkeySlot>& set_again,
                              HotkeySlot refused, const Shortcut& refused_shortcut, bool conflict) {
  HotkeyContext& ctx = *box_context().hotkeys;
  std::vector<HotkeySlot> touched = changed;
  for (HotkeySlot slot : set_again)
    if (!contains(touched, slot)) touched.push_back(slot);
  if (ctx.service)
    for (HotkeySlot slot : touched) ctx.service->release(slot);
  std::vector<HotkeySlot> lost;
  for (HotkeySlot slot : touched) {
    const bool before = hotkey_registered[index(slot)];
    const bool now = register_hotkey(*this, ctx, slot);
    set_hotkey_registered(*this, ctx, slot, now);
    if (before && !now) lost.push_back(slot);
  }

  if (box.is_hotkeys()) {
    for (OpenBox::HotkeyRow& r : box.rows)
      if (r.slot == refused || contains(lost, r.slot)) r.pending.reset();
    refresh_hotkey_rows(*this, ctx);
  }

  const std::string refused_text = refused_shortcut.text();
  const Shortcut& stored = settings.shortcut_of(refused);
  // Notice choice: a clash with our own slot gives HotkeyUsedByOwn. A refused stored shortcut
  // gives HotkeyTaken. A refused new shortcut whose slot still holds its old one gives
  // HotkeyTakenKept with both texts. Otherwise HotkeyTaken is shown.
  if (conflict)
    show_notice(NoticeKind::HotkeyUsedByOwn, refused_text);
  else if (refused_shortcut == stored)
    show_notice(NoticeKind::HotkeyTaken, refused_text);
  else if (hotkey_registered[index(refused)])
    show_notice(NoticeKind::HotkeyTakenKept, refused_text, stored.text());
  else
    show_notice(NoticeKind::HotkeyTaken, refused_text);

  for (HotkeySlot slot : lost) {
    const Shortcut& kept = settings.shortcut_of(slot);
    // A lost shortcut equal to the refused one is already named above, so only the log line
    // records it.
    if (kept != refused_shortcut) show_notice(NoticeKind::HotkeyTaken, kept.text());
    write_log_line("the shortcut " + kept.text() + " for " + std::string(quelk::hotkey_slot_text(slot)) +
                   " could not be registered again after " + refused_text + " was refused");
  }
}

}  // namespace pelorin
