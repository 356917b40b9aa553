#include "quelk_win/win32_overlay.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "quelk_core/channel.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/overlay_geometry.hpp"
#include "quelk_win/win32_input.hpp"
#include "win32_text.hpp"

namespace quelk::win {
namespace {

using OverlayReason = OverlayError::Reason;
using Outcome = std::variant<PickResult, OverlayError>;

OverlayError error_from_last_error(OverlayReason reason) { return OverlayError::with_code(reason, GetLastError()); }
OverlayError error_without_code(OverlayReason reason) { return OverlayError{reason, std::nullopt}; }

// The objects that selecting the bitmap and the font into the memory context replaced, to be put back
// (last first) before the context is deleted.
class DcSelection {
 public:
  explicit DcSelection(HDC dc) : dc_(dc) {}
  ~DcSelection() { restore(); }
  bool select(HGDIOBJ object) {
    HGDIOBJ old = SelectObject(dc_, object);
    if (old == nullptr || old == HGDI_ERROR) return false;
    replaced_.push_back(old);
    return true;
  }
  void restore() {
    if (dc_ == nullptr) return;
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) SelectObject(dc_, *it);
    replaced_.clear();
    DeleteDC(dc_);
    dc_ = nullptr;
  }

 private:
  HDC dc_;
  std::vector<HGDIOBJ> replaced_;
};

// The drawing surface: a top-down 32-bit DIB section as large as the virtual screen, the font and the
// memory context that holds both. Released in the order the context needs.
struct OverlayPicture {
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  HDC dc = nullptr;
  std::unique_ptr<DcSelection> selection;
  OverlayPixels pixels;
  ~OverlayPicture() {
    if (selection) selection->restore();
    if (bitmap) DeleteObject(bitmap);
    if (font) DeleteObject(font);
  }
};

Result<std::unique_ptr<OverlayPicture>, OverlayError> make_picture(const Rect& screen, const OverlaySizes& sizes) {
  auto picture = std::make_unique<OverlayPicture>();
  const std::uint64_t count = static_cast<std::uint64_t>(std::max(screen.width, 0)) *
                              static_cast<std::uint64_t>(std::max(screen.height, 0));
  if (screen.width <= 0 || screen.height <= 0 || count >= (std::uint64_t{1} << 61)) {
    return err(error_without_code(OverlayReason::NoBitmap));
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = screen.width;
  info.bmiHeader.biHeight = -screen.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  SetLastError(0);
  picture->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture->bitmap == nullptr) return err(error_from_last_error(OverlayReason::NoBitmap));
  if (bits == nullptr || reinterpret_cast<std::uintptr_t>(bits) % 4 != 0) {
    return err(error_without_code(OverlayReason::NoBitmap));
  }
  picture->pixels = OverlayPixels{static_cast<std::uint32_t*>(bits), screen.width, screen.height};

  picture->font = CreateFontW(sizes.font_height, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              L"Segoe UI");
  if (picture->font == nullptr) return err(error_without_code(OverlayReason::NoFont));
  picture->dc = CreateCompatibleDC(nullptr);
  if (picture->dc == nullptr) return err(error_without_code(OverlayReason::NoContext));
  picture->selection = std::make_unique<DcSelection>(picture->dc);
  if (!picture->selection->select(picture->bitmap) || !picture->selection->select(picture->font)) {
    return err(error_without_code(OverlayReason::NoSelection));
  }
  SetBkMode(picture->dc, TRANSPARENT);
  SetTextColor(picture->dc, RGB(0xFF, 0xFF, 0xFF));
  fill_rect(picture->pixels, {0, 0, screen.width, screen.height}, kOverlayVeil);
  return picture;
}

// Text and monitors through GDI on the picture's memory context.
class GdiCanvas final : public OverlayCanvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}
  std::optional<TextSize> measure_text(std::string_view text) override {
    const auto wide = text_to_utf16(text);
    if (!wide) return std::nullopt;
    RECT r{0, 0, 0, 0};
    if (DrawTextW(dc_, wide->c_str(), static_cast<int>(wide->size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX) ==
        0) {
      return std::nullopt;
    }
    return TextSize{r.right, r.bottom};
  }
  void draw_text(std::string_view text, const Edges& box) override {
    const auto wide = text_to_utf16(text);
    if (!wide) return;
    RECT r{box.left, box.top, box.right, box.bottom};
    DrawTextW(dc_, wide->c_str(), static_cast<int>(wide->size()), &r,
              DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    GdiFlush();
  }
  std::optional<Rect> monitor_near(Point p) override {
    HMONITOR monitor = MonitorFromPoint(POINT{p.x, p.y}, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    const RECT& r = info.rcMonitor;
    return Rect{r.left, r.top, saturating_sub(r.right, r.left), saturating_sub(r.bottom, r.top)};
  }

 private:
  HDC dc_;
};

// Hands the whole picture to the layered window; the Windows error code on failure (none when
// Windows gave 0).
std::optional<std::optional<std::uint32_t>> present(HWND window, const Rect& screen, const OverlayPicture& picture) {
  POINT destination{screen.x, screen.y};
  SIZE size{screen.width, screen.height};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  SetLastError(0);
  if (UpdateLayeredWindow(window, nullptr, &destination, &size, picture.dc, &source, 0, &blend, ULW_ALPHA)) {
    return std::nullopt;
  }
  const DWORD code = GetLastError();
  return code == 0 ? std::optional<std::uint32_t>() : std::optional<std::uint32_t>(code);
}

void close_overlay_window(HWND window) {
  ReleaseCapture();
  DestroyWindow(window);
}

std::optional<OverlayInput> overlay_input(const MSG& msg) {
  const Point at{static_cast<std::int16_t>(msg.lParam & 0xFFFF), static_cast<std::int16_t>((msg.lParam >> 16) & 0xFFFF)};
  using Kind = OverlayInput::Kind;
  switch (msg.message) {
    case WM_KEYDOWN: return OverlayInput{Kind::KeyDown, static_cast<std::uint32_t>(msg.wParam), {}};
    case WM_MOUSEMOVE: return OverlayInput{Kind::MouseMove, 0, at};
    case WM_LBUTTONDOWN: return OverlayInput{Kind::LeftDown, 0, at};
    case WM_LBUTTONUP: return OverlayInput{Kind::LeftUp, 0, at};
    case WM_RBUTTONDOWN: return OverlayInput{Kind::RightDown, 0, at};
    case WM_RBUTTONUP: return OverlayInput{Kind::RightUp, 0, at};
    default: return std::nullopt;
  }
}

// Steps 2 to 15 of one pick: everything between receiving the task and delivering its result.
Outcome run_pick(const OverlayTask& task) {
  const Rect screen = virtual_screen();
  const OverlaySizes sizes = OverlaySizes::for_scale(GetDpiForSystem(), task.scale);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return error_from_last_error(OverlayReason::NoModule);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = overlay_window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
  wc.lpszClassName = kOverlayClass;
  if (RegisterClassExW(&wc) == 0) return error_from_last_error(OverlayReason::NoClass);

  Outcome outcome = PickResult::cancel();
  {
    auto picture = make_picture(screen, sizes);
    if (!picture) {
      outcome = picture.error();
    } else {
      const std::wstring title = text_to_utf16(task.hint).value_or(std::wstring());
      SetLastError(0);
      HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kOverlayClass, title.c_str(),
                                    WS_POPUP, screen.x, screen.y, screen.width, screen.height, nullptr, nullptr,
                                    instance, nullptr);
      if (window == nullptr) {
        outcome = error_from_last_error(OverlayReason::NoWindow);
      } else {
        GdiCanvas canvas((*picture)->dc);
        OverlayPainter painter(screen, (*picture)->pixels, sizes, task.hint, task.position);
        painter.measure_hint(canvas);
        const Point cursor = cursor_position();
        painter.paint(canvas, saturating_sub(cursor.x, screen.x), saturating_sub(cursor.y, screen.y));
        if (const auto failed = present(window, screen, **picture)) {
          outcome = OverlayError{OverlayReason::NoFirstPaint, *failed};
        } else {
          ShowWindow(window, SW_SHOW);
          SetForegroundWindow(window);
          SetFocus(window);
          outcome = [&]() -> Outcome {
            OverlayPick pick(Point{screen.x, screen.y});
            MSG msg;
            while (true) {
              const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
              if (got == 0) return PickResult::cancel();
              if (got == -1) return error_from_last_error(OverlayReason::NoMessage);
              const auto input = msg.hwnd == window ? overlay_input(msg) : std::nullopt;
              if (!input) {
                DispatchMessageW(&msg);
                continue;
              }
              const OverlayReaction r = pick.react(*input);
              switch (r.action) {
                case OverlayReaction::Action::Nothing: break;
                case OverlayReaction::Action::Repaint:
                  // A failed repaint leaves what the window showed last.
                  if (painter.paint(canvas, r.at.x, r.at.y)) (void)present(window, screen, **picture);
                  break;
                case OverlayReaction::Action::Capture: SetCapture(window); break;
                case OverlayReaction::Action::Picked: return PickResult::at(r.at);
                case OverlayReaction::Action::Cancel: return PickResult::cancel();
              }
            }
          }();
        }
        close_overlay_window(window);
      }
    }
  }
  UnregisterClassW(kOverlayClass, instance);
  return outcome;
}

void overlay_thread(const Receiver<OverlayTask>& tasks) {
  std::optional<OverlayTask> task = tasks.recv();
  if (!task) return;
  const Outcome outcome = run_pick(*task);
  PickReply reply = std::move(task->reply);
  task.reset();  // the texts go before the answer
  reply.deliver(outcome);
}

}  // namespace

LRESULT CALLBACK overlay_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::optional<std::wstring> text_to_utf16(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::wstring wide = utf8_to_utf16(text);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return wide;
}

void start_overlay(OverlayTask task) {
  auto [sender, receiver] = channel<OverlayTask>();
  auto shared = std::make_shared<Receiver<OverlayTask>>(std::move(receiver));
  auto thread = spawn_thread("overlay", [shared] { overlay_thread(*shared); });
  if (!thread) {
    shared.reset();
    const auto code = static_cast<std::uint32_t>(thread.error().code);
    task.reply.deliver(OverlayError::with_code(OverlayReason::NoThread, code));
    return;
  }
  thread->detach();
  // A receiver that is gone already drops the task, whose reply then answers with a cancel.
  (void)sender.send(std::move(task));
}

}  // namespace quelk::win
