/*
 * Gives the rest of the program monitor layouts, the process integrity level, window geometry,
 * ordering, ownership and icons, all through Win32 window handles. Monitor rectangles go through
 * to_rect and monitor_of, and both monitors and window_geometry clip them with clipped_monitors
 * against the virtual screen. Win32WindowOps turns each WindowId into a handle with window_handle
 * and calls the free functions here or the Win32 API. Changes to enabled state, ownership and
 * icons are refused for windows outside this process, and icons also for windows outside the
 * calling thread.
 */
#include "quelk_win/win32_window_ops.hpp"

#include <limits>
#include <vector>

#include "quelk_sys/tray_rules.hpp"
#include "quelk_win/win32_guard.hpp"
#include "quelk_win/win32_input.hpp"
#include "quelk_win/win32_tray.hpp"
#include "win32_text.hpp"

namespace quelk::win {
namespace {

// A zero width or height is accepted here, while a negative one or one beyond int32 is not. The
// subtraction is 64-bit, so, for example, right 2147483647 and left -10 give a width that is
// rejected rather than one that wraps.
std::optional<Rect> to_rect(const RECT& r) {
  const std::int64_t w = std::int64_t{r.right} - r.left;
  const std::int64_t h = std::int64_t{r.bottom} - r.top;
  if (w < 0 || h < 0 || w > std::numeric_limits<std::int32_t>::max() || h > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return Rect{r.left, r.top, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

// A monitor as the system tells it; none where it tells none, or a bad rectangle.
std::optional<Monitor> monitor_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const auto bounds = to_rect(info.rcMonitor);
  const auto work = to_rect(info.rcWork);
  if (!bounds || !work) return std::nullopt;
  return Monitor{*bounds, *work, (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  // A monitor whose information or rectangles fail is skipped; returning TRUE keeps the
  // enumeration going.
  if (const auto m = monitor_of(monitor)) reinterpret_cast<std::vector<Monitor>*>(list)->push_back(*m);
  return TRUE;
}

// The rectangle a window has when it is restored, in screen coordinates. A minimised window's
// GetWindowRect is where its icon stands; its normal place is in workspace coordinates, which begin at
// the work area of the window's own monitor (screen coordinates for a tool window). `monitor` is that
// monitor as the system tells it for the window, which for a minimised one is the monitor of its restored
// place; the monitor that holds the place before it is moved can be the other one near the seam of two
// monitors where one has a taskbar on the left or at the top.
std::optional<Rect> restored_rect(HWND window, DWORD ex_style, const Monitor& monitor) {
  if (!IsIconic(window)) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return std::nullopt;
    return to_rect(r);
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(window, &placement)) return std::nullopt;
  const std::optional<Rect> normal = to_rect(placement.rcNormalPosition);
  // A tool window's normal position is already in screen coordinates, so only other windows are
  // converted from workspace coordinates.
  if (!normal || (ex_style & WS_EX_TOOLWINDOW) != 0) return normal;
  return workspace_to_screen(*normal, monitor);
}

}  // namespace

std::vector<Monitor> monitors() {
  std::vector<Monitor> told;
  // The vector travels to the callback through the LPARAM.
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&told));
  return clipped_monitors(std::move(told), virtual_screen());
}

IntegrityLevel integrity_level() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return IntegrityLevel::Unknown;
  DWORD size = 0;
  // The first call only asks for the size, so its failure is expected.
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  IntegrityLevel level = IntegrityLevel::Unknown;
  // A size smaller than the label header means there is nothing usable to read.
  if (size >= sizeof(TOKEN_MANDATORY_LABEL)) {
    std::vector<std::uint8_t> buffer(size);
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
      const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
      PSID sid = label->Label.Sid;
      if (sid != nullptr && IsValidSid(sid)) {
        const UCHAR* count = GetSidSubAuthorityCount(sid);
        if (count != nullptr && *count > 0) {
          // The integrity level is the label SID's last subauthority, which integrity_level_of
          // maps.
          const DWORD* last = GetSidSubAuthority(sid, *count - 1u);
          if (last != nullptr) level = integrity_level_of(*last);
        }
      }
    }
  }
  // Once the token is open it is closed on every path; the result stays Unknown unless every step
  // above succeeded.
  CloseHandle(token);
  return level;
}

bool is_own_process_window(HWND window) {
  DWORD process = 0;
  // GetWindowThreadProcessId returns 0 for a handle that is not a window, which also rejects stale
  // handles.
  return window != nullptr && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

std::optional<RECT> adjust_window_rect_for_dpi(DWORD style, DWORD ex_style, bool menu, UINT dpi) {
  // Adjusting an empty client rectangle leaves only the frame, with negative left and top values.
  RECT r{0, 0, 0, 0};
  if (!AdjustWindowRectExForDpi(&r, style, menu ? TRUE : FALSE, ex_style, dpi)) return std::nullopt;
  return r;
}

std::optional<WindowGeometry> window_geometry(HWND window) {
  if (!is_own_process_window(window)) return std::nullopt;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The nearest monitor is used, so a window lying off every screen still gets one.
  const std::optional<Monitor> monitor = monitor_of(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  if (!monitor) return std::nullopt;
  const std::optional<Rect> outer = restored_rect(window, ex_style, *monitor);
  if (!outer) return std::nullopt;
  // Clipping the window's single monitor to the virtual screen can leave nothing, and then no
  // geometry is given.
  const std::vector<Monitor> clipped = clipped_monitors({*monitor}, virtual_screen());
  if (clipped.empty()) return std::nullopt;
  // GetDpiForWindow returns 0 for an invalid window.
  const UINT dpi = GetDpiForWindow(window);
  if (dpi == 0) return std::nullopt;
  const auto plain = adjust_window_rect_for_dpi(style, ex_style, false, dpi);
  if (!plain) return std::nullopt;
  // For example, an adjusted rectangle of {-8, -31, 8, 8} gives a frame 16 wide and 39 high.
  const std::int64_t frame_width = std::int64_t{plain->right} - plain->left;
  const std::int64_t frame_height = std::int64_t{plain->bottom} - plain->top;
  // Only a menu bar of the system's own adds to the frame; the toolkit draws its menu bars inside the
  // client area, where they are part of the window's own height already.
  std::int64_t menu_height = 0;
  if (GetMenu(window) != nullptr) {
    const auto with_menu = adjust_window_rect_for_dpi(style, ex_style, true, dpi);
    if (!with_menu) return std::nullopt;
    // The menu bar's height is what adding the menu adds to the frame: an adjusted height of 59
    // against a frame of 39 gives 20.
    menu_height = std::int64_t{with_menu->bottom} - with_menu->top - frame_height;
  }
  if (frame_width < 0 || frame_height < 0 || menu_height < 0) return std::nullopt;
  return WindowGeometry{*outer, clipped.front().work_area, static_cast<std::int32_t>(frame_width),
                        static_cast<std::int32_t>(frame_height), static_cast<std::int32_t>(menu_height)};
}

Win32WindowIcons::~Win32WindowIcons() {
  // Only handles that are set are destroyed; the two are released independently.
  if (small_) (void)destroy_icon(small_);
  if (large_) (void)destroy_icon(large_);
}

Result<std::unique_ptr<WindowGuard>, GuardError> Win32WindowOps::guard(WindowId window,
                                                                       std::function<void()> on_restore) {
  auto g = guard_window(window_handle(window), std::move(on_restore));
  if (!g) return err(g.error());
  return std::unique_ptr<WindowGuard>(std::move(*g));
}

bool Win32WindowOps::is_own_process_window(WindowId window) const { return win::is_own_process_window(window_handle(window)); }

void Win32WindowOps::enable_own_window(WindowId window, bool enabled) {
  HWND w = window_handle(window);
  if (w != nullptr && win::is_own_process_window(w)) EnableWindow(w, enabled ? TRUE : FALSE);
}

void Win32WindowOps::bring_to_front(WindowId window) {
  HWND w = window_handle(window);
  // A minimised window is restored before it is raised, so it can appear.
  if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
  SetForegroundWindow(w);
}

void Win32WindowOps::place_after(WindowId window, ZPlace place) {
  HWND after = place.kind == ZPlace::Kind::Topmost ? HWND_TOPMOST : HWND_NOTOPMOST;
  // Only the z-order band changes; position, size and activation stay as they are.
  SetWindowPos(window_handle(window), after, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

bool Win32WindowOps::is_topmost(WindowId window) const {
  return (GetWindowLongPtrW(window_handle(window), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// True while the window's thread is moving or sizing a window, or is in any menu mode.
bool Win32WindowOps::is_in_modal_loop(WindowId window) const {
  const DWORD thread = GetWindowThreadProcessId(window_handle(window), nullptr);
  if (thread == 0) return false;
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(thread, &info)) return false;
  // GUI_INMENUMODE, GUI_SYSTEMMENUMODE and GUI_POPUPMENUMODE each count as a menu mode here.
  return (info.flags & (GUI_INMOVESIZE | GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE)) != 0;
}

std::optional<WindowGeometry> Win32WindowOps::window_geometry(WindowId window) const {
  return win::window_geometry(window_handle(window));
}

std::vector<Monitor> Win32WindowOps::monitors() const { return win::monitors(); }

bool Win32WindowOps::set_box_owner(WindowId box, WindowId owner) {
  HWND b = window_handle(box);
  HWND o = window_handle(owner);
  // Both windows must exist, be different, and belong to this process.
  if (b == nullptr || o == nullptr || b == o || !win::is_own_process_window(b) || !win::is_own_process_window(o)) {
    return false;
  }
  // For a top-level window, GWLP_HWNDPARENT sets the owner. The read-back check below catches a
  // change the system did not make.
  SetWindowLongPtrW(b, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(o));
  if (GetWindow(b, GW_OWNER) != o) return false;
  const LONG_PTR style = GetWindowLongPtrW(b, GWL_STYLE);
  // The owned box loses its minimise and maximise buttons.
  SetWindowLongPtrW(b, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  // SWP_FRAMECHANGED makes the system apply the new style to the frame without moving, sizing or
  // activating the box.
  SetWindowPos(b, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

Rect Win32WindowOps::virtual_screen() const { return win::virtual_screen(); }

Result<std::shared_ptr<WindowIcons>, WindowIconError> Win32WindowOps::make_window_icons(const RgbaImage& picture) {
  using Reason = WindowIconError::Reason;
  const auto icon_picture = IconPicture::from_rgba(picture.rgba, picture.width, picture.height);
  if (!icon_picture) return err(WindowIconError{Reason::BadPicture, 0});
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return err(WindowIconError{Reason::NoModule, static_cast<std::uint32_t>(GetLastError())});

  // The module's own icons at the system's small and large sizes are used first.
  auto small = load_app_icon(instance, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  if (small) {
    auto large = load_app_icon(instance, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    // Both icons came from the module, so the picture is not needed.
    if (large) return std::shared_ptr<WindowIcons>(std::make_shared<Win32WindowIcons>(*small, *large));
    // A pair half from the file and half from the picture would look odd: both from the picture.
    (void)destroy_icon(*small);
  }
  // The picture is converted twice, giving two separate handles, because each handle in the pair
  // is destroyed on its own.
  auto first = create_icon(*icon_picture, instance);
  if (!first) return err(WindowIconError{Reason::NoIcon, static_cast<std::uint32_t>(first.error())});
  auto second = create_icon(*icon_picture, instance);
  if (!second) {
    (void)destroy_icon(*first);
    return err(WindowIconError{Reason::NoIcon, static_cast<std::uint32_t>(second.error())});
  }
  return std::shared_ptr<WindowIcons>(std::make_shared<Win32WindowIcons>(*first, *second));
}

bool Win32WindowOps::set_window_icons(WindowId window, const WindowIcons& icons) {
  HWND w = window_handle(window);
  const auto* pair = dynamic_cast<const Win32WindowIcons*>(&icons);
  // Icons from another implementation, a null window, or a window made on another thread are
  // refused.
  if (pair == nullptr || w == nullptr || GetWindowThreadProcessId(w, nullptr) != GetCurrentThreadId()) return false;
  SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pair->small_icon()));
  // The small icon is set before the large one; each WM_SETICON call replaces only its own slot.
  SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(pair->large_icon()));
  return true;
}

}  // namespace quelk::win
