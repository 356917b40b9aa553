#include "quelk_x11/x11_overlay.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "quelk_core/thread.hpp"
#include "quelk_sys/overlay_geometry.hpp"
#include "quelk_x11/x11_display.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {

std::atomic<bool> g_overlay_running{false};

// The overlay's font speaks Latin-1; other characters show as '?'.
std::string latin1(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      out += '?';
      i += (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    }
  }
  return out;
}

struct ImageFree {
  void operator()(XImage* i) const { XDestroyImage(i); }
};
using Image = std::unique_ptr<XImage, ImageFree>;

class XCanvas final : public OverlayCanvas {
 public:
  XCanvas(Display* d, OverlayPixels picture) : d_(d), picture_(picture) {
    font_ = XLoadQueryFont(d, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1");
    if (!font_) font_ = XLoadQueryFont(d, "fixed");
  }
  ~XCanvas() override {
    if (font_) XFreeFont(d_, font_);
  }
  std::optional<TextSize> measure_text(std::string_view text) override {
    if (!font_) return std::nullopt;
    std::string s = latin1(text);
    return TextSize{XTextWidth(font_, s.data(), static_cast<int>(s.size())), font_->ascent + font_->descent};
  }
  void draw_text(std::string_view text, const Edges& box) override {
    if (!font_ || box.width() <= 0 || box.height() <= 0) return;
    std::string s = latin1(text);
    Window root = DefaultRootWindow(d_);
    unsigned depth = static_cast<unsigned>(DefaultDepth(d_, DefaultScreen(d_)));
    Pixmap pm = XCreatePixmap(d_, root, static_cast<unsigned>(box.width()), static_cast<unsigned>(box.height()), depth);
    GC gc = XCreateGC(d_, pm, 0, nullptr);
    XSetForeground(d_, gc, BlackPixel(d_, DefaultScreen(d_)));
    XFillRectangle(d_, pm, gc, 0, 0, static_cast<unsigned>(box.width()), static_cast<unsigned>(box.height()));
    XSetForeground(d_, gc, WhitePixel(d_, DefaultScreen(d_)));
    XSetFont(d_, gc, font_->fid);
    int w = XTextWidth(font_, s.data(), static_cast<int>(s.size()));
    int x = (box.width() - w) / 2;
    int y = (box.height() - (font_->ascent + font_->descent)) / 2 + font_->ascent;
    XDrawString(d_, pm, gc, x, y, s.data(), static_cast<int>(s.size()));
    Image img(XGetImage(d_, pm, 0, 0, static_cast<unsigned>(box.width()), static_cast<unsigned>(box.height()),
                        AllPlanes, ZPixmap));
    if (img) {
      for (int py = 0; py < box.height(); ++py) {
        for (int px = 0; px < box.width(); ++px) {
          if ((XGetPixel(img.get(), px, py) & 0xFFFFFF) == 0) continue;
          std::int64_t tx = std::int64_t{box.left} + px, ty = std::int64_t{box.top} + py;
          if (tx < 0 || ty < 0 || tx >= picture_.width || ty >= picture_.height) continue;
          picture_.pixels[ty * picture_.width + tx] = kOverlayCrosshair;
        }
      }
    }
    XFreeGC(d_, gc);
    XFreePixmap(d_, pm);
  }
  std::optional<Rect> monitor_near(Point screen) override {
    std::optional<Rect> best;
    std::int64_t best_distance = 0;
    for (const Rect& r : monitor_rects(d_)) {
      std::int64_t dx = screen.x < r.x ? std::int64_t{r.x} - screen.x
                        : screen.x >= std::int64_t{r.x} + r.width ? std::int64_t{screen.x} - r.x - r.width + 1 : 0;
      std::int64_t dy = screen.y < r.y ? std::int64_t{r.y} - screen.y
                        : screen.y >= std::int64_t{r.y} + r.height ? std::int64_t{screen.y} - r.y - r.height + 1 : 0;
      std::int64_t distance = dx * dx + dy * dy;
      if (!best || distance < best_distance) {
        best = r;
        best_distance = distance;
      }
    }
    return best;
  }

 private:
  Display* d_;
  OverlayPixels picture_;
  XFontStruct* font_ = nullptr;
};

// Shows the picture over the darkened screen: each pixel of the picture (premultiplied) laid over the
// screenshot, for the rectangle given.
class Frame {
 public:
  Frame(Display* d, Window w, XImage* shot, const std::vector<std::uint32_t>& picture, int width, int height)
      : d_(d), w_(w), shot_(shot), picture_(picture), width_(width), height_(height) {
    gc_ = XCreateGC(d, w, 0, nullptr);
  }
  ~Frame() { XFreeGC(d_, gc_); }

  void show(Edges r) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    if (r.width() <= 0 || r.height() <= 0) return;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        std::uint32_t src = picture_[static_cast<std::size_t>(y) * width_ + x];
        unsigned long base = XGetPixel(shot_, x, y);
        std::uint32_t a = src >> 24;
        auto channel = [&](int shift) {
          std::uint32_t s = (src >> shift) & 0xFF;
          std::uint32_t b = (base >> shift) & 0xFF;
          return std::min<std::uint32_t>(255, s + b * (255 - a) / 255);
        };
        XPutPixel(out_.get(), x, y, (channel(16) << 16) | (channel(8) << 8) | channel(0));
      }
    }
    XPutImage(d_, w_, gc_, out_.get(), r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
              static_cast<unsigned>(r.height()));
  }

  bool make_output() {
    char* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(shot_->bytes_per_line) * height_));
    if (!data) return false;
    out_.reset(XCreateImage(d_, DefaultVisual(d_, DefaultScreen(d_)), static_cast<unsigned>(shot_->depth), ZPixmap, 0,
                            data, static_cast<unsigned>(width_), static_cast<unsigned>(height_), shot_->bitmap_pad,
                            shot_->bytes_per_line));
    if (!out_) std::free(data);
    return out_ != nullptr;
  }

 private:
  Display* d_;
  Window w_;
  XImage* shot_;
  const std::vector<std::uint32_t>& picture_;
  int width_, height_;
  GC gc_;
  Image out_;
};

bool grab_all(Display* d, Window w) {
  // The window was just mapped; a grab may need a moment until it is viewable.
  for (int i = 0; i < 100; ++i) {
    int p = XGrabPointer(d, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
    int k = p == GrabSuccess ? XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) : !GrabSuccess;
    if (p == GrabSuccess && k == GrabSuccess) return true;
    if (p == GrabSuccess) XUngrabPointer(d, CurrentTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::variant<PickResult, OverlayError> pick(OverlayTask& task) {
  using R = OverlayError::Reason;
  auto conn = Connection::open();
  if (!conn) return OverlayError{R::NoWindow, std::nullopt};
  Display* d = conn->get();
  Window root = DefaultRootWindow(d);
  int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  Image shot(XGetImage(d, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
  if (!shot || shot->bits_per_pixel != 32) return OverlayError{R::NoBitmap, std::nullopt};
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height, kOverlayVeil);
  OverlayPixels pixels{picture.data(), width, height};

  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  attrs.cursor = XCreateFontCursor(d, 34);  // the crosshair cursor
  Window w = XCreateWindow(d, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
  if (!w) return OverlayError{R::NoWindow, std::nullopt};
  XStoreName(d, w, task.hint.c_str());
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(task.hint.data()), static_cast<int>(task.hint.size()));
  XMapRaised(d, w);
  XSync(d, False);

  struct WindowCleanup {
    Display* d;
    Window w;
    Cursor c;
    ~WindowCleanup() {
      XUngrabKeyboard(d, CurrentTime);
      XUngrabPointer(d, CurrentTime);
      XDestroyWindow(d, w);
      XFreeCursor(d, c);
      XSync(d, False);
    }
  } cleanup{d, w, attrs.cursor};

  Frame frame(d, w, shot.get(), picture, width, height);
  if (!frame.make_output()) return OverlayError{R::NoBitmap, std::nullopt};
  XCanvas canvas(d, pixels);
  Rect screen{0, 0, width, height};
  OverlayPainter painter(screen, pixels, OverlaySizes::for_dpi(96), task.hint, task.position);
  painter.measure_hint(canvas);
  if (!grab_all(d, w)) return OverlayError{R::NoWindow, std::nullopt};

  Window r = 0, c = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, root, &r, &c, &rx, &ry, &wx, &wy, &mask);
  painter.paint(canvas, rx, ry);
  frame.show({0, 0, width, height});
  XFlush(d);

  OverlayPick state(Point{0, 0});
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    OverlayInput in;
    switch (ev.type) {
      case Expose:
        frame.show({ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height});
        continue;
      case MotionNotify:
        in = {OverlayInput::Kind::MouseMove, 0, {ev.xmotion.x_root, ev.xmotion.y_root}};
        break;
      case ButtonPress:
      case ButtonRelease: {
        bool down = ev.type == ButtonPress;
        Point at{ev.xbutton.x_root, ev.xbutton.y_root};
        if (ev.xbutton.button == Button1) {
          in = {down ? OverlayInput::Kind::LeftDown : OverlayInput::Kind::LeftUp, 0, at};
        } else if (ev.xbutton.button == Button3) {
          in = {down ? OverlayInput::Kind::RightDown : OverlayInput::Kind::RightUp, 0, at};
        } else {
          continue;
        }
        break;
      }
      case KeyPress:
        in = {OverlayInput::Kind::KeyDown,
              XLookupKeysym(&ev.xkey, 0) == XK_Escape ? kOverlayEscapeKey : 0u, {}};
        break;
      default:
        continue;
    }
    OverlayReaction reaction = state.react(in);
    switch (reaction.action) {
      case OverlayReaction::Action::Picked:
        return PickResult::at(reaction.at);
      case OverlayReaction::Action::Cancel:
        return PickResult::cancel();
      case OverlayReaction::Action::Repaint: {
        std::array<std::optional<Edges>, 4> before;
        for (std::size_t i = 0; i < 4; ++i) before[i] = painter.drawn(static_cast<OverlayPainter::Part>(i));
        if (!painter.paint(canvas, reaction.at.x, reaction.at.y)) break;
        for (std::size_t i = 0; i < 4; ++i) {
          if (before[i]) frame.show(*before[i]);
          if (auto now = painter.drawn(static_cast<OverlayPainter::Part>(i))) frame.show(*now);
        }
        XFlush(d);
        break;
      }
      default:
        break;  // the grab already holds the mouse
    }
  }
}

}  // namespace

void XOverlay::start(OverlayTask task) {
  if (g_overlay_running.exchange(true)) {
    task.reply.deliver(OverlayError{OverlayError::Reason::NoClass, std::nullopt});
    return;
  }
  auto shared = std::make_shared<OverlayTask>(std::move(task));
  auto thread = spawn_thread("overlay", [shared] {
    auto outcome = pick(*shared);
    g_overlay_running = false;
    shared->reply.deliver(outcome);
  });
  if (!thread) {
    g_overlay_running = false;
    shared->reply.deliver(OverlayError::with_code(OverlayError::Reason::NoThread, static_cast<std::uint32_t>(thread.error().code)));
  }
}

}  // namespace quelk::x11
