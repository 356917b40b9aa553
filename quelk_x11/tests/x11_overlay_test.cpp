#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quelk_core/channel.hpp"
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

// True once the overlay holds the pointer: another client's grab then fails.
bool overlay_is_up(Display* d) {
  for (int i = 0; i < 300; ++i) {
    int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) {
      XUngrabPointer(d, CurrentTime);
      XSync(d, False);
    } else {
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
  bool logs_failure = false;  // the pick ends as a cancel with the overlay's failure line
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
  ASSERT_TRUE(probe);
  auto input = XInput::open();
  ASSERT_TRUE(input);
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
  EXPECT_EQ(log.find("the overlay for picking a location failed") != std::string::npos, c.logs_failure) << log;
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
                                  PickResult::cancel(), true},
                      OverlayCase{"a_sent_unmap_leaves_it_up", Gesture::OtherClientSendsUnmap, PickResult::cancel()},
                      OverlayCase{"sent_button_events_pick_nothing", Gesture::OtherClientSendsButtons,
                                  PickResult::cancel()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the overlay on every screen the server offers ----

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
  ASSERT_TRUE(probe);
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
  ASSERT_TRUE(input);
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
        XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return std::vector<Seen>{{x, y, ~0ul}};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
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
  ASSERT_TRUE(other);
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

// A window that draws itself as toolkits do: no background, so what the server uncovers keeps what was on
// the screen until the window paints each exposed rectangle in its colour, 150 ms after its exposure.
// Override-redirect: no window manager frames it. Its events run on a thread with a connection of its
// own; the display's pixels are 24-bit red, green and blue.
class SlowWindow {
 public:
  SlowWindow(unsigned long colour) : conn_(std::move(Connection::open()).value()) {
    Display* d = conn_.get();
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.override_redirect = True;
    a.event_mask = ExposureMask;
    w_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
                       static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d))), 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &a);
    gc_ = XCreateGC(d, w_, 0, nullptr);
    XSetForeground(d, gc_, colour);
    XMapWindow(d, w_);
    XFlush(d);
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

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    Display* d = conn_.get();
    std::deque<std::pair<Clock::time_point, XRectangle>> due;
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose) {
          due.push_back({Clock::now() + 150ms, XRectangle{static_cast<short>(e.xexpose.x), static_cast<short>(e.xexpose.y),
                                                          static_cast<unsigned short>(e.xexpose.width),
                                                          static_cast<unsigned short>(e.xexpose.height)}});
        }
      }
      while (!due.empty() && due.front().first <= Clock::now()) {
        XFillRectangles(d, w_, gc_, &due.front().second, 1);
        due.pop_front();
      }
      XFlush(d);
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 5);
    }
  }

  Connection conn_;
  Window w_ = 0;
  GC gc_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Under a window manager the hidden window's frame stays on the screen until the window manager has
// heard of the unmap: the picture waits for the frame too, title bar included.
TEST(OverlayOverWhatWasHidden, AFramedWindowLeavesNoGhost) {
  QUELK_NEED_DISPLAY();
  testing::OwnDisplay display;
  ASSERT_TRUE(display.start({"-screen", "0", "1280x1024x24"}));
  testing::Child wm;
  ASSERT_TRUE(wm.start({"openbox"}, true));
  {
    const EndOnAnyXError other_code;
    auto probe = Connection::open();
    ASSERT_TRUE(probe);
    Display* d = probe->get();
    constexpr unsigned long kBelow = 0x28A0DC;  // (40, 160, 220)
    SlowWindow below(kBelow);
    // A window the window manager frames, grey as a toolkit's window.
    const Window hidden = XCreateSimpleWindow(d, DefaultRootWindow(d), 300, 300, 400, 300, 0, 0, 0x969696);
    XMapWindow(d, hidden);
    XSync(d, False);
    // Framed (its parent is no longer the root) and on the screen.
    std::optional<XRectangle> frame;
    for (int i = 0; i < 400 && !frame; ++i) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(d, hidden, &root, &parent, &children, &n) && children) XFree(children);
      XWindowAttributes a{};
      if (parent != root && parent != 0 && XGetWindowAttributes(d, hidden, &a) && a.map_state == IsViewable) {
        Window top = parent;
        while (XQueryTree(d, top, &root, &parent, &children, &n) && parent != root) {
          if (children) XFree(children);
          top = parent;
        }
        if (children) XFree(children);
        XWindowAttributes f{};
        XGetWindowAttributes(d, top, &f);
        frame = XRectangle{static_cast<short>(f.x), static_cast<short>(f.y), static_cast<unsigned short>(f.width),
                           static_cast<unsigned short>(f.height)};
      }
      std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(frame) << "openbox framed the window";
    ASSERT_GT(frame->height, 300) << "the frame has a title bar";
    below.lower();
    auto colour_at = [&](int px, int py) {
      XImage* image = XGetImage(d, DefaultRootWindow(d), px, py, 1, 1, AllPlanes, ZPixmap);
      const unsigned long p = image ? XGetPixel(image, 0, 0) : ~0ul;
      if (image) XDestroyImage(image);
      return p;
    };
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
      shown = colour_at(500, 450) == 0x969696 && colour_at(100, 100) == kBelow;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(shown) << "the framed window shows over the slow one";

    auto input = XInput::open();
    ASSERT_TRUE(input);
    ASSERT_TRUE((*input)->move_to({1270, 1010}));
    auto [tx, rx] = channel<PickResult>();
    XOverlay overlay;
    XUnmapWindow(d, hidden);
    XFlush(d);
    OverlayTask task = task_into(tx);
    task.hidden_window = hidden;
    overlay.start(std::move(task));
    ASSERT_TRUE(overlay_is_up(d));
    // The title bar's middle and the window's own area, away from the hint box and the pointer.
    std::string seen;
    bool right = false;
    for (int tries = 0; tries < 100 && !right; ++tries) {
      seen.clear();
      right = true;
      for (const auto& [px, py] : {std::pair{frame->x + frame->width / 2, frame->y + 5},
                                   std::pair{frame->x + 40, frame->y + frame->height / 2},
                                   std::pair{frame->x + frame->width - 40, frame->y + frame->height - 40}}) {
        const unsigned long p = colour_at(px, py);
        // Each channel under the veil: 153/255 of the window's below.
        const bool near = std::abs(static_cast<int>(p >> 16 & 0xFF) - 40 * 153 / 255) <= 2 &&
                          std::abs(static_cast<int>(p >> 8 & 0xFF) - 160 * 153 / 255) <= 2 &&
                          std::abs(static_cast<int>(p & 0xFF) - 220 * 153 / 255) <= 2;
        right = right && near;
        seen += " (" + std::to_string(px) + "," + std::to_string(py) + ") " + std::to_string(p >> 16 & 0xFF) + "," +
                std::to_string(p >> 8 & 0xFF) + "," + std::to_string(p & 0xFF);
      }
      if (!right) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(right) << "the screen showed" << seen;
    testing::tap_chord(d, {}, XK_Escape);
    ASSERT_TRUE(rx.recv_for(5s));
  }
  wm.stop();
  display.stop();
}

TEST(OverlayTest, OnlyOneAtATime) {
  QUELK_NEED_DISPLAY();
  auto probe = Connection::open();
  ASSERT_TRUE(probe);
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
