#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quelk_core/channel.hpp"
#include "quelk_sys/overlay_geometry.hpp"
#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_overlay.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_checked.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

struct OverlayRun {
  Receiver<PickResult> results;
  Connection probe;
};

constexpr const char* kHint = "Click where the clicks should go \xC2\xB7 Esc to cancel";

OverlayTask task_into(Sender<PickResult> tx) {
  return OverlayTask{kHint, "X {x} \xC2\xB7 Y {y}", PickReply([tx](PickResult r) { tx.send(r); })};
}

// The overlay's window, found as a desktop tool finds it: the top-level window with the hint as its
// title. Asked checked, so that the test's own requests meet no error handler either.
xcb_window_t overlay_window(Display* d) {
  xcb_connection_t* c = xcb_of(d);
  FirstError errors;
  const auto tree = errors.reply(xcb_query_tree_reply, c, xcb_query_tree(c, DefaultRootWindow(d)));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (property8(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256, errors) == kHint) return children[i];
  }
  return XCB_NONE;
}

// The other code of the process holds Xlib's error handler, and like Xlib's own it ends the process on
// any error: none of the overlay's may reach it.
class EndOnAnyXError {
 public:
  EndOnAnyXError() : before_(XSetErrorHandler(on_error)) {}
  ~EndOnAnyXError() { XSetErrorHandler(before_); }
  EndOnAnyXError(const EndOnAnyXError&) = delete;
  EndOnAnyXError& operator=(const EndOnAnyXError&) = delete;

 private:
  static int on_error(Display*, XErrorEvent* e) {
    std::fprintf(stderr, "an X error reached Xlib's error handler: code %d, request %d.%d, resource 0x%lx\n",
                 e->error_code, e->request_code, e->minor_code, e->resourceid);
    std::abort();
  }
  int (*before_)(Display*, XErrorEvent*);
};

// True once the overlay's window is on the screen and the overlay holds the pointer: another client's
// grab then fails. (The pick holds the pointer from its start, before its window is made.)
bool overlay_is_up(Display* d) {
  for (int i = 0; i < 300; ++i) {
    XWindowAttributes a{};
    const Window w = overlay_window(d);
    int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) {
      XUngrabPointer(d, CurrentTime);
      XSync(d, False);
    } else if (w != 0 && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

enum class Gesture {
  LeftClick,
  LeftDragged,
  RightClick,
  Escape,
  OtherClientUnmaps,
  OtherClientDestroysWhileMoving,
  OtherClientKillsIt,
  OtherClientSendsUnmap,
  OtherClientSendsButtons,
};

struct OverlayCase {
  const char* name;
  Gesture gesture;
  PickResult expected;
  // The pick ends as a cancel with the overlay's failure line, which gives this reason; none for no line.
  const char* failure = nullptr;
};

// Sends the overlay's window an event as another client may (SendEvent): not the user's.
void send_to(Display* d, Window w, long mask, XEvent e) {
  XSendEvent(d, w, False, mask, &e);
  XSync(d, False);
}

class OverlayPick : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayPick, DeliversOnce) {
  QUELK_NEED_DISPLAY();
  const OverlayCase& c = GetParam();
  const EndOnAnyXError other_code;
  auto probe = Connection::open();
  ASSERT_TRUE(probe) << probe.error().text();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->move_to({700, 500}));
  auto [tx, rx] = channel<PickResult>();
  XOverlay overlay;
  ::testing::internal::CaptureStderr();
  overlay.start(task_into(tx));
  if (!overlay_is_up(probe->get())) {
    ::testing::internal::GetCapturedStderr();
    FAIL() << "the overlay did not come up";
  }
  XInput& in = **input;
  xcb_connection_t* other = xcb_of(probe->get());
  std::atomic<bool> moving{true};
  std::thread mover;
  switch (c.gesture) {
    case Gesture::LeftClick:
      ASSERT_TRUE(in.move_to({512, 384}));
      std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(in.click({MouseButton::Left, false, Point{512, 384}}));
      break;
    case Gesture::LeftDragged:
      ASSERT_TRUE(in.press(MouseButton::Left, {100, 900}));
      std::this_thread::sleep_for(30ms);
      ASSERT_TRUE(in.release(MouseButton::Left, {300, 950}));
      break;
    case Gesture::RightClick:
      ASSERT_TRUE(in.click({MouseButton::Right, false, Point{512, 384}}));
      break;
    case Gesture::Escape:
      testing::tap_chord(probe->get(), {}, XK_Escape);
      break;
    case Gesture::OtherClientUnmaps: {
      const xcb_window_t w = overlay_window(probe->get());
      ASSERT_NE(w, XCB_NONE);
      EXPECT_EQ(first_error(other, {xcb_unmap_window_checked(other, w)}), 0);
      break;
    }
    case Gesture::OtherClientDestroysWhileMoving: {
      const xcb_window_t w = overlay_window(probe->get());
      ASSERT_NE(w, XCB_NONE);
      // Moves keep coming, so that the overlay still has pictures to show after the window went.
      mover = std::thread([&] {
        for (int i = 0; moving; ++i) {
          (void)in.move_to({300 + i % 400, 200 + i % 300});
          std::this_thread::sleep_for(1ms);
        }
      });
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(first_error(other, {xcb_destroy_window_checked(other, w)}), 0);
      break;
    }
    case Gesture::OtherClientKillsIt: {
      // As `xkill -id` does: the server closes the overlay's connection; this process lives on.
      const xcb_window_t w = overlay_window(probe->get());
      ASSERT_NE(w, XCB_NONE);
      EXPECT_EQ(first_error(other, {xcb_kill_client_checked(other, w)}), 0);
      break;
    }
    case Gesture::OtherClientSendsUnmap:
    case Gesture::OtherClientSendsButtons: {
      Display* d = probe->get();
      const Window w = overlay_window(d);
      ASSERT_NE(w, 0u);
      XEvent e{};
      if (c.gesture == Gesture::OtherClientSendsUnmap) {
        e.xunmap = {UnmapNotify, 0, True, d, w, w, False};
        send_to(d, w, StructureNotifyMask, e);
      } else {
        e.xbutton = {ButtonPress, 0, True, d, w, DefaultRootWindow(d), 0, CurrentTime, 200, 200, 200, 200, 0, Button1, True};
        send_to(d, w, ButtonPressMask, e);
        e.xbutton.type = ButtonRelease;
        send_to(d, w, ButtonReleaseMask, e);
      }
      // Long enough for the overlay to have drawn its first picture and read the events after it.
      EXPECT_FALSE(rx.recv_for(1s)) << "a sent event ended the pick";
      testing::tap_chord(d, {}, XK_Escape);
      break;
    }
  }
  auto result = rx.recv_for(5s);
  moving = false;
  if (mover.joinable()) mover.join();
  // Delivered once; a failure's log line follows its cancel.
  EXPECT_FALSE(rx.recv_for(200ms));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, c.expected);
  // A failure is delivered as a cancel too: only the log tells them apart.
  if (c.failure) {
    EXPECT_NE(log.find(std::string("the overlay for picking a location failed: ") + c.failure), std::string::npos)
        << log;
  } else {
    EXPECT_EQ(log.find("the overlay for picking a location failed"), std::string::npos) << log;
  }
  // the grabs and the window are gone with the overlay
  Display* d = probe->get();
  EXPECT_EQ(XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  EXPECT_EQ(XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  XUngrabKeyboard(d, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  EXPECT_EQ(overlay_window(d), XCB_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, OverlayPick,
    ::testing::Values(OverlayCase{"left_click", Gesture::LeftClick, PickResult::at({512, 384})},
                      OverlayCase{"left_dragged_picks_where_it_went_down", Gesture::LeftDragged,
                                  PickResult::at({100, 900})},
                      OverlayCase{"right_click_cancels", Gesture::RightClick, PickResult::cancel()},
                      OverlayCase{"escape_cancels", Gesture::Escape, PickResult::cancel()},
                      OverlayCase{"unmapped_by_another_client_cancels", Gesture::OtherClientUnmaps,
                                  PickResult::cancel()},
                      OverlayCase{"destroyed_by_another_client_while_moving_cancels",
                                  Gesture::OtherClientDestroysWhileMoving, PickResult::cancel()},
                      OverlayCase{"its_client_killed_by_another_cancels", Gesture::OtherClientKillsIt,
                                  PickResult::cancel(), "its connection to the display server was lost"},
                      OverlayCase{"a_sent_unmap_leaves_it_up", Gesture::OtherClientSendsUnmap, PickResult::cancel()},
                      OverlayCase{"sent_button_events_pick_nothing", Gesture::OtherClientSendsButtons,
                                  PickResult::cancel()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the overlay on every screen the server offers ----

// The pixel a window holds at a point; ~0 where it cannot be read.
unsigned long pixel_at(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long p = image ? XGetPixel(image, 0, 0) : ~0ul;
  if (image) XDestroyImage(image);
  return p;
}

// The pixel the screen shows at a point; ~0 where it cannot be read.
unsigned long colour_at(Display* d, int x, int y) { return pixel_at(d, DefaultRootWindow(d), x, y); }

struct ScreenCase {
  const char* name;
  std::vector<std::string> server;  // Xvfb's arguments after the display's
  bool picture;                     // the screen darkened (else a plain veil of the screen's black)
};

// A display of the row's own, as DISPLAY for the overlay and for the test's connections while it runs.
class OverlayScreens : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    QUELK_NEED_DISPLAY();
    ASSERT_TRUE(display_.start(GetParam().server)) << "Xvfb did not start";
  }
  void TearDown() override { display_.stop(); }

 private:
  testing::OwnDisplay display_;
};

// A channel's 8-bit value in a pixel, as the screen's visual lays it out.
unsigned channel_of(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

TEST_P(OverlayScreens, ShowsTheScreenVeiledAndPicks) {
  const ScreenCase& c = GetParam();
  const EndOnAnyXError other_code;
  auto probe = Connection::open();
  ASSERT_TRUE(probe) << probe.error().text();
  Display* d = probe->get();
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  const Visual* visual = DefaultVisual(d, DefaultScreen(d));
  // Four stripes of pure red, green, blue and white, which the server paints itself.
  const std::array<unsigned long, 4> masks{visual->red_mask, visual->green_mask, visual->blue_mask,
                                           visual->red_mask | visual->green_mask | visual->blue_mask};
  for (int i = 0; i < 4; ++i) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = c.picture ? masks[i] : static_cast<unsigned long>(i + 2);
    const Window stripe = XCreateWindow(d, DefaultRootWindow(d), i * width / 4, 0, width / 4 + 1,
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(d, stripe);
  }
  XSync(d, False);
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  // The crosshair runs through the pointer, its label beside it: both away from the points read.
  ASSERT_TRUE((*input)->move_to({width - 2, height - 2}));

  auto [tx, rx] = channel<PickResult>();
  XOverlay overlay;
  overlay.start(task_into(tx));
  ASSERT_TRUE(overlay_is_up(d));
  // Rows at the top, the middle and near the bottom: the picture goes in bands, each a request.
  struct Seen {
    int x, y;
    unsigned long pixel;
  };
  auto read_points = [&] {
    std::vector<Seen> wrong;
    for (int i = 0; i < 4; ++i) {
      for (int y : {2, height / 2, height - 40}) {
        const int x = i * width / 4 + width / 8;
        const unsigned long p = colour_at(d, x, y);
        if (p == ~0ul) return std::vector<Seen>{{x, y, ~0ul}};
        bool right = p == BlackPixel(d, DefaultScreen(d));
        if (c.picture) {
          right = true;
          for (int ch = 0; ch < 3; ++ch) {
            const bool lit = (masks[static_cast<std::size_t>(i)] & masks[static_cast<std::size_t>(ch)]) != 0;
            const unsigned want = lit ? 255u * 153 / 255 : 0u;
            const unsigned got = channel_of(p, masks[static_cast<std::size_t>(ch)]);
            // The screen's channels may be of fewer bits than eight.
            right = right && got + 9 >= want && got <= want + 9;
          }
        }
        if (!right) wrong.push_back({x, y, p});
      }
    }
    return wrong;
  };
  std::vector<Seen> wrong;
  for (int tries = 0; tries < 100 && !(wrong = read_points()).empty(); ++tries) std::this_thread::sleep_for(20ms);
  for (const Seen& s : wrong) ADD_FAILURE() << "at " << s.x << "," << s.y << " the screen shows 0x" << std::hex << s.pixel;

  const Point at{width / 3, height / 2};
  ASSERT_TRUE((*input)->click({MouseButton::Left, false, at}));
  auto result = rx.recv_for(5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(at));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OverlayScreens,
    ::testing::Values(ScreenCase{"full_hd", {"-screen", "0", "1920x1080x24"}, true},
                      ScreenCase{"odd_width", {"-screen", "0", "1811x600x24"}, true},
                      // a band of the picture fills the server's request limit to the byte
                      ScreenCase{"band_at_the_request_limit", {"-screen", "0", "1811x600x24", "-maxbigreqsize", "1"}, true},
                      ScreenCase{"depth_16", {"-screen", "0", "1024x768x16"}, true},
                      ScreenCase{"depth_30", {"-screen", "0", "1024x768x30"}, true},
                      ScreenCase{"depth_8_colour_map", {"-screen", "0", "1024x768x8"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An open menu of another program holds the mouse while it is open; one held past the overlay's second
// of trying is named in the log.
TEST(OverlayTest, AGrabThatAnotherProgramKeepsIsNamed) {
  QUELK_NEED_DISPLAY();
  auto other = Connection::open();
  ASSERT_TRUE(other) << other.error().text();
  Display* d = other->get();
  ASSERT_EQ(XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XSync(d, False);
  auto [tx, rx] = channel<PickResult>();
  XOverlay overlay;
  ::testing::internal::CaptureStderr();
  overlay.start(task_into(tx));
  auto result = rx.recv_for(5s);
  EXPECT_FALSE(rx.recv_for(200ms));  // delivered once; the log line follows the cancel
  const std::string log = ::testing::internal::GetCapturedStderr();
  XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
  EXPECT_NE(log.find("the overlay for picking a location failed: another program holds the mouse or the keyboard"),
            std::string::npos)
      << log;
  EXPECT_EQ(overlay_window(d), XCB_NONE);
}

// ---- what the hidden window covered ----

// How a slow window below looks and behaves.
struct SlowLook {
  unsigned long colour = 0;                 // what the application draws
  std::optional<unsigned long> background;  // what the server fills, where the window has a background
  XRectangle at{};                          // zero width: the whole screen
  std::chrono::milliseconds delay{150};     // from an exposure to its drawing
  // The band of rows it draws in, as a terminal draws its lines of text; elsewhere it leaves the window to
  // its background. None: all of it.
  std::optional<std::pair<short, short>> draws_rows{};
  // A child window of its own with a background and a border, which it never draws: all of that is the
  // server's, as an Xt program's widgets are.
  std::optional<XRectangle> child{};
  unsigned long child_background = 0;
};

// A window that draws itself slowly: each exposed rectangle in its colour, a while after its exposure.
// Without a background (as toolkits make theirs) what the server uncovers keeps what was on the screen
// until then; with one, the server fills it at once. Override-redirect: no window manager frames it. Its
// events run on a thread with a connection of its own; the display's pixels are 24-bit red, green and
// blue. It counts the clicks and keys that reach it, as a program below would take them.
class SlowWindow {
 public:
  explicit SlowWindow(SlowLook look) : conn_(testing::connect()), look_(look) {
    Display* d = conn_.get();
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.background_pixel = look.background.value_or(0);
    a.override_redirect = True;
    a.event_mask = ExposureMask | ButtonPressMask | KeyPressMask;
    XRectangle at = look.at;
    if (at.width == 0) {
      at = {0, 0, static_cast<unsigned short>(DisplayWidth(d, DefaultScreen(d))),
            static_cast<unsigned short>(DisplayHeight(d, DefaultScreen(d)))};
    }
    w_ = XCreateWindow(d, DefaultRootWindow(d), at.x, at.y, at.width, at.height, 0, CopyFromParent, InputOutput,
                       CopyFromParent, (look.background ? CWBackPixel : CWBackPixmap) | CWOverrideRedirect | CWEventMask,
                       &a);
    gc_ = XCreateGC(d, w_, 0, nullptr);
    XSetForeground(d, gc_, look.colour);
    if (look.child) {
      const XRectangle& r = *look.child;
      const Window child = XCreateSimpleWindow(d, w_, r.x, r.y, r.width, r.height, 3, look.colour, look.child_background);
      XMapWindow(d, child);
    }
    // Synced: a window that the test maps next is stacked above this one.
    XMapWindow(d, w_);
    XSync(d, False);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowWindow() {
    stop_ = true;
    thread_.join();
    XFreeGC(conn_.get(), gc_);
  }
  // Below every other window, those that a window manager stacks included.
  void lower() {
    XLowerWindow(conn_.get(), w_);
    XSync(conn_.get(), False);
  }
  int input_seen() const { return input_; }

 private:
  void run() {
    Display* d = conn_.get();
    std::deque<std::pair<std::chrono::steady_clock::time_point, XRectangle>> due;
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose) {
          int top = e.xexpose.y, bottom = e.xexpose.y + e.xexpose.height;
          if (look_.draws_rows) {
            top = std::max(top, int{look_.draws_rows->first});
            bottom = std::min(bottom, int{look_.draws_rows->second});
          }
          if (top >= bottom) continue;
          due.push_back({std::chrono::steady_clock::now() + look_.delay,
                         XRectangle{static_cast<short>(e.xexpose.x), static_cast<short>(top),
                                    static_cast<unsigned short>(e.xexpose.width), static_cast<unsigned short>(bottom - top)}});
        } else if (e.type == ButtonPress || e.type == KeyPress) {
          ++input_;
        }
      }
      while (!due.empty() && due.front().first <= std::chrono::steady_clock::now()) {
        XFillRectangles(d, w_, gc_, &due.front().second, 1);
        due.pop_front();
      }
      XFlush(d);
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 5);
    }
  }

  Connection conn_;
  SlowLook look_;
  Window w_ = 0;
  GC gc_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> input_{0};
  std::thread thread_;
};

// Waits until each place shows its colour.
bool shows(Display* d, const std::vector<std::pair<XPoint, unsigned long>>& expected) {
  for (int i = 0; i < 100; ++i) {
    bool all = true;
    for (const auto& [at, colour] : expected) all = all && colour_at(d, at.x, at.y) == colour;
    if (all) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The top-level window that holds `w` (its frame under a window manager) and its rectangle, once `w` is
// framed (when `framed`) and on the screen.
std::optional<std::pair<Window, XRectangle>> shown_top_level(Display* d, Window w, bool framed) {
  for (int i = 0; i < 400; ++i) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) && children) XFree(children);
    XWindowAttributes a{};
    if ((parent != root || !framed) && parent != 0 && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
      Window top = w;
      while (XQueryTree(d, top, &root, &parent, &children, &n) && parent != root) {
        if (children) XFree(children);
        top = parent;
      }
      if (children) XFree(children);
      XWindowAttributes f{};
      XGetWindowAttributes(d, top, &f);
      return std::pair{top, XRectangle{static_cast<short>(f.x), static_cast<short>(f.y),
                                       static_cast<unsigned short>(f.width), static_cast<unsigned short>(f.height)}};
    }
    std::this_thread::sleep_for(25ms);
  }
  return std::nullopt;
}

// Starts xcompmgr on the display, fading windows in and out where asked, and waits until it holds the
// screen's compositing manager selection.
::testing::AssertionResult start_xcompmgr(testing::Child& compositor, bool fading = false) {
  std::vector<std::string> command{"xcompmgr"};
  if (fading) command.insert(command.end(), {"-f", "-F"});
  if (!compositor.start(command, true)) return ::testing::AssertionFailure() << "xcompmgr did not start";
  auto probe = Connection::open();
  if (!probe) return ::testing::AssertionFailure() << "no connection to the display";
  Display* d = probe->get();
  const Atom manager = XInternAtom(d, "_NET_WM_CM_S0", False);
  for (int i = 0; i < 500; ++i) {
    if (XGetSelectionOwner(d, manager) != 0) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(10ms);
  }
  return ::testing::AssertionFailure() << "xcompmgr holds no compositing manager's selection";
}

enum class HiddenBy {
  Openbox,        // a window that openbox frames, hidden as the program hides it
  FrameTakenDown, // a frame of our own taken down as a window manager does before the pick starts
  // The window back on the root before the pick starts and its frame taken down only after the pick has
  // looked at the screen, as fluxbox does at times
  FrameTakenDownLate,
  Bare,           // a window of its own, no window manager
};

struct HiddenCase {
  const char* name;
  HiddenBy hidden_by;
  bool under_title_bar_only;                // the slow window lies under the title bar and nowhere else
  std::optional<unsigned long> background;  // the slow window's background, if any
  bool compositor = false;                  // xcompmgr runs: the windows below keep their pixels
  bool fading = false;                      // and fades windows in and out
  // The frame that the pick is told instead of the one on the screen: one that another client's frame
  // extents could make, at the end of the coordinates.
  std::optional<Rect> told_frame = std::nullopt;
  // The slow window draws a band of rows over its background and has a child with a border: it leaves
  // the rest to the server, as a terminal or an Xt program does.
  bool draws_a_band = false;
};

class OverlayOverWhatWasHidden : public ::testing::TestWithParam<HiddenCase> {};

// The picture of the screen shows the slow window below, veiled, and not what the hidden window left.
TEST_P(OverlayOverWhatWasHidden, ShowsTheSlowWindowBelow) {
  QUELK_NEED_DISPLAY();
  const HiddenCase& c = GetParam();
  testing::OwnDisplay display;
  ASSERT_TRUE(display.start({"-screen", "0", "1280x800x24"}));
  testing::Child wm;
  if (c.hidden_by == HiddenBy::Openbox) {
    ASSERT_TRUE(wm.start({"openbox"}, true));
  }
  testing::Child compositor;
  if (c.compositor) {
    ASSERT_TRUE(start_xcompmgr(compositor, c.fading));
  }
  {
    const EndOnAnyXError other_code;
    auto probe = Connection::open();
    ASSERT_TRUE(probe) << probe.error().text();
    Display* d = probe->get();
    constexpr unsigned long kBelow = 0x28A0DC;  // (40, 160, 220)
    constexpr unsigned long kGrey = 0x969696;   // as a toolkit's window
    constexpr short kTitle = 30;                // the title bar of the frame of our own
    // A window grey as a toolkit's, at 300,300 (its frame's title bar above it, where it has one).
    XSetWindowAttributes a{};
    a.background_pixel = kGrey;
    a.override_redirect = c.hidden_by != HiddenBy::Openbox;
    Window frame_of_our_own = 0;
    Window parent = DefaultRootWindow(d);
    int x = 300, y = 300;
    const bool frame_taken_down = c.hidden_by == HiddenBy::FrameTakenDown || c.hidden_by == HiddenBy::FrameTakenDownLate;
    if (frame_taken_down) {
      frame_of_our_own = XCreateWindow(d, parent, 300, 300 - kTitle, 400, 300 + kTitle, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
      XMapWindow(d, frame_of_our_own);
      parent = frame_of_our_own;
      x = 0;
      y = kTitle;
    }
    const Window hidden = XCreateWindow(d, parent, x, y, 400, 300, 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(d, hidden);
    XSync(d, False);
    const auto top = shown_top_level(d, hidden, c.hidden_by == HiddenBy::Openbox);
    ASSERT_TRUE(top) << "the window is on the screen";
    const XRectangle frame = top->second;
    int client_x = 0, client_y = 0;
    Window child = 0;
    XTranslateCoordinates(d, hidden, DefaultRootWindow(d), 0, 0, &client_x, &client_y, &child);
    const short title = static_cast<short>(client_y - frame.y);  // openbox's or ours; 0 for a bare window
    if (c.under_title_bar_only) {
      ASSERT_GT(title, 10) << "the frame has a title bar";
    }
    SlowLook look{kBelow, c.background};
    if (c.under_title_bar_only) look.at = {frame.x, frame.y, frame.width, static_cast<unsigned short>(title)};
    // The band runs through the middle of the hidden window; above it, the background and the child.
    constexpr unsigned long kChild = 0x3CB371;
    if (c.draws_a_band) {
      look.draws_rows = {static_cast<short>(frame.y + 100), static_cast<short>(frame.y + frame.height)};
      look.child = XRectangle{static_cast<short>(frame.x + 250), static_cast<short>(frame.y + 10), 80, 60};
      look.child_background = kChild;
    }
    SlowWindow below(look);
    below.lower();
    ASSERT_TRUE(shows(d, {{{static_cast<short>(client_x + 200), static_cast<short>(client_y + 150)}, kGrey}}))
        << "the window shows over the slow one";
    // Where the picture is looked at: away from the hint box and the pointer.
    // Each with the colour it shows under the veil.
    std::vector<std::pair<XPoint, unsigned long>> places;
    if (title > 0) {
      places.push_back({{static_cast<short>(frame.x + frame.width / 2), static_cast<short>(frame.y + 5)}, kBelow});
    }
    if (!c.under_title_bar_only) {
      places.push_back({{static_cast<short>(frame.x + 40), static_cast<short>(frame.y + frame.height / 2)}, kBelow});
      places.push_back(
          {{static_cast<short>(frame.x + frame.width - 40), static_cast<short>(frame.y + frame.height - 40)}, kBelow});
    }
    if (c.draws_a_band) {
      places.push_back({{static_cast<short>(frame.x + 100), static_cast<short>(frame.y + 40)}, *c.background});
      places.push_back({{static_cast<short>(frame.x + 290), static_cast<short>(frame.y + 40)}, kChild});
      ASSERT_TRUE(shows(d, {{{100, static_cast<short>(frame.y + 200)}, kBelow}, {{100, 100}, *c.background}}))
          << "the slow window is on the screen";
    } else if (!c.under_title_bar_only) {
      ASSERT_TRUE(shows(d, {{{100, 100}, kBelow}})) << "the slow window is on the screen";
    }

    auto input = XInput::open();
    ASSERT_TRUE(input) << input.error().text();
    ASSERT_TRUE((*input)->move_to({1270, 790}));
    auto [tx, rx] = channel<PickResult>();
    XOverlay overlay;
    if (frame_taken_down) {
      // As a window manager that unmanages quickly: the client goes back to the root, hidden, and its
      // frame is gone before the pick looks for it, or goes later.
      XUnmapWindow(d, hidden);
      XReparentWindow(d, hidden, DefaultRootWindow(d), 300, 300);
      if (c.hidden_by == HiddenBy::FrameTakenDown) XDestroyWindow(d, frame_of_our_own);
      // The pick's first look at the screen ends with a window of its own that goes.
      if (c.hidden_by == HiddenBy::FrameTakenDownLate) XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
      XSync(d, False);
    } else {
      XUnmapWindow(d, hidden);
      XFlush(d);
    }
    OverlayTask task = task_into(tx);
    task.hidden_window = hidden;
    task.hidden_frame = c.told_frame.value_or(Rect{frame.x, frame.y, frame.width, frame.height});
    overlay.start(std::move(task));
    if (c.hidden_by == HiddenBy::FrameTakenDownLate) {
      bool looked = false;
      for (int i = 0; i < 500 && !looked; ++i) {
        XEvent e;
        while (!looked && XCheckTypedWindowEvent(d, DefaultRootWindow(d), DestroyNotify, &e)) {
          looked = e.xdestroywindow.window != hidden && e.xdestroywindow.window != frame_of_our_own;
        }
        if (!looked) std::this_thread::sleep_for(1ms);
      }
      EXPECT_TRUE(looked) << "the pick took a window of its own off the screen";
      XDestroyWindow(d, frame_of_our_own);
      XSelectInput(d, DefaultRootWindow(d), NoEventMask);
      XSync(d, False);
    }
    ASSERT_TRUE(overlay_is_up(d));
    std::string seen;
    bool right = false;
    for (int tries = 0; tries < 100 && !right; ++tries) {
      if (overlay_window(d) == XCB_NONE) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      seen.clear();
      right = true;
      for (const auto& [at, colour] : places) {
        const unsigned long p = colour_at(d, at.x, at.y);
        // Each channel under the veil: 153/255 of the window's below.
        bool near = true;
        for (int shift : {16, 8, 0}) {
          near = near && std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(colour >> shift & 0xFF) * 153 / 255) <= 2;
        }
        right = right && near;
        seen += " (" + std::to_string(at.x) + "," + std::to_string(at.y) + ") " + std::to_string(p >> 16 & 0xFF) +
                "," + std::to_string(p >> 8 & 0xFF) + "," + std::to_string(p & 0xFF);
      }
      // A picture of the screen is taken once: a wrong one stays wrong, and a right one shows at once.
      // Under a compositing manager the veil lies over the live screen, and a fade takes its time.
      if (!right) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(right) << "the screen showed" << seen;
    testing::tap_chord(d, {}, XK_Escape);
    ASSERT_TRUE(rx.recv_for(5s));
  }
  compositor.stop();
  wm.stop();
  display.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Hidden, OverlayOverWhatWasHidden,
    ::testing::Values(
        HiddenCase{"framed_by_openbox", HiddenBy::Openbox, false, std::nullopt},
        HiddenCase{"framed_by_openbox_slow_window_under_the_title_bar_only", HiddenBy::Openbox, true, std::nullopt},
        HiddenCase{"frame_taken_down_before_the_start", HiddenBy::FrameTakenDown, true, std::nullopt},
        HiddenCase{"slow_window_with_a_black_background", HiddenBy::Bare, false, 0x000000},
        HiddenCase{"slow_window_with_a_coloured_background", HiddenBy::Bare, false, 0xC86432},
        HiddenCase{"frame_taken_down_after_the_pick_looked", HiddenBy::FrameTakenDownLate, false, 0xC86432},
        HiddenCase{"slow_window_drawing_a_band_over_its_background", HiddenBy::Bare, false, 0xC86432, false, false,
                   std::nullopt, true},
        HiddenCase{"under_a_compositing_manager", HiddenBy::Bare, false, std::nullopt, true},
        HiddenCase{"framed_by_openbox_under_a_compositing_manager", HiddenBy::Openbox, false, std::nullopt, true},
        HiddenCase{"told_a_frame_past_the_largest_coordinates", HiddenBy::Bare, false, std::nullopt, false, false,
                   Rect{INT32_MAX - 100, INT32_MAX - 100, 400, 300}},
        // The hidden window fades out for a while after it went: under the veil, once the fade has run.
        HiddenCase{"under_a_compositing_manager_that_fades", HiddenBy::Bare, false, std::nullopt, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the window's first picture, and the veil over the live screen ----

// A plain window of one colour over the whole screen, drawn by the server.
void fill_screen(Display* d, unsigned long colour) {
  XSetWindowAttributes a{};
  a.background_pixel = colour;
  a.override_redirect = True;
  const auto width = static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d)));
  const auto height = static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d)));
  const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapWindow(d, w);
  XSync(d, False);
}

constexpr unsigned long kBelowColour = 0x28A0DC;  // (40, 160, 220)
constexpr unsigned long kBelowVeiled = 0x186084;  // each channel at 153/255 under the veil

// A display of the test's own, xcompmgr on it where asked, one colour over the whole screen, and the
// pointer in the bottom right corner: the crosshair and its label away from the points read, the hint at
// the top centre.
class OverPlainScreen : public ::testing::Test {
 protected:
  void show_plain_screen(bool compositing) {
    ASSERT_TRUE(display_.start({"-screen", "0", "1280x800x24"}));
    if (compositing) {
      ASSERT_TRUE(start_xcompmgr(compositor_));
    }
    auto probe = Connection::open();
    ASSERT_TRUE(probe) << probe.error().text();
    probe_ = std::move(*probe);
    d = probe_->get();
    fill_screen(d, kBelowColour);
    ASSERT_TRUE(shows(d, {{{100, 100}, kBelowColour}}));
    auto input = XInput::open();
    ASSERT_TRUE(input) << input.error().text();
    input_ = *input;
    ASSERT_TRUE(input_->move_to({1270, 790}));
  }
  void TearDown() override {
    input_.reset();
    probe_.reset();
    compositor_.stop();
    display_.stop();
  }
  XInput& in() { return *input_; }

  Display* d = nullptr;

 private:
  testing::OwnDisplay display_;
  testing::Child compositor_;
  std::optional<Connection> probe_;
  std::shared_ptr<XInput> input_;
};

struct FirstPictureCase {
  const char* name;
  bool compositor;      // xcompmgr runs
  unsigned long pixel;  // what the window holds where it shows only the veil
};
void PrintTo(const FirstPictureCase& c, std::ostream* out) { *out << c.name; }

class OverlayFirstPicture : public OverPlainScreen, public ::testing::WithParamInterface<FirstPictureCase> {};

// The window holds its picture from the moment it is mapped, so a click that comes right then picks on
// the overlay the user sees. What it holds is read as soon as the server reports the map, with the
// server serving this client alone.
TEST_P(OverlayFirstPicture, IsInTheWindowWhenItIsMapped) {
  QUELK_NEED_DISPLAY();
  const FirstPictureCase& c = GetParam();
  const EndOnAnyXError other_code;
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(c.compositor));
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  auto [tx, rx] = channel<PickResult>();
  XOverlay overlay;
  overlay.start(task_into(tx));
  const std::array<XPoint, 3> places{XPoint{100, 400}, XPoint{640, 600}, XPoint{1100, 300}};
  std::vector<unsigned long> held;
  Window w = 0;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (w == 0 && std::chrono::steady_clock::now() < until) {
    while (w == 0 && XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != MapNotify) continue;
      XGrabServer(d);
      FirstError errors;
      if (property8(xcb_of(d), ev.xmap.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256, errors) == kHint) {
        w = ev.xmap.window;
        for (const XPoint& at : places) held.push_back(pixel_at(d, w, at.x, at.y));
      }
      XUngrabServer(d);
      XSync(d, False);
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (w == 0) poll(&p, 1, 10);
  }
  ASSERT_NE(w, 0u) << "the overlay's window was mapped";
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(held[i], c.pixel) << "at " << places[i].x << "," << places[i].y << " the window held 0x" << std::hex
                                << held[i];
  }
  const Point at{640, 400};
  ASSERT_TRUE(in().click({MouseButton::Left, false, at}));
  const auto result = rx.recv_for(5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(at));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OverlayFirstPicture,
    ::testing::Values(FirstPictureCase{"picture_of_the_screen", false, kBelowVeiled},
                      // the veil itself, black at its alpha, which the compositing manager lays over the screen
                      FirstPictureCase{"veil_under_a_compositing_manager", true, kOverlayVeil}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a compositing manager the veil lies over the live screen: a window that shows below the overlay
// while it is up shows through it, and the crosshair follows the pointer.
TEST_F(OverPlainScreen, UnderACompositingManagerWhatIsBelowShowsThroughAsItChanges) {
  QUELK_NEED_DISPLAY();
  const EndOnAnyXError other_code;
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(true));
  auto [tx, rx] = channel<PickResult>();
  XOverlay overlay;
  overlay.start(task_into(tx));
  ASSERT_TRUE(overlay_is_up(d));
  ASSERT_TRUE(shows(d, {{{300, 300}, kBelowVeiled}}));

  // A window that comes while the overlay is up, between it and the window below.
  constexpr unsigned long kLate = 0xC86432, kLateVeiled = 0x783C1E;  // (200, 100, 50), then (120, 60, 30)
  XSetWindowAttributes a{};
  a.background_pixel = kLate;
  a.override_redirect = True;
  const Window late = XCreateWindow(d, DefaultRootWindow(d), 200, 200, 300, 200, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XWindowChanges under{};
  under.sibling = overlay_window(d);
  under.stack_mode = Below;
  ASSERT_NE(under.sibling, 0u);
  XConfigureWindow(d, late, CWSibling | CWStackMode, &under);
  XMapWindow(d, late);
  XSync(d, False);
  EXPECT_TRUE(shows(d, {{{300, 300}, kLateVeiled}, {{100, 100}, kBelowVeiled}}))
      << "the screen showed 0x" << std::hex << colour_at(d, 300, 300) << " over the late window";

  ASSERT_TRUE(in().move_to({640, 600}));
  EXPECT_TRUE(shows(d, {{{640, 700}, 0xFFFFFF}, {{900, 600}, 0xFFFFFF}, {{1270, 700}, kBelowVeiled}}))
      << "the crosshair follows the pointer";
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = rx.recv_for(5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

// When the input comes, in the program's order: the overlay started, then the window hidden.
enum class InputWhen {
  // while the pick waits for the window below, once the focus it takes shows that it holds the input
  HoldSeen,
  // at the hide, right as the start returns, before the pick's thread can have done anything
  AtTheHide,
};

struct EarlyInputCase {
  const char* name;
  InputWhen when;
};

class OverlayEarlyInput : public ::testing::TestWithParam<EarlyInputCase> {};

// What the user clicks or types between the start of a pick and its window on the screen goes to the
// pick, which counts it for nothing, and reaches no program below.
TEST_P(OverlayEarlyInput, ReachesNoProgram) {
  QUELK_NEED_DISPLAY();
  testing::OwnDisplay display;
  ASSERT_TRUE(display.start({"-screen", "0", "1280x800x24"}));
  {
    const EndOnAnyXError other_code;
    auto probe = Connection::open();
    ASSERT_TRUE(probe) << probe.error().text();
    Display* d = probe->get();
    // Slow enough that the pick is still waiting for it when the click comes.
    SlowWindow below({0x28A0DC, std::nullopt, {}, 300ms});
    XSetWindowAttributes a{};
    a.background_pixel = 0x969696;
    a.override_redirect = True;
    const Window hidden = XCreateWindow(d, DefaultRootWindow(d), 300, 300, 400, 300, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(d, hidden);
    XSync(d, False);
    ASSERT_TRUE(shows(d, {{{500, 450}, 0x969696}, {{100, 100}, 0x28A0DC}}));
    auto input = XInput::open();
    ASSERT_TRUE(input) << input.error().text();
    ASSERT_TRUE((*input)->move_to({100, 100}));
    // The pick's hold of the keyboard is seen by the focus it takes from this window, with no grab of our
    // own: a probing grab at the wrong moment would make the pick's single early try fail.
    a.event_mask = FocusChangeMask;
    const Window focused = XCreateWindow(d, DefaultRootWindow(d), 1260, 780, 10, 10, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(d, focused);
    XSync(d, False);
    XSetInputFocus(d, focused, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    auto [tx, rx] = channel<PickResult>();
    XOverlay overlay;
    OverlayTask task = task_into(tx);
    task.hidden_window = hidden;
    task.hidden_frame = {300, 300, 400, 300};
    overlay.start(std::move(task));
    if (GetParam().when == InputWhen::HoldSeen) {
      XUnmapWindow(d, hidden);
      XFlush(d);
      bool held = false;
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (!held && std::chrono::steady_clock::now() < until) {
        while (!held && XPending(d) > 0) {
          XEvent ev;
          XNextEvent(d, &ev);
          held = ev.type == FocusOut && ev.xfocus.window == focused && ev.xfocus.mode == NotifyGrab;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (!held) poll(&p, 1, 10);
      }
      ASSERT_TRUE(held);
    }
    // From here until the input is in, the server serves only this client: the pick cannot make its
    // window meanwhile, however late the input comes.
    XGrabServer(d);
    if (GetParam().when == InputWhen::AtTheHide) XUnmapWindow(d, hidden);
    XSync(d, False);
    EXPECT_EQ(overlay_window(d), XCB_NONE) << "the mouse is held before the overlay's window is made";
    // Keys go to the window under the mouse again, the program below, unless the pick holds them.
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XTestFakeButtonEvent(d, Button1, True, CurrentTime);
    XTestFakeButtonEvent(d, Button1, False, CurrentTime);
    testing::tap_chord(d, {}, XK_a);
    XUngrabServer(d);
    XSync(d, False);
    ASSERT_TRUE(overlay_is_up(d));
    // The click before the window showed picked nothing: the pick still waits.
    EXPECT_FALSE(rx.recv_for(300ms));
    testing::tap_chord(d, {}, XK_Escape);
    const auto result = rx.recv_for(5s);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, PickResult::cancel());
    EXPECT_EQ(below.input_seen(), 0);
  }
  display.stop();
}

INSTANTIATE_TEST_SUITE_P(When, OverlayEarlyInput,
                         ::testing::Values(EarlyInputCase{"once_the_pick_holds_it", InputWhen::HoldSeen},
                                           EarlyInputCase{"at_the_hide_right_after_the_start", InputWhen::AtTheHide}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayTest, OnlyOneAtATime) {
  QUELK_NEED_DISPLAY();
  auto probe = Connection::open();
  ASSERT_TRUE(probe) << probe.error().text();
  auto [tx, rx] = channel<PickResult>();
  auto [tx2, rx2] = channel<PickResult>();
  XOverlay overlay;
  overlay.start(task_into(tx));
  ASSERT_TRUE(overlay_is_up(probe->get()));
  ::testing::internal::CaptureStderr();
  overlay.start(task_into(tx2));
  auto second = rx2.recv_for(1s);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, PickResult::cancel());
  EXPECT_NE(log.find("the overlay for picking a location failed"), std::string::npos) << log;
  testing::tap_chord(probe->get(), {}, XK_Escape);
  auto first = rx.recv_for(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, PickResult::cancel());
}

}  // namespace
}  // namespace quelk::x11
