/*
 * Guards a window of the calling thread by subclassing it. Each guard's GuardData sits in a
 * thread-local list keyed by the subclass id. The procedure drops mouse-button messages carrying
 * the program's input marker and sends a move before a client click at a point the window has not
 * seen. It also swallows WM_SETREDRAW, calls on_restore when the window leaves the minimised
 * state, and removes itself on WM_NCDESTROY. The guard's destructor takes the entry out and
 * removes the subclass, unless the window is gone or was subclassed again.
 */
#include "quelk_win/win32_guard.hpp"

#include <utility>
#include <vector>

#include "quelk_win/win32_input.hpp"

namespace quelk::win {
namespace {

// alive is cleared when the thread-local list is torn down, so later lookups find nothing. While
// busy is set, lookups also find nothing. next_id only counts up.
struct GuardList {
  bool alive = true;
  bool busy = false;
  UINT_PTR next_id = 0;
  std::vector<std::pair<UINT_PTR, std::shared_ptr<GuardData>>> entries;
  ~GuardList() { alive = false; }
};
// Thread-local because subclass procedures run on the window's thread, and guard_window accepts
// only windows of the calling thread.
thread_local GuardList guard_list;

// The guard data of `id`, or none while the list is being changed.
std::shared_ptr<GuardData> find_guard(UINT_PTR id) {
  if (!guard_list.alive || guard_list.busy) return nullptr;
  for (const auto& [entry_id, data] : guard_list.entries) {
    if (entry_id == id) return data;
  }
  return nullptr;
}

bool is_nonclient_button(UINT m) { return m >= WM_NCLBUTTONDOWN && m <= 0x00AD && m != 0x00AA; }
bool is_client_button(UINT m) { return m >= WM_LBUTTONDOWN && m <= 0x020D && m != WM_MOUSEWHEEL; }

// The program's own synthetic input, dispatched from this thread's queue (never a message sent from
// another thread, whose extra information belongs to something else).
bool caused_by_own_input() {
  // ISMEX_NOSEND excludes messages sent from another thread. The extra information must then equal
  // the program's marker.
  return InSendMessageEx(nullptr) == ISMEX_NOSEND &&
         static_cast<ULONG_PTR>(GetMessageExtraInfo()) == kOwnInputMarker;
}

// Read as signed 16-bit, so points left of or above the origin stay negative; 0xFFFF gives -1.
POINT point_of(LPARAM lparam) {
  return POINT{static_cast<std::int16_t>(lparam & 0xFFFF), static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
}

}  // namespace

LRESULT CALLBACK guard_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR) {
  // The shared pointer keeps the data alive through on_restore even if the guard is destroyed
  // meanwhile.
  const std::shared_ptr<GuardData> data = find_guard(id);
  // No data means the guard is gone or the list is busy or torn down, so the message passes
  // through untouched.
  if (!data) return DefSubclassProc(window, message, wparam, lparam);

  if (is_nonclient_button(message)) {
    if (caused_by_own_input()) return 0;
    return DefSubclassProc(window, message, wparam, lparam);
  }
  if (is_client_button(message)) {
    if (caused_by_own_input()) return 0;
    // The toolkit learns where the pointer is from moves; a click where it saw none would land on the
    // wrong control.
    const POINT at = point_of(lparam);
    if (!data->seen_move || data->last_move.x != at.x || data->last_move.y != at.y) {
      // Keeps only the low word of the key and button state and reuses the click's position.
      SendMessageW(window, WM_MOUSEMOVE, wparam & 0xFFFF, lparam);
    }
    return DefSubclassProc(window, message, wparam, lparam);
  }
  switch (message) {
    case WM_MOUSEMOVE:
      data->seen_move = true;
      data->last_move = point_of(lparam);
      return DefSubclassProc(window, message, wparam, lparam);
    case WM_SETREDRAW:
      // Swallowed, so redraw cannot be switched off while the window is guarded.
      return 0;
    case WM_SIZE: {
      const bool was_minimised = data->minimised;
      // Other size kinds leave the minimised flag as it was.
      if (wparam == SIZE_RESTORED || wparam == SIZE_MINIMIZED || wparam == SIZE_MAXIMIZED) {
        data->minimised = wparam == SIZE_MINIMIZED;
      }
      if (!was_minimised) return DefSubclassProc(window, message, wparam, lparam);
      const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
      // on_restore runs only on a change from minimised to restored or maximised, after default
      // handling.
      if ((wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) && data->on_restore) {
        try {
          data->on_restore();
        } catch (...) {
          // Nothing may leave a window procedure.
        }
      }
      return result;
    }
    case WM_NCDESTROY:
      // Tells the guard's destructor that the subclass is already gone.
      data->destroyed = true;
      RemoveWindowSubclass(window, guard_window_proc, id);
      return DefSubclassProc(window, message, wparam, lparam);
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}

// Removing the entry makes the procedure pass everything through from then on. Returns none while
// the list is busy or torn down.
std::shared_ptr<GuardData> take_guard_data(UINT_PTR id) {
  if (!guard_list.alive || guard_list.busy) return nullptr;
  auto& entries = guard_list.entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == id) {
      std::shared_ptr<GuardData> data = std::move(it->second);
      entries.erase(it);
      return data;
    }
  }
  return nullptr;
}

Result<std::unique_ptr<Win32WindowGuard>, GuardError> guard_window(HWND window, std::function<void()> on_restore) {
  // SetWindowSubclass and the thread-local list both need the window's own thread.
  if (window == nullptr || !IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
    return err(GuardError{GuardError::Reason::NotOurs});
  }
  if (!guard_list.alive) return err(GuardError{GuardError::Reason::Ending});

  auto data = std::make_shared<GuardData>();
  data->on_restore = std::move(on_restore);
  data->minimised = IsIconic(window) != FALSE;
  guard_list.busy = true;
  const UINT_PTR id = guard_list.next_id++;
  guard_list.entries.emplace_back(id, data);
  guard_list.busy = false;

  // On refusal the entry just added is taken back out.
  if (!SetWindowSubclass(window, guard_window_proc, id, 0)) {
    (void)take_guard_data(id);
    return err(GuardError{GuardError::Reason::Refused});
  }
  // Read after subclassing so the destructor can tell whether a later subclass sits on top.
  const LONG_PTR procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);
  return std::make_unique<Win32WindowGuard>(window, id, std::move(data), procedure);
}

Win32WindowGuard::~Win32WindowGuard() {
  // The entry is taken first, so the procedure goes inert even when the subclass has to stay.
  const std::shared_ptr<GuardData> taken = take_guard_data(id_);
  if (data_->destroyed) return;
  // Someone else subclassed the window after us: removing ours now would cut their procedure off.
  if (!IsWindow(window_) || GetWindowLongPtrW(window_, GWLP_WNDPROC) != procedure_) return;
  RemoveWindowSubclass(window_, guard_window_proc, id_);
}

}  // namespace quelk::win
