// Which window a notice belongs to, and when none is shown at all.
#include "app/app.hpp"

namespace pelorin {

// Sends a notice to the notice service, choosing which window owns it and, for main-window
// notices, bringing the main window back from the tray first. A front owner prefers the open box,
// then the recorder, then the main window. A main owner prefers the open box, then the main
// window. Nothing is sent once quitting has begun, and a handle of 0 goes through when no owner
// window exists.
void App::show_message(NoticeOwner owner, std::string text, OutOfTray out_of_tray) {
  if (quit_state != QuitState::Running) return;
  std::uint64_t handle = 0;
  if (owner == NoticeOwner::Front) {
    handle = notice_owners->open_box;
    if (handle == 0) handle = recorder_handle();
    if (handle == 0 && windows_.main) handle = windows_.main->window().native_handle();
  } else {
    // The main window is left in the tray while a pick is under way.
    if (out_of_tray == OutOfTray::Bring && hidden_in_tray && pick_state != PickState::Picking && windows_.main) {
      show_hidden_again(windows_.main->window());
      windows_.main->window().raise();
      hidden_in_tray = false;
    }
    handle = notice_owners->open_box;
    if (handle == 0 && windows_.main) handle = windows_.main->window().native_handle();
  }
  if (services_.notices) services_.notices->show(handle, std::move(text));
}

void App::show_plain_notice(NoticeKind kind) {
  show_message(NoticeOwner::Main, notice_text(kind, services_.translate), OutOfTray::Bring);
}

void App::show_notice_text(NoticeKind kind, std::string_view arg) {
  // Owned by the front window while the recorder window is shown, so the recorder or its box owns
  // it.
  show_message(recorder_window_shown() ? NoticeOwner::Front : NoticeOwner::Main,
               notice_text(kind, services_.translate, arg), OutOfTray::Bring);
}

void App::show_notice(NoticeKind kind, std::string_view first, std::string_view second) {
  // Only a box that belongs to the recorder moves the notice to the front owner.
  const bool recorder_box = box.is_open() && box_of_recorder(box.kind);
  show_message(recorder_box ? NoticeOwner::Front : NoticeOwner::Main,
               notice_text(kind, services_.translate, first, second), OutOfTray::Bring);
}

std::string App::hotkey_label(quelk::HotkeySlot slot) const {
  const std::string text = shortcut_text_if_registered(slot);
  // A slot with no registered shortcut gives an empty text, which shows as the translated "None".
  return text.empty() ? translate("None") : text;
}

}  // namespace pelorin
