#include "qt/native_frame.hpp"

#include <QGuiApplication>
#include <QWindow>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelorin {
namespace {

#ifdef _WIN32
// The window's outer rectangle and its client area's origin, both in physical pixels of the screen.
struct NativeFrame {
  RECT outer{};
  POINT client{0, 0};
};

std::optional<NativeFrame> native_frame(const QWindow& w) {
  // Only the windows platform's handles are windows of the system (the offscreen one counts its own).
  if (!w.handle() || QGuiApplication::platformName() != QLatin1String("windows")) return std::nullopt;
  const auto hwnd = reinterpret_cast<HWND>(w.winId());
  NativeFrame f;
  if (IsIconic(hwnd) || !GetWindowRect(hwnd, &f.outer) || !ClientToScreen(hwnd, &f.client)) return std::nullopt;
  return f;
}
#endif

}  // namespace

std::optional<QPoint> native_frame_position(const QWindow& w) {
#ifdef _WIN32
  if (const auto f = native_frame(w)) return QPoint(f->outer.left, f->outer.top);
#else
  (void)w;
#endif
  return std::nullopt;
}

std::optional<QPoint> native_client_offset(const QWindow& w) {
#ifdef _WIN32
  if (const auto f = native_frame(w)) return QPoint(f->client.x - f->outer.left, f->client.y - f->outer.top);
#else
  (void)w;
#endif
  return std::nullopt;
}

}  // namespace pelorin
