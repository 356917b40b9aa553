// Location pick to overlay shown: how long after "Pick location" the overlay is on the screen, seen from
// another connection, with a window of the bench's own below that draws itself as an application does.
//
//   bench_overlay_shown --below still|redrawing|terminal [--compositor] [--picks N]
//
// Each pick maps a stand-in main window over part of the window below and waits until it shows, then
// starts the overlay and hides the stand-in, as the program does on a click of "Pick location", and waits
// until the overlay shows: without a compositing manager its crosshair, at a point of the horizontal
// bar away from the stand-in; with one, the veil, at a point that the stand-in covered, over the window
// below. Then it presses Esc and waits for the pick's reply. "still" repaints only what an exposure asks
// for, at once; "redrawing" also redraws all of itself every 20 ms, as a video or a scrolling terminal
// does. "terminal" is an xterm with some lines of text on the bare screen, its right edge under the
// stand-in, which leaves its border and what it does not draw to the server's fill. With --compositor a
// compositing manager must be running on the screen (the bench waits up to 5 s for it).
//
// It prints "screen WxH", then a line a pick: the milliseconds from the click to the overlay shown,
// "timeout" when it did not show within 2 s, or "hidden" when the veil showed over the hidden window
// instead of the window below. Its exit code is 0 when every pick ended.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "quelk_core/channel.hpp"
#include "quelk_sys/overlay_geometry.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_overlay.hpp"

// After the program's headers: Xlib's macros (Status, None, Bool) would change them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kBelowColour = 0x28A0DC;    // (40, 160, 220)
constexpr std::uint32_t kStandInColour = 0xC85028;  // (200, 80, 40)
constexpr auto kShownBound = 2s;

// A colour under the overlay's veil, channel by channel as the overlay blends it.
std::uint32_t veiled(std::uint32_t rgb) {
  const std::uint32_t keep = 255 - (quelk::kOverlayVeil >> 24);
  return ((rgb >> 16 & 0xFF) * keep / 255) << 16 | ((rgb >> 8 & 0xFF) * keep / 255) << 8 | (rgb & 0xFF) * keep / 255;
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 2) return false;
  }
  return true;
}

enum class Scene : std::uint8_t { Still, Redrawing, Terminal };

struct Args {
  Scene below = Scene::Still;
  bool compositor = false;
  int picks = 25;
};

bool parse(int argc, char** argv, Args& a) {
  bool below = false;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--compositor") {
      a.compositor = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (k == "--below" && (v == "still" || v == "redrawing" || v == "terminal")) {
      a.below = v == "still" ? Scene::Still : v == "redrawing" ? Scene::Redrawing : Scene::Terminal;
      below = true;
    } else if (k == "--picks") {
      a.picks = std::atoi(v.c_str());
      if (a.picks < 1 || a.picks > 1000) return false;
    } else {
      return false;
    }
  }
  return below;
}

// The window below, on a connection and thread of its own: no background, so that what the server
// uncovers keeps the old pixels until the window has painted them.
class LowerWindow {
 public:
  LowerWindow(int width, int height, bool redrawing)
      : conn_(std::move(quelk::x11::Connection::open()).value()), width_(width), height_(height),
        redrawing_(redrawing) {
    Display* d = conn_.get();
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.override_redirect = True;
    a.event_mask = ExposureMask;
    w_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                       CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixmap | CWOverrideRedirect | CWEventMask, &a);
    gc_ = XCreateGC(d, w_, 0, nullptr);
    XSetForeground(d, gc_, kBelowColour);
    XMapWindow(d, w_);
    XFlush(d);
    thread_ = std::thread([this] { run(); });
  }
  LowerWindow(const LowerWindow&) = delete;
  LowerWindow& operator=(const LowerWindow&) = delete;
  ~LowerWindow() {
    stop_ = true;
    thread_.join();
    XFreeGC(conn_.get(), gc_);
    XDestroyWindow(conn_.get(), w_);
    XSync(conn_.get(), False);
  }

 private:
  void run() {
    Display* d = conn_.get();
    auto next = Clock::now() + 20ms;
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose) {
          XFillRectangle(d, w_, gc_, e.xexpose.x, e.xexpose.y, static_cast<unsigned>(e.xexpose.width),
                         static_cast<unsigned>(e.xexpose.height));
        }
      }
      const auto now = Clock::now();
      if (redrawing_ && now >= next) {
        XFillRectangle(d, w_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        // A late redraw moves the ones after it, as a frame timer does.
        next = std::max(next + 20ms, now + 20ms);
      }
      XFlush(d);
      // Woken by the next exposure or redraw, and at least every 20 ms to see whether to stop.
      const auto wait = redrawing_ ? std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()) : 20ms;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 20)));
    }
  }

  quelk::x11::Connection conn_;
  Window w_ = 0;
  GC gc_ = nullptr;
  int width_, height_;
  bool redrawing_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An xterm in the colour of the window below, started as a child of the bench: over the screen's height
// and five twelfths of its width, so that its right edge and border lie under the stand-in, with lines of
// text at its top, away from the point watched. Stopped with the bench.
class Terminal {
 public:
  // None when xterm could not be started.
  static std::unique_ptr<Terminal> start(int width, int height) {
    // The core "fixed" font's cells are 6 by 13 pixels.
    const std::string geometry = std::to_string(width * 5 / 12 / 6) + "x" + std::to_string(height / 13 + 1) + "+0+0";
    const std::string colour = "#28A0DC";
    const char* argv[] = {"xterm", "-geometry", geometry.c_str(), "-fn", "fixed", "-bg", colour.c_str(), "-fg",
                          "black", "-bw", "1", "+sb", "-e", "sh", "-c",
                          "i=0; while [ $i -lt 12 ]; do echo \"line $i of the terminal below\"; i=$((i+1)); done;"
                          " exec sleep 1000000",
                          nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(pid));
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  explicit Terminal(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// What another client sees of the screen: the pixels of the root (under a compositing manager, the
// screen as composited), read again whenever the server reports drawing at the point watched.
class Observer {
 public:
  static std::optional<Observer> open() {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c) != 0) {
      xcb_disconnect(c);
      return std::nullopt;
    }
    Observer o(c);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    o.screen_ = it.data;
    o.screen_number_ = screen_number;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) return std::nullopt;
    o.damage_event_ = ext->first_event + XCB_DAMAGE_NOTIFY;
    Reply<xcb_damage_query_version_reply_t> version{
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr), &std::free};
    if (!version) return std::nullopt;
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, o.screen_->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c);
    return o;
  }
  Observer(Observer&& other) noexcept
      : c_(std::exchange(other.c_, nullptr)), screen_(other.screen_), screen_number_(other.screen_number_),
        damage_event_(other.damage_event_) {}
  Observer& operator=(Observer&&) = delete;
  ~Observer() {
    if (c_) xcb_disconnect(c_);
  }

  int width() const { return screen_->width_in_pixels; }
  int height() const { return screen_->height_in_pixels; }
  // The pixels are 0xRRGGBB.
  bool true_colour() const {
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == screen_->root_visual) {
          return d.data->depth == 24 && v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                 v.data->blue_mask == 0xFF;
        }
      }
    }
    return false;
  }

  // Whether a compositing manager holds the screen's selection, waiting up to `bound` for one.
  bool compositor_runs(std::chrono::milliseconds bound) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number_);
    const auto length = static_cast<std::uint16_t>(name.size());
    Reply<xcb_intern_atom_reply_t> atom{
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, length, name.c_str()), nullptr), &std::free};
    if (!atom) return false;
    for (const auto until = Clock::now() + bound; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      Reply<xcb_get_selection_owner_reply_t> owner{
          xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom->atom), nullptr), &std::free};
      if (owner && owner->owner != XCB_NONE) return true;
    }
    return false;
  }

  // Forgets the drawing reported so far.
  void drain() {
    while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(c_), &std::free}) {
    }
  }

  // Waits until the pixel at (x, y) is one that `done` takes, reading it when the server reports drawing
  // there and at least every 10 ms; the last pixel read, or none once the connection broke.
  std::optional<std::uint32_t> wait_for(int x, int y, const std::function<bool(std::uint32_t)>& done,
                                        Clock::time_point deadline) {
    std::optional<std::uint32_t> last;
    auto next_read = Clock::now();
    for (;;) {
      bool drawn = false;
      while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(c_), &std::free}) {
        if ((e->response_type & 0x7F) != damage_event_) continue;
        const auto& r = reinterpret_cast<const xcb_damage_notify_event_t*>(e.get())->area;
        drawn = drawn || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
      }
      const auto now = Clock::now();
      if (drawn || now >= next_read) {
        last = pixel(x, y);
        if (!last || done(*last)) return last;
        next_read = Clock::now() + 10ms;
      }
      if (Clock::now() >= deadline) return last;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(next_read, deadline) - Clock::now());
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    }
  }

 private:
  explicit Observer(xcb_connection_t* c) : c_(c) {}

  std::optional<std::uint32_t> pixel(int x, int y) {
    Reply<xcb_get_image_reply_t> image{
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x),
                                          static_cast<std::int16_t>(y), 1, 1, ~0u),
                            nullptr),
        &std::free};
    if (!image || xcb_get_image_data_length(image.get()) < 4) return std::nullopt;
    const std::uint8_t* p = xcb_get_image_data(image.get());
    const bool msb = xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    return msb ? std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
               : std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }

  xcb_connection_t* c_;
  const xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  std::uint8_t damage_event_ = 0;
};

void tap_escape(Display* d) {
  const KeyCode key = XKeysymToKeycode(d, XK_Escape);
  XTestFakeKeyEvent(d, key, True, 0);
  XTestFakeKeyEvent(d, key, False, 0);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse(argc, argv, args)) {
    std::fprintf(stderr, "usage: bench_overlay_shown --below still|redrawing|terminal [--compositor] [--picks N]\n");
    return 2;
  }
  auto observer = Observer::open();
  auto conn = quelk::x11::Connection::open();
  int event = 0, error = 0, major = 0, minor = 0;
  if (!observer || !conn || !XTestQueryExtension(conn->get(), &event, &error, &major, &minor)) {
    std::fprintf(stderr, "no display with the damage and XTest extensions\n");
    return 1;
  }
  if (!observer->true_colour()) {
    std::fprintf(stderr, "the screen's pixels are not 24-bit red, green and blue\n");
    return 1;
  }
  if (args.compositor && !observer->compositor_runs(5000ms)) {
    std::fprintf(stderr, "no compositing manager runs on the screen\n");
    return 1;
  }
  Display* d = conn->get();
  const int width = observer->width(), height = observer->height();
  // The crosshair runs through the pointer and the hint box sits at the top: both away from the stand-in.
  XTestFakeMotionEvent(d, DefaultScreen(d), width - 20, height - 20, 0);
  const quelk::Rect frame{width / 6, height / 4, width / 3, height / 2};
  const int px = frame.x + frame.width / 2, py = frame.y + frame.height / 2;
  // Where the overlay shows first: the veil over what the stand-in covered, or the crosshair's bar.
  const int watch_x = px, watch_y = args.compositor ? py : height - 20;

  std::optional<LowerWindow> below;
  std::unique_ptr<Terminal> terminal;
  if (args.below == Scene::Terminal) {
    terminal = Terminal::start(width, height);
    const auto up = terminal ? observer->wait_for(px, py, [](std::uint32_t p) { return p == kBelowColour; },
                                                  Clock::now() + 10s)
                             : std::nullopt;
    if (!up || *up != kBelowColour) {
      std::fprintf(stderr, "xterm did not show\n");
      return 1;
    }
  } else {
    below.emplace(width, height, args.below == Scene::Redrawing);
  }
  XSetWindowAttributes a{};
  a.background_pixel = kStandInColour;
  a.override_redirect = True;
  const Window stand_in =
      XCreateWindow(d, DefaultRootWindow(d), frame.x, frame.y, static_cast<unsigned>(frame.width),
                    static_cast<unsigned>(frame.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWOverrideRedirect, &a);
  std::printf("screen %dx%d\n", width, height);
  std::fflush(stdout);
  quelk::x11::XOverlay overlay;
  int status = 0;
  for (int pick = 0; pick < args.picks && status == 0; ++pick) {
    XMapWindow(d, stand_in);
    XSync(d, False);
    const auto shown = observer->wait_for(px, py, [](std::uint32_t p) { return p == kStandInColour; },
                                          Clock::now() + 2s);
    if (!shown || *shown != kStandInColour) {
      std::fprintf(stderr, "the stand-in main window did not show\n");
      status = 1;
      break;
    }
    // Whatever the last pick's end set off below has settled.
    std::this_thread::sleep_for(100ms);
    observer->drain();

    auto [tx, rx] = quelk::channel<quelk::PickResult>();
    quelk::OverlayTask task{"Click where the clicks should go \xC2\xB7 Esc to cancel", "X {x} \xC2\xB7 Y {y}",
                            quelk::PickReply([sender = tx](quelk::PickResult r) { sender.send(r); })};
    const auto start = Clock::now();
    overlay.start(std::move(task));
    XUnmapWindow(d, stand_in);
    XFlush(d);
    const bool veil = args.compositor;
    const auto seen = observer->wait_for(
        watch_x, watch_y,
        [veil](std::uint32_t p) {
          return veil ? near(p, veiled(kBelowColour)) || near(p, veiled(kStandInColour)) : p == 0xFFFFFF;
        },
        start + kShownBound);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (seen && (veil ? near(*seen, veiled(kBelowColour)) : *seen == 0xFFFFFF)) {
      std::printf("%.1f\n", ms);
    } else if (seen && veil && near(*seen, veiled(kStandInColour))) {
      std::printf("hidden\n");
    } else {
      std::printf("timeout\n");
    }
    std::fflush(stdout);
    // Esc again while the overlay may not hold the keyboard yet.
    bool ended = false;
    for (const auto until = Clock::now() + 5s; !ended && Clock::now() < until;) {
      tap_escape(d);
      ended = rx.recv_for(250ms).has_value();
    }
    if (!ended) {
      std::fprintf(stderr, "the pick did not end\n");
      status = 1;
    }
  }
  XDestroyWindow(d, stand_in);
  XSync(d, False);
  return status;
}
