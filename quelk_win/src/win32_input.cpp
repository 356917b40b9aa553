#include "quelk_win/win32_input.hpp"

#include <algorithm>

#include "quelk_core/settings.hpp"

namespace quelk::win {

namespace {

constexpr DWORD kAbsoluteMove = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;

INPUT mouse_input(LONG dx, LONG dy, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = 0;
  input.mi.dwFlags = flags;
  input.mi.time = 0;
  input.mi.dwExtraInfo = kOwnInputMarker;
  return input;
}

bool key_down(int virtual_key) { return (static_cast<unsigned short>(GetAsyncKeyState(virtual_key)) & 0x8000u) != 0; }

}  // namespace

Rect virtual_screen() {
  return Rect{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
              GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::int32_t to_absolute_coordinate(std::int32_t position, std::int32_t origin, std::int32_t size) noexcept {
  if (size < 2) return 0;
  const std::int64_t last = static_cast<std::int64_t>(size) - 1;
  const std::int64_t offset = std::clamp<std::int64_t>(static_cast<std::int64_t>(position) - origin, 0, last);
  const std::int64_t scaled = offset * 65535;
  const std::int64_t result = scaled / last + (scaled % last != 0 ? 1 : 0);
  return static_cast<std::int32_t>(std::min<std::int64_t>(result, 65535));
}

ButtonFlags button_flags(MouseButton button, bool swapped) noexcept {
  constexpr ButtonFlags left{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  constexpr ButtonFlags right{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
  switch (button) {
    case MouseButton::Left: return swapped ? right : left;
    case MouseButton::Right: return swapped ? left : right;
    case MouseButton::Middle: return {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP};
  }
  return left;
}

bool buttons_swapped() noexcept { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }

Result<INPUT, InputError> absolute_mouse_input(Point point, DWORD extra_flags) {
  const Rect screen = virtual_screen();
  if (screen.width <= 0 || screen.height <= 0) return err(InputError{InputError::Reason::NoScreen, 0});
  return mouse_input(to_absolute_coordinate(point.x, screen.x, screen.width),
                     to_absolute_coordinate(point.y, screen.y, screen.height), kAbsoluteMove | extra_flags);
}

Status<InputError> send_inputs(std::span<const INPUT> inputs) {
  const UINT count = static_cast<UINT>(inputs.size());
  // SendInput takes a non-const pointer but does not write through it.
  UINT sent = SendInput(count, const_cast<INPUT*>(inputs.data()), sizeof(INPUT));
  if (sent == count) return ok_unit();
  return err(InputError{InputError::Reason::Refused, static_cast<std::uint32_t>(GetLastError())});
}

Status<InputError> release_button_at(MouseButton button, Point point) {
  auto input = absolute_mouse_input(point, button_flags(button, buttons_swapped()).release);
  if (!input) return err(input.error());
  return send_inputs(std::span<const INPUT>(&input.value(), 1));
}

Result<InputBatch, InputError> click_inputs(const ClickRequest& request, bool swapped) {
  const ButtonFlags flags = button_flags(request.button, swapped);
  const int clicks = request.double_click ? 2 : 1;
  InputBatch batch;
  if (request.at) {
    auto move = absolute_mouse_input(*request.at, 0);
    if (!move) return err(move.error());
    const INPUT at = move.value();
    batch.inputs[batch.count++] = at;
    for (int i = 0; i < clicks; ++i) {
      batch.inputs[batch.count++] = mouse_input(at.mi.dx, at.mi.dy, kAbsoluteMove | flags.press);
      batch.inputs[batch.count++] = mouse_input(at.mi.dx, at.mi.dy, kAbsoluteMove | flags.release);
    }
  } else {
    for (int i = 0; i < clicks; ++i) {
      batch.inputs[batch.count++] = mouse_input(0, 0, flags.press);
      batch.inputs[batch.count++] = mouse_input(0, 0, flags.release);
    }
  }
  return batch;
}

WindowId window_id(HWND window) noexcept { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }
HWND window_handle(WindowId id) noexcept { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }

bool is_own_window_at(std::span<const WindowId> own, Point point) {
  HWND under = WindowFromPoint(POINT{point.x, point.y});
  if (!under) return false;
  HWND root = GetAncestor(under, GA_ROOT);
  if (!root) root = under;
  if (std::find(own.begin(), own.end(), window_id(root)) != own.end()) return true;
  DWORD process = 0;
  return GetWindowThreadProcessId(root, &process) != 0 && process == GetCurrentProcessId();
}

Point cursor_position() {
  POINT p{};
  if (!GetCursorPos(&p)) return Point{0, 0};
  return Point{p.x, p.y};
}

std::optional<std::uint32_t> raise_thread_priority() {
  if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) return std::nullopt;
  return static_cast<std::uint32_t>(GetLastError());
}

Rect Win32Input::virtual_screen() const { return win::virtual_screen(); }
Point Win32Input::cursor_position() const { return win::cursor_position(); }

bool Win32Input::on_a_screen(Point p) const {
  return MonitorFromPoint(POINT{p.x, p.y}, MONITOR_DEFAULTTONULL) != nullptr;
}

bool Win32Input::is_own_window_at(std::span<const WindowId> own, Point p) const {
  return win::is_own_window_at(own, p);
}

ModifierKeys Win32Input::modifiers_down() const {
  return ModifierKeys{key_down(VK_CONTROL), key_down(VK_MENU), key_down(VK_SHIFT)};
}

Status<InputError> Win32Input::click(const ClickRequest& request) {
  auto batch = click_inputs(request, buttons_swapped());
  if (!batch) return err(batch.error());
  return send_inputs(batch->view());
}

Status<InputError> Win32Input::move_to(Point p) {
  auto input = absolute_mouse_input(p, 0);
  if (!input) return err(input.error());
  return send_inputs(std::span<const INPUT>(&input.value(), 1));
}

Status<InputError> Win32Input::press(MouseButton button, Point p) {
  auto input = absolute_mouse_input(p, button_flags(button, buttons_swapped()).press);
  if (!input) return err(input.error());
  return send_inputs(std::span<const INPUT>(&input.value(), 1));
}

Status<InputError> Win32Input::release(MouseButton button, Point p) { return release_button_at(button, p); }

}  // namespace quelk::win
