#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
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
#include "../src/x11_overlay_marks.hpp"
#include "../src/x11_overlay_pace.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHint = "Click where the clicks should go \xC2\xB7 Esc to cancel";

OverlayTask task_into(Sender<PickResult> tx, std::string hint, double scale) {
  return OverlayTask{std::move(hint), "X {x} \xC2\xB7 Y {y}", PickReply([tx](PickResult r) { tx.send(r); }), scale};
}

// A pick of the test's, ended when the test leaves however it failed: only one overlay runs at a time,
// and a pick left up would refuse every pick of the tests after it.
class TestPick {
 public:
  TestPick() {
    auto [tx, rx] = channel<PickResult>();
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }
  TestPick(const TestPick&) = delete;
  TestPick& operator=(const TestPick&) = delete;
  ~TestPick() {
    if (!started_ || ended_) return;
    if (auto conn = Connection::open()) testing::tap_chord(conn->get(), {}, XK_Escape);
    if (!rx_->recv_for(5s)) std::fprintf(stderr, "a pick of this test did not end at Esc\n");
  }
  // `scale`: the program's windows' device pixel ratio; 0 for none.
  void start(std::string hint = kHint, double scale = 0) {
    started_ = true;
    overlay_.start(task_into(*tx_, std::move(hint), scale));
  }
  // The pick's result, once it comes within the time.
  std::optional<PickResult> result(std::chrono::milliseconds limit = 5s) {
    auto r = rx_->recv_for(limit);
    if (r) ended_ = true;
    return r;
  }

 private:
  XOverlay overlay_;
  std::optional<Sender<PickResult>> tx_;
  std::optional<Receiver<PickResult>> rx_;
  bool started_ = false, ended_ = false;
};

// The overlay's window that takes the input, found as a desktop tool finds it: the top-level window
// with the hint as its title. Asked checked, so that the test's own requests meet no error handler either.
xcb_window_t overlay_window(Display* d, const std::string& hint = kHint) {
  xcb_connection_t* c = xcb_of(d);
  const auto name = static_cast<xcb_atom_t>(XInternAtom(d, "_NET_WM_NAME", False));
  const auto utf8 = static_cast<xcb_atom_t>(XInternAtom(d, "UTF8_STRING", False));
  FirstError errors;
  const auto tree = errors.reply(xcb_query_tree_reply, c, xcb_query_tree(c, DefaultRootWindow(d)));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (property8(c, children[i], name, utf8, 256, errors) == hint) return children[i];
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
bool overlay_is_up(Display* d, const std::string& hint = kHint) {
  for (int i = 0; i < 300; ++i) {
    XWindowAttributes a{};
    const Window w = overlay_window(d, hint);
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
  TestPick pick;
  ::testing::internal::CaptureStderr();
  pick.start();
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
      // Moves keep coming, so that the overlay still has marks to move after the window went.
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
      // Long enough for the overlay to have shown its marks and read the events after them.
      EXPECT_FALSE(pick.result(1s)) << "a sent event ended the pick";
      testing::tap_chord(d, {}, XK_Escape);
      break;
    }
  }
  auto result = pick.result(5s);
  moving = false;
  if (mover.joinable()) mover.join();
  // Delivered once; a failure's log line follows its cancel.
  EXPECT_FALSE(pick.result(200ms));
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

// ---- the marks over the live screen, on every screen the server offers ----

// The pixel a window holds at a point; ~0 where it cannot be read.
unsigned long pixel_at(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long p = image ? XGetPixel(image, 0, 0) : ~0ul;
  if (image) XDestroyImage(image);
  return p;
}

// The pixel the screen shows at a point; ~0 where it cannot be read.
unsigned long colour_at(Display* d, int x, int y) { return pixel_at(d, DefaultRootWindow(d), x, y); }

// A pixel's colour as 8-bit red, green and blue, through the screen's colour map: for screens of any
// depth and visual.
std::array<unsigned, 3> rgb_of(Display* d, unsigned long pixel) {
  XColor c{};
  c.pixel = pixel;
  XQueryColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
  return {c.red / 257u, c.green / 257u, c.blue / 257u};
}

// Whether two colours match within what a screen of fewer bits a channel can hold.
bool alike(const std::array<unsigned, 3>& a, const std::array<unsigned, 3>& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (a[i] + 9 < b[i] || b[i] + 9 < a[i]) return false;
  }
  return true;
}

struct ScreenCase {
  const char* name;
  std::vector<std::string> server;  // Xvfb's arguments after the display's
};

// A display of the row's own, as DISPLAY for the overlay and for the test's connections while it runs.
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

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

// The screen shows as it is, not darkened and not a picture: what each window holds, and the marks in
// their colours over it.
TEST_P(OverlayScreens, ShowsTheLiveScreenWithTheMarksAndPicks) {
  const EndOnAnyXError other_code;
  auto probe = Connection::open();
  ASSERT_TRUE(probe) << probe.error().text();
  Display* d = probe->get();
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  // Four stripes of pixels that the server paints itself: on a screen of colour-map indices, four
  // entries of its map.
  const Visual* visual = DefaultVisual(d, DefaultScreen(d));
  const bool channels = visual->red_mask != 0;
  const std::array<unsigned long, 4> pixels =
      channels ? std::array<unsigned long, 4>{visual->red_mask, visual->green_mask, visual->blue_mask,
                                              visual->red_mask | visual->green_mask | visual->blue_mask}
               : std::array<unsigned long, 4>{2, 3, 4, 5};
  for (int i = 0; i < 4; ++i) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = pixels[static_cast<std::size_t>(i)];
    const Window stripe = XCreateWindow(d, DefaultRootWindow(d), i * width / 4, 0, width / 4 + 1,
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(d, stripe);
  }
  XSync(d, False);
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  // The crosshair runs through the pointer, its label beside it: both away from the stripes' points.
  ASSERT_TRUE((*input)->move_to({width - 2, height - 2}));

  TestPick pick;
  pick.start();
  ASSERT_TRUE(overlay_is_up(d));
  struct Seen {
    const char* what;
    int x, y;
    std::array<unsigned, 3> wanted;
  };
  std::vector<Seen> expected;
  for (int i = 0; i < 4; ++i) {
    for (int y : {2, height / 2, height - 40}) {
      expected.push_back({"a stripe", i * width / 4 + width / 8, y, rgb_of(d, pixels[static_cast<std::size_t>(i)])});
    }
  }
  expected.push_back({"the vertical bar", width - 2, height / 2, {255, 255, 255}});
  expected.push_back({"the horizontal bar", width / 3, height - 2, {255, 255, 255}});
  // The hint box's padding above its text, at the top middle of the screen.
  expected.push_back({"the hint box", width / 2, 24 + 2, {0x20, 0x20, 0x20}});
  auto wrong = [&] {
    std::vector<std::pair<Seen, std::array<unsigned, 3>>> out;
    for (const Seen& s : expected) {
      const auto got = rgb_of(d, colour_at(d, s.x, s.y));
      if (!alike(got, s.wanted)) out.emplace_back(s, got);
    }
    return out;
  };
  std::vector<std::pair<Seen, std::array<unsigned, 3>>> seen;
  for (int tries = 0; tries < 100 && !(seen = wrong()).empty(); ++tries) std::this_thread::sleep_for(20ms);
  for (const auto& [s, got] : seen) {
    ADD_FAILURE() << s.what << " at " << s.x << "," << s.y << " shows " << got[0] << "," << got[1] << "," << got[2]
                  << " where it should be " << s.wanted[0] << "," << s.wanted[1] << "," << s.wanted[2];
  }

  const Point at{width / 3, height / 2};
  ASSERT_TRUE((*input)->click({MouseButton::Left, false, at}));
  auto result = pick.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(at));
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayScreens,
                         ::testing::Values(ScreenCase{"full_hd", {"-screen", "0", "1920x1080x24"}},
                                           ScreenCase{"odd_width", {"-screen", "0", "1811x600x24"}},
                                           ScreenCase{"depth_16", {"-screen", "0", "1024x768x16"}},
                                           ScreenCase{"depth_30", {"-screen", "0", "1024x768x30"}},
                                           ScreenCase{"depth_8_colour_map", {"-screen", "0", "1024x768x8"}}),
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
  TestPick pick;
  ::testing::internal::CaptureStderr();
  pick.start();
  auto result = pick.result(5s);
  EXPECT_FALSE(pick.result(200ms));  // delivered once; the log line follows the cancel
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

// ---- what lies below, live ----

// How a slow window below looks and behaves.
struct SlowLook {
  unsigned long colour = 0;                 // what the application draws
  std::optional<unsigned long> background;  // what the server fills, where the window has a background
  XRectangle at{};                          // zero width: the whole screen
  std::chrono::milliseconds delay{150};     // from an exposure to its drawing
  // Where it draws something else every so often, as a text cursor blinks in a terminal, an editor or a
  // text field; none: nowhere.
  std::optional<XRectangle> blinks{};
  std::chrono::milliseconds blink_every{100};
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
  int input_seen() const { return input_; }

 private:
  void run() {
    Display* d = conn_.get();
    using Clock = std::chrono::steady_clock;
    std::deque<std::pair<Clock::time_point, XRectangle>> due;
    auto blink = Clock::now() + look_.blink_every;
    bool lit = false;
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose) {
          due.push_back({Clock::now() + look_.delay,
                         XRectangle{static_cast<short>(e.xexpose.x), static_cast<short>(e.xexpose.y),
                                    static_cast<unsigned short>(e.xexpose.width),
                                    static_cast<unsigned short>(e.xexpose.height)}});
        } else if (e.type == ButtonPress || e.type == KeyPress) {
          ++input_;
        }
      }
      while (!due.empty() && due.front().first <= Clock::now()) {
        XFillRectangles(d, w_, gc_, &due.front().second, 1);
        due.pop_front();
      }
      if (look_.blinks && Clock::now() >= blink) {
        lit = !lit;
        XSetForeground(d, gc_, lit ? 0xFFFFFF : look_.colour);
        XFillRectangles(d, w_, gc_, &*look_.blinks, 1);
        XSetForeground(d, gc_, look_.colour);
        blink += look_.blink_every;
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

// Waits until each place shows its colour, looking every 20 ms at least `looks` times.
bool shows(Display* d, const std::vector<std::pair<XPoint, unsigned long>>& expected, int looks = 100) {
  for (int i = 0; i < looks; ++i) {
    bool all = true;
    for (const auto& [at, colour] : expected) all = all && colour_at(d, at.x, at.y) == colour;
    if (all) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// How a test's screen is composited.
enum class Compositing : std::uint8_t {
  Off,  // no compositing manager
  Blends,           // xcompmgr blends the windows
  BlendsAndFades,   // and fades them in and out
  LeftToTheServer,  // xcompmgr lets the server composite the windows by itself (automatic redirection)
};

// Starts xcompmgr on the display as asked and waits until it holds the screen's compositing manager
// selection.
::testing::AssertionResult start_xcompmgr(testing::Child& compositor, Compositing how = Compositing::Blends) {
  std::vector<std::string> command{"xcompmgr"};
  if (how == Compositing::BlendsAndFades) command.insert(command.end(), {"-f", "-F"});
  if (how == Compositing::LeftToTheServer) command.emplace_back("-a");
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

// A window of one colour, drawn by the server; the whole screen where no place is given.
Window plain_window(Display* d, unsigned long colour, std::optional<XRectangle> at = std::nullopt) {
  XSetWindowAttributes a{};
  a.background_pixel = colour;
  a.override_redirect = True;
  const XRectangle r = at.value_or(XRectangle{0, 0, static_cast<unsigned short>(DisplayWidth(d, DefaultScreen(d))),
                                              static_cast<unsigned short>(DisplayHeight(d, DefaultScreen(d)))});
  const Window w = XCreateWindow(d, DefaultRootWindow(d), r.x, r.y, r.width, r.height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

constexpr unsigned long kBelowColour = 0x28A0DC;  // (40, 160, 220)
constexpr unsigned long kBelowVeiled = 0x186084;  // each channel at 153/255 under the veil
constexpr unsigned long kHiddenColour = 0x969696;

// A display of the test's own, xcompmgr on it where asked, and the pointer in the bottom right corner:
// the crosshair and its label away from the points read, the hint at the top centre.
class OverScreen : public ::testing::Test {
 protected:
  void SetUp() override { QUELK_NEED_DISPLAY(); }
  void open_screen(Compositing compositing) {
    ASSERT_TRUE(display_.start({"-screen", "0", "1280x800x24"}));
    if (compositing != Compositing::Off) {
      ASSERT_TRUE(start_xcompmgr(compositor_, compositing));
    }
    auto probe = Connection::open();
    ASSERT_TRUE(probe) << probe.error().text();
    probe_ = std::move(*probe);
    d = probe_->get();
    auto input = XInput::open();
    ASSERT_TRUE(input) << input.error().text();
    input_ = *input;
    ASSERT_TRUE(input_->move_to({1270, 790}));
  }
  // As open_screen, with one colour over the whole screen.
  void show_plain_screen(Compositing compositing) {
    ASSERT_NO_FATAL_FAILURE(open_screen(compositing));
    below = plain_window(d, kBelowColour);
    ASSERT_TRUE(shows(d, {{{100, 100}, kBelowColour}}));
  }
  // A window over part of the screen, as the program's main window stands over what the user works in,
  // once it shows.
  Window cover(XRectangle at) {
    const Window w = plain_window(d, kHiddenColour, at);
    EXPECT_TRUE(shows(d, {{{static_cast<short>(at.x + at.width / 2), static_cast<short>(at.y + at.height / 2)},
                           kHiddenColour}}));
    return w;
  }
  void TearDown() override {
    pick.reset();
    input_.reset();
    probe_.reset();
    compositor_.stop();
    display_.stop();
  }
  XInput& in() { return *input_; }
  testing::Child& compositor() { return compositor_; }
  TestPick& start_pick(double scale = 0) {
    pick.emplace();
    pick->start(kHint, scale);
    return *pick;
  }

  const EndOnAnyXError other_code_;
  Display* d = nullptr;
  Window below = 0;
  // Declared after the display: ended before it stops.
  std::optional<TestPick> pick;

 private:
  testing::OwnDisplay display_;
  testing::Child compositor_;
  std::optional<Connection> probe_;
  std::shared_ptr<XInput> input_;
};

// Without a compositing manager nothing is blended over the screen: the windows below show as they are
// the moment they change, and the marks follow the pointer without leaving a trail.
TEST_F(OverScreen, WithoutACompositingManagerWhatIsBelowShowsAsItChanges) {
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(Compositing::Off));
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  EXPECT_TRUE(shows(d, {{{300, 300}, kBelowColour}, {{1270, 400}, 0xFFFFFF}}))
      << "the screen showed 0x" << std::hex << colour_at(d, 300, 300) << " at 300,300";

  constexpr unsigned long kNow = 0xC86432;
  XSetWindowBackground(d, below, kNow);
  XClearWindow(d, below);
  XSync(d, False);
  EXPECT_TRUE(shows(d, {{{300, 300}, kNow}})) << "the screen showed 0x" << std::hex << colour_at(d, 300, 300);

  ASSERT_TRUE(in().move_to({640, 600}));
  EXPECT_TRUE(shows(d, {{{640, 700}, 0xFFFFFF}, {{900, 600}, 0xFFFFFF}, {{1270, 400}, kNow}, {{300, 790}, kNow}}))
      << "the crosshair follows the pointer and leaves nothing behind: 0x" << std::hex << colour_at(d, 1270, 400)
      << " where the bar was";
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

// Under a compositing manager the veil lies over the live screen: a window that shows below the overlay
// while it is up shows through it, and the crosshair follows the pointer.
TEST_F(OverScreen, UnderACompositingManagerWhatIsBelowShowsThroughAsItChanges) {
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(Compositing::Blends));
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  ASSERT_TRUE(shows(d, {{{300, 300}, kBelowVeiled}}));

  // A window that comes while the overlay is up, right above the window below.
  constexpr unsigned long kLate = 0xC86432, kLateVeiled = 0x783C1E;  // (200, 100, 50), then (120, 60, 30)
  XSetWindowAttributes a{};
  a.background_pixel = kLate;
  a.override_redirect = True;
  const Window late = XCreateWindow(d, DefaultRootWindow(d), 200, 200, 300, 200, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XWindowChanges over{};
  over.sibling = below;
  over.stack_mode = Above;
  XConfigureWindow(d, late, CWSibling | CWStackMode, &over);
  XMapWindow(d, late);
  XSync(d, False);
  EXPECT_TRUE(shows(d, {{{300, 300}, kLateVeiled}, {{100, 100}, kBelowVeiled}}))
      << "the screen showed 0x" << std::hex << colour_at(d, 300, 300) << " over the late window";

  ASSERT_TRUE(in().move_to({640, 600}));
  EXPECT_TRUE(shows(d, {{{640, 700}, 0xFFFFFF}, {{900, 600}, 0xFFFFFF}, {{1270, 700}, kBelowVeiled}}))
      << "the crosshair follows the pointer";
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

// The compositing manager may stop during a pick (restarted, or compositing switched off) and another
// come: the screen never turns black, the veil comes back with the new one, and the pick goes on.
TEST_F(OverScreen, ACompositingManagerThatGoesAndComesLeavesTheScreenRight) {
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(Compositing::Blends));
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  ASSERT_TRUE(shows(d, {{{300, 300}, kBelowVeiled}}));

  compositor().stop();
  EXPECT_TRUE(shows(d, {{{300, 300}, kBelowColour}, {{900, 300}, kBelowColour}, {{1270, 400}, 0xFFFFFF}}))
      << "with the compositing manager gone the screen showed 0x" << std::hex << colour_at(d, 300, 300);

  ASSERT_TRUE(start_xcompmgr(compositor()));
  EXPECT_TRUE(shows(d, {{{300, 300}, kBelowVeiled}, {{1270, 400}, 0xFFFFFF}}))
      << "under the new compositing manager the screen showed 0x" << std::hex << colour_at(d, 300, 300);

  const Point at{500, 300};
  ASSERT_TRUE(in().click({MouseButton::Left, false, at}));
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(at));
}

// A compositing manager that leaves the compositing to the server (automatic redirection) blends
// nothing: a veil would show as it is, black. The screen shows plain, as without a compositing manager.
TEST_F(OverScreen, UnderAServerThatCompositesByItselfTheScreenShowsPlain) {
  ASSERT_NO_FATAL_FAILURE(open_screen(Compositing::LeftToTheServer));
  below = plain_window(d, kBelowColour);
  ASSERT_TRUE(shows(d, {{{100, 100}, kBelowColour}}));
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  ASSERT_TRUE(in().move_to({640, 600}));
  EXPECT_TRUE(shows(d, {{{300, 300}, kBelowColour}, {{1000, 200}, kBelowColour}, {{640, 700}, 0xFFFFFF}}))
      << "the screen showed 0x" << std::hex << colour_at(d, 300, 300) << " at 300,300";
  // Long enough for the pick to have given up on a compositing manager that might still take over.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(shows(d, {{{300, 300}, kBelowColour}, {{1000, 200}, kBelowColour}}))
      << "the screen showed 0x" << std::hex << colour_at(d, 300, 300) << " at 300,300 later";
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

// Another program's window over part of the screen, on a connection of its own: mapped at once and
// raising itself every so often, as some tools and players do; mapped only when asked, as a popup; or
// mapped at once and raising itself whenever another window stands over it (whenever the root's top
// child is not itself), as another tool's overlay or a kiosk or locker window does.
class OtherWindow {
 public:
  struct FightsForTheTop {};

  OtherWindow(XRectangle at, std::optional<std::chrono::milliseconds> raise_every) : OtherWindow(at) {
    if (!raise_every) return;
    map();
    thread_ = std::thread([this, every = *raise_every] {
      while (!stop_) {
        std::this_thread::sleep_for(every);
        XRaiseWindow(conn_.get(), w_);
        XSync(conn_.get(), False);
        ++raised_;
      }
    });
  }
  OtherWindow(XRectangle at, FightsForTheTop) : OtherWindow(at) {
    XSelectInput(conn_.get(), DefaultRootWindow(conn_.get()), SubstructureNotifyMask);
    map();
    thread_ = std::thread([this] { fight(); });
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  ~OtherWindow() { stop_raising(); }
  void stop_raising() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void map() {
    XMapRaised(conn_.get(), w_);
    XSync(conn_.get(), False);
  }
  // Waits until it has raised itself `times` more times.
  bool raised_again(int times) {
    const int from = raised_;
    for (int i = 0; i < 500 && raised_ < from + times; ++i) std::this_thread::sleep_for(10ms);
    return raised_ >= from + times;
  }

 private:
  explicit OtherWindow(XRectangle at) : conn_(testing::connect()) {
    Display* d = conn_.get();
    XSetWindowAttributes a{};
    a.background_pixel = kHiddenColour;
    a.override_redirect = True;
    w_ = XCreateWindow(d, DefaultRootWindow(d), at.x, at.y, at.width, at.height, 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XSync(d, False);
  }
  // Answers each batch of changes among the root's children that leaves another window on top.
  void fight() {
    Display* d = conn_.get();
    while (!stop_) {
      bool changed = false;
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        changed = true;
      }
      if (changed && !on_top()) {
        XRaiseWindow(d, w_);
        XFlush(d);
        ++raised_;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  bool on_top() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(conn_.get(), DefaultRootWindow(conn_.get()), &root, &parent, &children, &count)) return false;
    const bool top = count > 0 && children[count - 1] == w_;
    if (children) XFree(children);
    return top;
  }

  Connection conn_;
  Window w_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> raised_{0};
  std::thread thread_;
};

enum class Covering : std::uint8_t { RaisesItself, MapsDuringThePick };

struct CoverCase {
  const char* name;
  Covering how;
  Compositing compositing = Compositing::Off;
};
void PrintTo(const CoverCase& c, std::ostream* out) { *out << c.name; }

class OverlayOverAWindowThatComesUp : public OverScreen, public ::testing::WithParamInterface<CoverCase> {};

// A window that raises itself or maps during the pick goes below the marks again, and under a
// compositing manager below the veil too: the crosshair and the label stay over it.
TEST_P(OverlayOverAWindowThatComesUp, StaysBelowTheMarks) {
  const CoverCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(c.compositing));
  const XRectangle at{400, 100, 500, 300};
  OtherWindow other(at, c.how == Covering::RaisesItself ? std::optional(100ms) : std::nullopt);
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  // The crosshair and the label over the window.
  ASSERT_TRUE(in().move_to({640, 250}));
  if (c.how == Covering::RaisesItself) {
    ASSERT_TRUE(other.raised_again(2));
  } else {
    other.map();
  }
  const bool veiled = c.compositing != Compositing::Off;
  const unsigned long window = veiled ? 0x5A5A5A : kHiddenColour;  // 150 of each, at 153/255 under the veil
  EXPECT_TRUE(shows(d, {{{640, 150}, 0xFFFFFF}, {{450, 250}, 0xFFFFFF}, {{656, 266}, 0x202020}, {{850, 350}, window}}))
      << "over the window the vertical bar shows 0x" << std::hex << colour_at(d, 640, 150) << ", the horizontal 0x"
      << colour_at(d, 450, 250) << ", the label 0x" << colour_at(d, 656, 266) << ", the window 0x"
      << colour_at(d, 850, 350);
  if (c.how == Covering::RaisesItself) {
    ASSERT_TRUE(other.raised_again(3));
    other.stop_raising();
    EXPECT_TRUE(shows(d, {{{640, 150}, 0xFFFFFF}, {{850, 350}, window}})) << "after more raises";
    // With nothing going over them the pick's windows stay where they are: its own restacks are no
    // cause for another.
    Connection watch = testing::connect();
    XSelectInput(watch.get(), DefaultRootWindow(watch.get()), SubstructureNotifyMask);
    XSync(watch.get(), False);
    std::this_thread::sleep_for(500ms);
    int restacked = 0;
    while (XPending(watch.get()) > 0) {
      XEvent e;
      XNextEvent(watch.get(), &e);
      if (e.type == ConfigureNotify) ++restacked;
    }
    EXPECT_EQ(restacked, 0);
  }
  const Point pick_at{700, 300};
  ASSERT_TRUE(in().click({MouseButton::Left, false, pick_at}));
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(pick_at));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OverlayOverAWindowThatComesUp,
    ::testing::Values(CoverCase{"raising_itself", Covering::RaisesItself},
                      CoverCase{"raising_itself_under_a_compositing_manager", Covering::RaisesItself,
                                Compositing::Blends},
                      CoverCase{"mapped_during_the_pick", Covering::MapsDuringThePick},
                      CoverCase{"mapped_during_the_pick_under_a_compositing_manager", Covering::MapsDuringThePick,
                                Compositing::Blends}),
    [](const auto& info) { return std::string(info.param.name); });

// The CPU time that the thread of this process with that name has had so far, as the kernel counts it;
// none where no such thread runs.
std::optional<std::chrono::milliseconds> thread_cpu_time(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string named;
    if (!std::getline(comm, named) || named != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return std::nullopt;
    // After the name: the state, then ten fields, then the user and the system time in clock ticks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
  }
  return std::nullopt;
}

// The ConfigureNotify events of one window that a connection of its own hears over a while: one for
// each restack of the pick, which raises its input window once each time.
int configure_notifies(Display* watch, Window w, std::chrono::milliseconds over) {
  const auto end = std::chrono::steady_clock::now() + over;
  int seen = 0;
  for (;;) {
    while (XPending(watch) > 0) {
      XEvent e;
      XNextEvent(watch, &e);
      if (e.type == ConfigureNotify && e.xconfigure.window == w) ++seen;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return seen;
    pollfd p{ConnectionNumber(watch), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

void PrintTo(Compositing c, std::ostream* out) { *out << static_cast<int>(c); }

class OverlayBesideAWindowThatFightsForTheTop : public OverScreen,
                                                public ::testing::WithParamInterface<Compositing> {};

// A window that raises itself whenever anything stands over it would trade places with the marks as
// fast as the server goes, the marks flickering over it: the pick yields to it, putting its windows
// back on top less and less often, at little cost, and follows the user's input meanwhile. Restacks are
// counted as another client sees them, the cost as the CPU time of the pick's thread.
TEST_P(OverlayBesideAWindowThatFightsForTheTop, YieldsToItAndFollowsTheInput) {
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(GetParam()));
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  const Window input = overlay_window(d);
  ASSERT_NE(input, 0u);
  Connection watch = testing::connect();
  XSelectInput(watch.get(), DefaultRootWindow(watch.get()), SubstructureNotifyMask);
  XSync(watch.get(), False);
  const auto cpu_before = thread_cpu_time("overlay");
  ASSERT_TRUE(cpu_before) << "no thread of the pick's";

  constexpr std::chrono::milliseconds kFight = 5s;
  OtherWindow fighter({400, 100, 500, 300}, OtherWindow::FightsForTheTop{});
  const int restacks = configure_notifies(watch.get(), input, kFight);
  const auto cpu_after = thread_cpu_time("overlay");
  ASSERT_TRUE(cpu_after);
  EXPECT_GT(restacks, 0) << "the pick left the window on top from the start";
  EXPECT_LT(restacks, 20 * 5) << "the pick's windows were put back on top " << restacks << " times in 5 s";
  EXPECT_LT(*cpu_after - *cpu_before, kFight / 20)
      << "the pick took " << (*cpu_after - *cpu_before).count() << " ms of CPU time in 5 s";

  // Its bars cross the screen beside the window.
  ASSERT_TRUE(in().move_to({640, 600}));
  EXPECT_TRUE(shows(d, {{{640, 700}, 0xFFFFFF}, {{200, 600}, 0xFFFFFF}})) << "the crosshair did not follow the pointer";
  // Left alone, the marks come back over the window, once the longest wait is over at the latest.
  fighter.stop_raising();
  EXPECT_TRUE(shows(d, {{{640, 150}, 0xFFFFFF}}, 250)) << "the marks stayed below the window: 0x" << std::hex
                                                        << colour_at(d, 640, 150);
  const Point at{700, 500};
  ASSERT_TRUE(in().click({MouseButton::Left, false, at}));
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(at));
}

INSTANTIATE_TEST_SUITE_P(Compositing, OverlayBesideAWindowThatFightsForTheTop,
                         ::testing::Values(Compositing::Off, Compositing::Blends),
                         [](const auto& info) {
                           return std::string(info.param == Compositing::Off ? "plain" : "under_a_compositing_manager");
                         });

// The compositing manager's selection and the windows that map, as a client of its own sees them: on a
// pure XCB connection, where XFixes' events come as they are.
class ManagerWatch {
 public:
  ManagerWatch() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    FirstError errors;
    const auto atom = errors.reply(xcb_intern_atom_reply, c_, xcb_intern_atom(c_, 0, 13, "_NET_WM_CM_S0"));
    const auto version = errors.reply(xcb_xfixes_query_version_reply, c_, xcb_xfixes_query_version(c_, 5, 0));
    if (atom) selection_ = atom->atom;
    fixes_event_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    xcb_xfixes_select_selection_input(c_, root_, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    ready_ = version && atom && first_error(c_, {listen_for(c_, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)}) == 0;
  }
  ~ManagerWatch() { xcb_disconnect(c_); }
  ManagerWatch(const ManagerWatch&) = delete;
  ManagerWatch& operator=(const ManagerWatch&) = delete;
  bool ready() const { return ready_; }

  // Waits until a window of 32 bits maps, the pick's veil (a compositing manager holds the windows), or
  // the process that `exit_fd` (a pidfd) follows ends, or the limit passes.
  bool until_veiled_or_ended(int exit_fd, std::chrono::milliseconds limit) {
    return wait(exit_fd, limit, [this](const xcb_generic_event_t* ev) {
      if (!ev || (ev->response_type & 0x7F) != XCB_MAP_NOTIFY) return false;
      FirstError errors;
      const auto window = reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window;
      const auto g = errors.reply(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, window));
      return g && g->depth == 32;
    });
  }
  // Waits until nobody holds the compositing manager's selection; false where it is held still at the
  // limit.
  bool until_released(std::chrono::milliseconds limit) {
    return wait(-1, limit, [this](const xcb_generic_event_t* ev) {
      if (ev && (ev->response_type & 0x7F) != fixes_event_) return false;
      FirstError errors;
      const auto owner = errors.reply(xcb_get_selection_owner_reply, c_, xcb_get_selection_owner(c_, selection_));
      return owner && owner->owner == XCB_NONE;
    });
  }

 private:
  // Hands `done` none first, then each event, until it says so (true), `also` is readable or the
  // limit passes (false).
  template <class Done>
  bool wait(int also, std::chrono::milliseconds limit, Done done) {
    if (done(nullptr)) return true;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(c_)}) {
        if (done(ev.get())) return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(c_) != 0) return false;
      pollfd p[] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {also, POLLIN, 0}};
      poll(p, also >= 0 ? 2 : 1, static_cast<int>(left));
      if (also >= 0 && (p[1].revents & POLLIN) != 0) return false;
    }
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t selection_ = XCB_NONE;
  std::uint8_t fixes_event_ = 0;
  bool ready_ = false;
};

// A compositing manager that starts during a pick takes over the screen and stays: the pick's look at
// whether one blends never lets another client meet the windows redirected by the pick, which a
// starting xcompmgr, compton or picom takes for another compositing manager, and leaves ("Another
// composite manager is already running").
TEST_F(OverScreen, ACompositingManagerThatStartsDuringAPickStays) {
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(Compositing::Off));
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  ManagerWatch watch;
  ASSERT_TRUE(watch.ready());
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    testing::Child manager;
    ASSERT_TRUE(manager.start({"xcompmgr"}, true));
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, manager.pid, 0));
    ASSERT_GE(ended, 0);
    // Up once the pick has seen it hold the windows; under a heavy load the pick may have given it up
    // meanwhile, which only ends the wait.
    (void)watch.until_veiled_or_ended(ended, 30s);
    close(ended);
    const int status = manager.stop();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "xcompmgr left by itself";
    // The next one would find the selection still held.
    ASSERT_TRUE(watch.until_released(30s));
  }
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

struct DpiCase {
  const char* name;
  std::optional<std::string> resources;  // the root window's RESOURCE_MANAGER; none: not set
  double scale;                          // the program's windows' device pixel ratio; 0: none given
  std::int32_t line_width, label_offset, hint_top, padding;
  std::int32_t least_text_height;  // of the font the texts are drawn in
};
void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.name; }

class OverlayAtTheToolkitsDpi : public OverScreen, public ::testing::WithParamInterface<DpiCase> {};

// The marks take the sizes of the DPI that the program's toolkit draws at on the display, as the
// display's resources set it, or of the scale that the program's windows draw at where that is larger
// (QT_SCALE_FACTOR).
TEST_P(OverlayAtTheToolkitsDpi, SizesTheMarks) {
  const DpiCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(Compositing::Off));
  if (c.resources) {
    // On this test's own display, gone with it.
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.resources->data()), static_cast<int>(c.resources->size()));
    XSync(d, False);
  }
  constexpr short kX = 640, kY = 500;
  ASSERT_TRUE(in().move_to({kX, kY}));
  TestPick& p = start_pick(c.scale);
  ASSERT_TRUE(overlay_is_up(d));
  const short first = static_cast<short>(kX - c.line_width / 2), last = static_cast<short>(first + c.line_width - 1);
  const short label_left = static_cast<short>(kX + c.label_offset), label_top = static_cast<short>(kY + c.label_offset);
  const auto hint_top = static_cast<short>(c.hint_top);
  // The bars from one edge to the other, the label box's and the hint box's first rows and columns, and
  // the label box's lowest row of padding below a text of the least height.
  const std::vector<std::pair<XPoint, unsigned long>> expected{
      {{static_cast<short>(first - 1), 300}, kBelowColour},
      {{first, 300}, 0xFFFFFF},
      {{last, 300}, 0xFFFFFF},
      {{static_cast<short>(last + 1), 300}, kBelowColour},
      {{300, static_cast<short>(kY - c.line_width / 2 - 1)}, kBelowColour},
      {{300, static_cast<short>(kY - c.line_width / 2)}, 0xFFFFFF},
      {{300, static_cast<short>(kY - c.line_width / 2 + c.line_width)}, kBelowColour},
      {{static_cast<short>(label_left - 1), static_cast<short>(label_top + 2)}, kBelowColour},
      {{label_left, static_cast<short>(label_top + 2)}, 0x202020},
      {{static_cast<short>(label_left + 2), static_cast<short>(label_top - 1)}, kBelowColour},
      {{static_cast<short>(label_left + 2), label_top}, 0x202020},
      {{static_cast<short>(label_left + 2),
        static_cast<short>(label_top + 2 * c.padding + c.least_text_height - 1)},
       0x202020},
      {{kX - 20, static_cast<short>(hint_top - 1)}, kBelowColour},
      {{kX - 20, hint_top}, 0x202020},
  };
  EXPECT_TRUE(shows(d, expected)) << [&] {
    std::string seen;
    char line[80];
    for (const auto& [point, colour] : expected) {
      std::snprintf(line, sizeof line, "%d,%d shows 0x%06lx for 0x%06lx\n", point.x, point.y,
                    colour_at(d, point.x, point.y), colour);
      seen += line;
    }
    return seen;
  }();
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

INSTANTIATE_TEST_SUITE_P(
    Dpi, OverlayAtTheToolkitsDpi,
    ::testing::Values(DpiCase{"none_set", std::nullopt, 0, 1, 14, 24, 6, 13},
                      DpiCase{"xft_dpi_192", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 0, 2, 28, 48,
                              12, 26},
                      DpiCase{"xft_dpi_144", "Xft.dpi:\t144\n", 0, 1, 21, 36, 9, 20},
                      DpiCase{"scale_2_without_xft_dpi", std::nullopt, 2, 2, 28, 48, 12, 26},
                      DpiCase{"xft_dpi_192_at_scale_1", "Xft.dpi:\t192\n", 1, 2, 28, 48, 12, 26},
                      DpiCase{"scale_1_5_over_xft_dpi_96", "Xft.dpi:\t96\n", 1.5, 1, 21, 36, 9, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A monitor that RandR lists past the screen's edge counts as far as the screen goes: the hint box
// stands at the top middle of what shows, and the label flips at the screen's edges.
TEST_F(OverScreen, MonitorsAreClippedToTheScreen) {
  ASSERT_NO_FATAL_FAILURE(show_plain_screen(Compositing::Off));
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
  ASSERT_TRUE(resources && resources->noutput > 0);
  XRRMonitorInfo* m = XRRAllocateMonitor(d, 1);
  m->name = XInternAtom(d, "WIDE", False);
  m->primary = True;
  m->width = 2560;
  m->height = 1600;
  m->mwidth = 640;
  m->mheight = 400;
  m->outputs[0] = resources->outputs[0];
  XRRSetMonitor(d, root, m);
  XRRFreeMonitors(m);
  XRRFreeScreenResources(resources);
  XSync(d, False);
  // The pointer in the bottom right corner, 1270,790: the label goes left of it and above it.
  TestPick& p = start_pick();
  ASSERT_TRUE(overlay_is_up(d));
  EXPECT_TRUE(shows(d, {{{640, 24}, 0x202020}, {{1254, 774}, 0x202020}}))
      << "the hint box's top middle shows 0x" << std::hex << colour_at(d, 640, 24) << ", the label's corner 0x"
      << colour_at(d, 1254, 774);
  testing::tap_chord(d, {}, XK_Escape);
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::cancel());
}

struct BelowCase {
  const char* name;
  SlowLook look;
  Compositing compositing = Compositing::Off;
};
void PrintTo(const BelowCase& c, std::ostream* out) { *out << c.name; }

class OverlayOverWhatWasHidden : public OverScreen, public ::testing::WithParamInterface<BelowCase> {};

// The program hides its window as the pick starts; a slow window that it covered shows what it draws
// there once it has drawn it, veiled under a compositing manager, whatever else the window draws
// meanwhile and however its program is slow.
TEST_P(OverlayOverWhatWasHidden, ShowsTheWindowBelowOnceItHasDrawn) {
  const BelowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open_screen(c.compositing));
  SlowWindow slow(c.look);
  const Window hidden = cover({300, 200, 500, 350});
  TestPick& p = start_pick();
  XUnmapWindow(d, hidden);
  XSync(d, False);
  ASSERT_TRUE(overlay_is_up(d));
  const unsigned long drawn = c.compositing != Compositing::Off ? kBelowVeiled : kBelowColour;
  std::vector<std::pair<XPoint, unsigned long>> expected;
  for (const XPoint at : {XPoint{310, 210}, XPoint{550, 400}, XPoint{790, 540}}) expected.push_back({at, drawn});
  EXPECT_TRUE(shows(d, expected)) << "where the hidden window stood the screen shows 0x" << std::hex
                                   << colour_at(d, 310, 210) << ", 0x" << colour_at(d, 550, 400) << ", 0x"
                                   << colour_at(d, 790, 540);
  const Point at{550, 400};
  ASSERT_TRUE(in().click({MouseButton::Left, false, at}));
  const auto result = p.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, PickResult::at(at));
  EXPECT_EQ(slow.input_seen(), 0);
}

constexpr SlowLook slow_look(std::optional<unsigned long> background, std::optional<XRectangle> blinks = std::nullopt,
                             std::chrono::milliseconds blink_every = 100ms) {
  return SlowLook{kBelowColour, background, {}, 150ms, blinks, blink_every};
}

INSTANTIATE_TEST_SUITE_P(
    Slow, OverlayOverWhatWasHidden,
    ::testing::Values(
        BelowCase{"slow_window_without_a_background", slow_look(std::nullopt)},
        BelowCase{"slow_window_with_a_background", slow_look(0xC86432)},
        // it draws elsewhere meanwhile, as a terminal's cursor blinks
        BelowCase{"slow_window_with_a_background_and_a_blinking_cursor",
                  slow_look(0xC86432, XRectangle{40, 40, 8, 16})},
        BelowCase{"slow_window_with_a_background_and_a_slow_blink",
                  slow_look(0xC86432, XRectangle{40, 40, 8, 16}, 500ms)},
        BelowCase{"under_a_compositing_manager", slow_look(std::nullopt), Compositing::Blends},
        // the hidden window fades out for a while after it went: under the veil, once the fade has run
        BelowCase{"under_a_compositing_manager_that_fades", slow_look(std::nullopt), Compositing::BlendsAndFades}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- input before the marks show ----

enum class EarlyInput {
  Escape,  // Esc right after "Pick location"
  Click,   // a click right after it
};

struct EarlyInputCase {
  const char* name;
  EarlyInput input;
  PickResult expected;
};

void PrintTo(const EarlyInputCase& c, std::ostream* out) { *out << c.name; }

class OverlayEarlyInput : public OverScreen, public ::testing::WithParamInterface<EarlyInputCase> {};

// What the user clicks or types from the start of a pick on, at the hide of the main window and before
// the overlay's windows exist, goes to the pick and to no program below: the user sees the live screen
// all along, so an Esc cancels and a click picks at once.
TEST_P(OverlayEarlyInput, GoesToThePickAndToNoProgramBelow) {
  const EarlyInputCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open_screen(Compositing::Off));
  SlowWindow below_window({kBelowColour, std::nullopt, {}, 10ms});
  const Window hidden = cover({300, 300, 400, 300});
  ASSERT_TRUE(shows(d, {{{100, 100}, kBelowColour}}));
  ASSERT_TRUE(in().move_to({100, 100}));
  TestPick& p = start_pick();
  // From here until the input is in, the server serves only this client: the pick cannot make its
  // windows meanwhile, however late the input comes.
  XGrabServer(d);
  XUnmapWindow(d, hidden);
  XSync(d, False);
  EXPECT_EQ(overlay_window(d), XCB_NONE) << "the input is held before the overlay's window is made";
  // Keys go to the window under the mouse, the program below, unless the pick holds them.
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  if (c.input == EarlyInput::Escape) {
    testing::tap_chord(d, {}, XK_Escape);
  } else {
    XTestFakeButtonEvent(d, Button1, True, CurrentTime);
    XTestFakeButtonEvent(d, Button1, False, CurrentTime);
  }
  XUngrabServer(d);
  XSync(d, False);
  const auto result = p.result();
  ASSERT_TRUE(result) << "the pick did not end at the early input";
  EXPECT_EQ(*result, c.expected);
  EXPECT_EQ(below_window.input_seen(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OverlayEarlyInput,
    ::testing::Values(EarlyInputCase{"escape_cancels", EarlyInput::Escape, PickResult::cancel()},
                      EarlyInputCase{"a_click_picks", EarlyInput::Click, PickResult::at({100, 100})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayTest, OnlyOneAtATime) {
  QUELK_NEED_DISPLAY();
  auto probe = Connection::open();
  ASSERT_TRUE(probe) << probe.error().text();
  TestPick first;
  TestPick second;
  first.start();
  ASSERT_TRUE(overlay_is_up(probe->get()));
  ::testing::internal::CaptureStderr();
  second.start();
  auto refused = second.result(1s);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, PickResult::cancel());
  EXPECT_NE(log.find("the overlay for picking a location failed: another pick is running"), std::string::npos)
      << log;
  testing::tap_chord(probe->get(), {}, XK_Escape);
  auto ended = first.result();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, PickResult::cancel());
}

// The input window's title: _NET_WM_NAME in UTF-8, and WM_NAME, a Latin-1 STRING, only where the hint
// is wholly Latin-1, so that no tool shows UTF-8 bytes as Latin-1 characters.
TEST(OverlayTest, TheTitleIsTheHintInEachPropertysOwnEncoding) {
  QUELK_NEED_DISPLAY();
  auto probe = Connection::open();
  ASSERT_TRUE(probe) << probe.error().text();
  Display* d = probe->get();
  xcb_connection_t* c = xcb_of(d);
  struct Case {
    std::string hint;
    std::optional<std::string> wm_name;
  };
  const Case cases[] = {
      {kHint, "Click where the clicks should go \xB7 Esc to cancel"},
      {"Klicken Sie, wohin geklickt wird \xE2\x86\x92 Esc", std::nullopt},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.hint);
    TestPick pick;
    pick.start(t.hint);
    ASSERT_TRUE(overlay_is_up(d, t.hint));
    const xcb_window_t w = overlay_window(d, t.hint);
    FirstError errors;
    if (t.wm_name) {
      EXPECT_EQ(property8(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256, errors), *t.wm_name);
    } else {
      EXPECT_FALSE(has_property(c, w, XCB_ATOM_WM_NAME, errors));
    }
    EXPECT_EQ(errors.code(), 0);
    testing::tap_chord(d, {}, XK_Escape);
    const auto result = pick.result();
    ASSERT_TRUE(result);
  }
}

// When the pick puts its windows back on top: at once for a window that comes up now and then; for one
// that comes back over them within 50 ms of each restack, after a wait that doubles up to a second; at
// once again, the wait forgotten, after a second left alone. Each step: a cover at a time (ms), when
// its restack is due, and the restack then.
TEST(OverlayTest, RestacksYieldToAWindowThatFightsForTheTop) {
  struct Step {
    int cover, due;
  };
  const Step steps[] = {
      {0, 0},                                                           // the first: at once
      {1, 26},    {27, 77},    {78, 178},  {179, 379}, {380, 780},      // back right after each: waits double
      {781, 1581}, {1582, 2582}, {2583, 3583},                          // up to a second
      {3683, 3683},                                                     // 100 ms later: at once
      {3684, 4684},                                                     // right after that: the wait goes on
      {5684, 5684},                                                     // after a second left alone: at once
      {5685, 5710},                                                     // and the wait starts afresh
  };
  using Clock = RestackPace::Clock;
  const Clock::time_point zero{};
  RestackPace pace;
  EXPECT_FALSE(pace.due());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.cover);
    pace.covered(zero + std::chrono::milliseconds(s.cover));
    ASSERT_EQ(pace.due(), zero + std::chrono::milliseconds(s.due));
    // Another cover while the restack waits changes nothing.
    pace.covered(zero + std::chrono::milliseconds(s.cover + 1));
    EXPECT_EQ(pace.due(), zero + std::chrono::milliseconds(s.due));
    pace.restacked(zero + std::chrono::milliseconds(s.due));
    EXPECT_FALSE(pace.due());
  }
}

TEST(OverlayTest, TextsInLatin1) {
  struct Case {
    std::string utf8;
    std::optional<std::string> latin1;
  };
  const Case cases[] = {
      {"", ""},
      {"X 1 \xC2\xB7 Y 2", "X 1 \xB7 Y 2"},
      {"\xC3\xA9t\xC3\xA9 \xC3\xBF", "\xE9t\xE9 \xFF"},
      {"\xE2\x86\x92", std::nullopt},      // beyond Latin-1
      {"\xF0\x9F\x98\x80", std::nullopt},  // beyond it too, four bytes
      {"\xC3", std::nullopt},              // cut short
      {"\xC3(", std::nullopt},             // no continuation byte
      {"\xB7", std::nullopt},              // Latin-1 already, not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(wholly_latin1(c.utf8), c.latin1) << c.utf8;
}

TEST(OverlayTest, TheToolkitsDpiFromTheResources) {
  struct Case {
    const char* resources;
    std::uint32_t dpi;
  };
  const Case cases[] = {
      {"", 96},
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"Xft.dpi:\t120", 120},                      // the last line without its newline
      {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},      // the last one counts
      {"Xft.dpi:\t192\nXft.dpi:\tlarge\n", 192},   // one that is no number leaves the one before
      {"Xft.dpi:\t0\n", 96},
      {"Xft.dpi:\t-20\n", 96},
      {"Xft.dpi:\t144.5\n", 96},
      {"Xft.dpi:\t99999999999\n", 96},
      {"Xft.dpi: 192\n", 96},                      // the toolkit reads only the form that xrdb writes
      {"*Xft.dpi:\t192\n", 96},
      {"XTerm*Xft.dpi:\t192\n", 96},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit_dpi(c.resources), c.dpi) << c.resources;
}

}  // namespace
}  // namespace quelk::x11
