/*
 * Runs a notification-area icon on one thread with a hidden window. make sets up the thread's
 * state, registers a per-thread window class, gets an icon and creates the window.
 * tray_window_proc turns the window's messages into TrayEvents in the thread-local queue and posts
 * a wake message. wait pumps one message, and take_event pops events in order. The host's
 * remaining methods act on the icon through Shell_NotifyIconW. Resetting the queue to
 * empty-optional, as take_tray_events does, makes the window procedure pass every message to
 * DefWindowProcW and lets the thread make a new tray.
 */
#include "quelk_win/win32_tray.hpp"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "win32_text.hpp"

namespace quelk::win {
namespace {

// The tray window's state, one per tray thread.
struct TrayWindowState {
  // Set by make before the window exists; together with a present queue it means this thread owns
  // a tray window.
  bool set_up = false;
  bool busy = false;  // a message is being handled: a re-entering one goes to DefWindowProcW
  // Empty-optional when no tray is active; events queue here until take_event removes them.
  std::optional<std::deque<TrayEvent>> queue;
  // The id of the registered "TaskbarCreated" message; 0 means it could not be registered, and the
  // procedure then never matches it.
  UINT taskbar_created = 0;
  // Set from add_icon's NIM_SETVERSION result and passed to tray_icon_reaction, so the icon's
  // messages are read the same way the shell sends them.
  bool version4 = false;
  bool menu_open = false;
  bool balloon_shown = false;
};
thread_local TrayWindowState tray_state;

constexpr UINT kIconId = 1;

// Checks at build time that the record has its full size, since cbSize is set from sizeof.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full notification-area record");

NOTIFYICONDATAW icon_data(HWND window) {
  // The zeroed record, with only the window and icon id set, identifies the icon; each caller adds
  // the flags and fields it changes.
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = window;
  nid.uID = kIconId;
  return nid;
}

template <std::size_t N, std::size_t M>
void copy_units(WCHAR (&to)[N], const std::array<char16_t, M>& from) {
  // Both buffers must be the same length. The last unit is always overwritten with a terminator,
  // so at most N-1 units are shown and a longer text is cut.
  static_assert(N == M);
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<WCHAR>(from[i]);
  to[N - 1] = L'\0';
}

}  // namespace

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  TrayWindowState& st = tray_state;
  // Messages arriving before make finishes, during teardown, or while another message is being
  // handled bypass the queue.
  if (!st.set_up || st.busy || !st.queue) return DefWindowProcW(window, message, wparam, lparam);
  st.busy = true;
  bool handled = true;
  bool queued = false;
  if (message == kTrayIconMessage) {
    const TrayIconReaction r =
        tray_icon_reaction(static_cast<std::uint16_t>(lparam & 0xFFFF), static_cast<std::uint64_t>(wparam), st.version4);
    if (r.balloon_shown) st.balloon_shown = *r.balloon_shown;
    if (r.event) {
      st.queue->push_back(*r.event);
      queued = true;
    }
  } else if (message == WM_CLOSE || message == kTrayWakeMessage) {
    // Nothing: the window cannot be closed from outside, and a wake only ends the thread's wait.
  } else if (message == kTrayEndMenuMessage) {
    // Posted to close the popup that show_menu is tracking; it does nothing when no menu is open.
    if (st.menu_open) EndMenu();
  } else if (st.taskbar_created != 0 && message == st.taskbar_created) {
    st.queue->push_back(TrayEvent{TrayEvent::kTaskbarMade, 0, 0});
    queued = true;
  } else {
    handled = false;
  }
  st.busy = false;
  // A sent message is handled inside GetMessageW without making it return. The posted wake gives
  // wait a message to return with, so the new event is noticed. It is posted after busy is
  // cleared, so its own handling goes through the normal path.
  if (queued) PostMessageW(window, kTrayWakeMessage, 0, 0);
  return handled ? 0 : DefWindowProcW(window, message, wparam, lparam);
}

// Moves the queue out and leaves empty-optional, which both drops pending events and switches the
// window procedure to pass-through.
std::optional<std::deque<TrayEvent>> take_tray_events() { return std::exchange(tray_state.queue, std::nullopt); }

Result<HICON, DWORD> create_icon(const IconPicture& picture, HINSTANCE instance) {
  // The last error is cleared first, so a failure that sets no code reports 0.
  SetLastError(0);
  // One plane at 32 bits per pixel: the colours come from bgra and the transparency mask from
  // and_mask.
  HICON icon = CreateIcon(instance, static_cast<int>(picture.width), static_cast<int>(picture.height), 1, 32,
                          picture.and_mask.data(), picture.bgra.data());
  if (icon == nullptr) return err(GetLastError());
  return icon;
}

Result<HICON, DWORD> load_app_icon(HINSTANCE instance, int width, int height) {
  SetLastError(0);
  // Loads icon resource 1 of this module at the requested size.
  HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
  if (icon == nullptr) return err(GetLastError());
  return static_cast<HICON>(icon);
}

std::optional<DWORD> destroy_icon(HICON icon) {
  if (DestroyIcon(icon)) return std::nullopt;
  return GetLastError();
}

std::optional<DWORD> destroy_menu(HMENU menu) {
  if (DestroyMenu(menu)) return std::nullopt;
  return GetLastError();
}

std::optional<DWORD> unregister_window_class(const std::wstring& name, HINSTANCE instance) {
  if (UnregisterClassW(name.c_str(), instance)) return std::nullopt;
  return GetLastError();
}

// Looks for the taskbar's window by its class name; false when no taskbar is running.
bool taskbar_exists() { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

// Lets code on another thread reach the tray thread only by posting to its queue: either a menu
// close or a plain wake.
std::optional<std::uint32_t> Win32WindowReach::post(TrayMessage message) const {
  const UINT number = message == TrayMessage::EndMenu ? kTrayEndMenuMessage : kTrayWakeMessage;
  if (PostMessageW(window_, number, 0, 0)) return std::nullopt;
  return static_cast<std::uint32_t>(GetLastError());
}

std::optional<Rect> Win32WindowReach::icon_rect() const {
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof(id);
  id.hWnd = window_;
  id.uID = kIconId;
  RECT r{};
  if (FAILED(Shell_NotifyIconGetRect(&id, &r))) return std::nullopt;
  // Computed in 64 bits so that extreme edges cannot overflow; an empty or oversized rectangle is
  // reported as none.
  const std::int64_t width = std::int64_t{r.right} - r.left;
  const std::int64_t height = std::int64_t{r.bottom} - r.top;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return Rect{r.left, r.top, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// The icon is removed from the shell before its window goes. The class is unregistered only after
// its window is destroyed. Taking the queue last leaves the thread free to make another tray.
Win32TrayHost::~Win32TrayHost() {
  NOTIFYICONDATAW nid = icon_data(window_);
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyWindow(window_);
  (void)destroy_icon(icon_);
  (void)unregister_window_class(class_name_, instance_);
  take_tray_events();
}

bool Win32TrayHost::uses_version4() const noexcept { return tray_state.version4; }
bool Win32TrayHost::menu_open() const noexcept { return tray_state.menu_open; }
bool Win32TrayHost::balloon_shown() const noexcept { return tray_state.balloon_shown; }
void Win32TrayHost::set_uses_version4(bool version4) noexcept { tray_state.version4 = version4; }

TrayIconAdd Win32TrayHost::add_icon() {
  NOTIFYICONDATAW nid = icon_data(window_);
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  nid.uCallbackMessage = kTrayIconMessage;
  nid.hIcon = icon_;
  copy_units(nid.szTip, tip_);
  SetLastError(0);
  const bool added = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  // The code is captured now, because the NIM_SETVERSION call that follows can overwrite the last
  // error.
  const DWORD code = added ? 0 : GetLastError();
  // The version is requested whether or not the add worked; its answer decides how the failure
  // below is read.
  nid.uVersion = NOTIFYICON_VERSION_4;
  const bool version4 = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
  if (added) {
    tray_state.version4 = version4;
    // A newly added icon shows no balloon yet.
    tray_state.balloon_shown = false;
    return {true, 0};
  }
  if (version4) {
    // Adding failed because the icon is there already: it answers to its id.
    tray_state.version4 = true;
    return {true, 0};
  }
  return {false, static_cast<std::uint32_t>(code)};
}

void Win32TrayHost::notify(const std::optional<TrayBalloon>& balloon) {
  // A NIF_INFO change with an empty info text, as icon_data leaves it, takes down the balloon
  // already shown.
  if (tray_state.balloon_shown) {
    NOTIFYICONDATAW nid = icon_data(window_);
    nid.uFlags = NIF_INFO | NIF_SHOWTIP;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
  }
  if (balloon) {
    NOTIFYICONDATAW nid = icon_data(window_);
    // NIF_REALTIME asks the shell to drop the balloon if it cannot be shown at once, rather than
    // queue it.
    nid.uFlags = NIF_INFO | NIF_REALTIME | NIF_SHOWTIP;
    nid.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    copy_units(nid.szInfo, balloon->text);
    copy_units(nid.szInfoTitle, balloon->title);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
  }
  tray_state.balloon_shown = balloon.has_value();
}

std::optional<TrayEvent> Win32TrayHost::take_event() {
  TrayWindowState& st = tray_state;
  if (!st.queue || st.queue->empty()) return std::nullopt;
  TrayEvent e = st.queue->front();
  st.queue->pop_front();
  return e;
}

// Blocks until one message arrives and dispatches it. It returns false on WM_QUIT (0) or on an
// error (-1), which ends the tray thread's loop.
bool Win32TrayHost::wait() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
  DispatchMessageW(&msg);
  return true;
}

std::uint32_t Win32TrayHost::show_menu(const std::vector<TrayMenuItem>& items, const TrayEvent& event) {
  if (items.empty()) return 0;
  POINT at{event.x, event.y};
  // A menu asked for at a point opens there; any other event opens at the cursor, and failing to
  // read the cursor cancels the menu.
  if (event.kind != TrayEvent::kMenuAtPoint && !GetCursorPos(&at)) return 0;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Accelerator marks in item texts are escaped so they show as written.
    const std::wstring text = utf8_to_utf16(escape_menu_accelerators(items[i].text));
    const UINT flags = MF_STRING | (items[i].enabled ? 0u : MF_GRAYED);
    // Command ids are the index plus one, so 0 stays free to mean no choice was made.
    if (!AppendMenuW(menu, flags, i + 1, text.c_str())) {
      (void)destroy_menu(menu);
      return 0;
    }
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_);
  // Marked open while TrackPopupMenuEx runs its modal loop, so a posted kTrayEndMenuMessage can
  // close it with EndMenu.
  tray_state.menu_open = true;
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  // Follows the system setting for which side menus drop to.
  if (GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0) flags |= TPM_RIGHTALIGN;
  const BOOL chosen = TrackPopupMenuEx(menu, flags, at.x, at.y, window_, nullptr);
  tray_state.menu_open = false;
  // Posting a harmless message after a tray popup closes is the documented way to make the next
  // popup behave.
  PostMessageW(window_, WM_NULL, 0, 0);
  (void)destroy_menu(menu);
  // A cancelled menu returns 0, and so does an id for a disabled item. For example, with three
  // items where the second is chosen and enabled, the result is 2.
  if (chosen < 1 || static_cast<std::size_t>(chosen) > items.size() || !items[chosen - 1].enabled) return 0;
  return static_cast<std::uint32_t>(chosen);
}

Result<std::unique_ptr<TrayHost>, TrayError> Win32TrayHostFactory::make(const RgbaImage& fallback,
                                                                       const std::array<char16_t, 128>& tip) {
  using Step = TrayError::Step;
  const auto fail = [](Step step, DWORD code) { return TrayError{step, static_cast<std::uint32_t>(code)}; };

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return err(fail(Step::NoModule, GetLastError()));

  TrayWindowState& st = tray_state;
  // One tray window per thread: a second one would take the first one's state and class name.
  if (st.set_up && st.queue) return err(fail(Step::NoClass, ERROR_CLASS_ALREADY_EXISTS));
  // The state is reset before the class exists, so the window procedure starts with an empty queue
  // and no stale flags.
  st = TrayWindowState{};
  st.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  st.queue.emplace();
  st.set_up = true;

  // The thread id in the class name lets trays on different threads register their classes side by
  // side.
  std::wstring class_name = L"quelk_win.tray." + std::to_wstring(GetCurrentThreadId());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = tray_window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = class_name.c_str();
  if (RegisterClassExW(&wc) == 0) {
    const DWORD code = GetLastError();
    // Every early failure drops the queue, so the guard above does not block a later attempt.
    take_tray_events();
    return err(fail(Step::NoClass, code));
  }
  const auto undo_class = [&] {
    (void)unregister_window_class(class_name, instance);
    take_tray_events();
  };

  // Tries the module's own icon at the small icon size first; the fallback picture is used only
  // when that fails.
  auto icon = load_app_icon(instance, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  if (!icon) {
    const auto picture = IconPicture::from_rgba(fallback.rgba, fallback.width, fallback.height);
    if (!picture) {
      undo_class();
      return err(fail(Step::BadPicture, 0));
    }
    icon = create_icon(*picture, instance);
    if (!icon) {
      undo_class();
      return err(fail(Step::NoIcon, icon.error()));
    }
  }

  SetLastError(0);
  // A zero-size popup tool window without WS_VISIBLE: it never shows and gets no taskbar button,
  // and it exists only to receive messages.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    const DWORD code = GetLastError();
    (void)destroy_icon(*icon);
    undo_class();
    return err(fail(Step::NoWindow, code));
  }
  // The system keeps the broadcast of a new taskbar from an elevated program's windows unless a window
  // lets it through; without it the icon would not come back after Explorer restarts. A refusal
  // leaves the tray as it was.
  (void)ChangeWindowMessageFilterEx(window, st.taskbar_created, MSGFLT_ALLOW, nullptr);

  // From here the host owns the class, the window and the icon, and its destructor releases all
  // three.
  std::unique_ptr<Win32TrayHost> host(new Win32TrayHost());
  host->instance_ = instance;
  host->class_name_ = std::move(class_name);
  host->window_ = window;
  host->icon_ = *icon;
  host->tip_ = tip;
  // The reach holds only the window handle, for other threads to post to.
  host->reach_ = std::make_shared<Win32WindowReach>(window);
  return std::unique_ptr<TrayHost>(std::move(host));
}

}  // namespace quelk::win
