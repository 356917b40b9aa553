#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_session.hpp"
#include "quelk_x11/x11_window_ops.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_xlib.hpp"

#include <X11/extensions/Xrandr.h>

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

// A window of "this program": it carries our _NET_WM_PID, as the toolkit's windows do.
struct OwnWindow {
  Connection conn;
  Window w = 0;
  explicit OwnWindow(bool with_pid = true) {
    conn = testing::connect();
    Display* d = conn.get();
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 50, 300, 200, 0, 0, 0);
    if (with_pid) {
      long pid = static_cast<long>(getpid());
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    XSync(d, False);
  }
  ~OwnWindow() {
    XDestroyWindow(conn.get(), w);
    XSync(conn.get(), False);
  }
};

TEST(WindowOpsTest, OwnWindowsAndTheirPlaceInTheStack) {
  QUELK_NEED_DISPLAY();
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  OwnWindow own, other(false);
  EXPECT_TRUE((*ops)->is_own_process_window(own.w));
  EXPECT_FALSE((*ops)->is_own_process_window(other.w));
  EXPECT_FALSE((*ops)->is_own_process_window(0));
  EXPECT_FALSE((*ops)->is_own_process_window(0x7ffffff0));  // no such window

  EXPECT_FALSE((*ops)->is_topmost(own.w));
  (*ops)->place_after(own.w, {ZPlace::Kind::Topmost});
  EXPECT_TRUE((*ops)->is_topmost(own.w));
  (*ops)->place_after(own.w, {ZPlace::Kind::NotTopmost});
  EXPECT_FALSE((*ops)->is_topmost(own.w));

  EXPECT_TRUE((*ops)->set_box_owner(own.w, other.w));
  Window owner = 0;
  XGetTransientForHint(own.conn.get(), own.w, &owner);
  EXPECT_EQ(owner, other.w);
  EXPECT_FALSE((*ops)->set_box_owner(0, other.w));
  EXPECT_EQ((*ops)->integrity_level(), IntegrityLevel::Unknown);
}

TEST(WindowOpsTest, GeometryOfAMappedWindowOfThisProcessOnly) {
  QUELK_NEED_DISPLAY();
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  OwnWindow own, other(false);
  XMapWindow(own.conn.get(), own.w);
  XSync(own.conn.get(), False);
  auto g = (*ops)->window_geometry(own.w);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->outer, (Rect{40, 50, 300, 200}));  // no window manager: no frame
  EXPECT_EQ(g->frame_width, 0);
  EXPECT_EQ(g->work_area, (*ops)->virtual_screen());
  EXPECT_FALSE((*ops)->window_geometry(other.w));
}

// Any client may write _NET_FRAME_EXTENTS on the program's window. A side that is negative or larger
// than the screen is a frame that no window manager draws: the window counts as unframed, and nothing of
// its rectangle overflows.
TEST(WindowOpsTest, FrameExtentsThatNoWindowManagerDrawsCountAsNone) {
  QUELK_NEED_DISPLAY();
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  const Rect screen = (*ops)->virtual_screen();
  const auto across = static_cast<long>(screen.width), along = static_cast<long>(screen.height);
  const Rect unframed{40, 50, 300, 200};
  struct Case {
    const char* name;
    std::array<long, 4> extents;  // left, right, top, bottom, as the property's 32-bit items
    Rect outer;
    std::int32_t frame_width, frame_height;
  } cases[] = {
      {"a window manager's", {1, 1, 20, 1}, {39, 30, 302, 221}, 2, 21},
      {"a side as wide as the screen", {across, 0, 0, 0}, {40 - screen.width, 50, 300 + screen.width, 200},
       screen.width, 0},
      {"sides that sum to nothing past the largest number", {0x80000100, 0x7FFFFF00, 0, 0}, unframed, 0, 0},
      {"sides that sum to nothing at the largest number", {0x80000001, 0x7FFFFFFF, 0, 0}, unframed, 0, 0},
      {"a negative top", {0, 0, 0xFFFFFFFF, 1}, unframed, 0, 0},
      {"a side wider than the screen", {0, across + 1, 0, 0}, unframed, 0, 0},
      {"a bottom taller than the screen", {1, 1, 20, along + 1}, unframed, 0, 0},
  };
  OwnWindow own;
  XMapWindow(own.conn.get(), own.w);
  XSync(own.conn.get(), False);
  Connection other = testing::connect();
  Display* d = other.get();
  for (const Case& c : cases) {
    XChangeProperty(d, own.w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.extents.data()), 4);
    XSync(d, False);
    const auto g = (*ops)->window_geometry(own.w);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->outer, c.outer) << c.name;
    EXPECT_EQ(g->frame_width, c.frame_width) << c.name;
    EXPECT_EQ(g->frame_height, c.frame_height) << c.name;
  }
}

// ---- the frame of a window not yet mapped ----

// A window manager's answer: the extents it gives the window.
void set_frame_extents(Display* d, Window w) {
  long extents[4] = {1, 1, 20, 1};
  XChangeProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(extents), 4);
  XSync(d, False);
}
constexpr int kAnsweredFrameHeight = 21;

// What a window manager puts on the root window: _NET_SUPPORTED naming _NET_REQUEST_FRAME_EXTENTS, and
// _NET_SUPPORTING_WM_CHECK naming its check window. A live one's check window names itself too and
// stays; one that has ended leaves the root's properties naming a window that is gone. Its connection
// hears the requests that reach the root, as a window manager does, and answers them only when told to.
class RootMarks {
 public:
  explicit RootMarks(bool live) : conn_(testing::connect()) {
    Display* d = conn_.get();
    const Window root = DefaultRootWindow(d);
    request_ = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    check_ = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, check_, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check_), 1);
    if (!live) XDestroyWindow(d, check_);
    XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check_), 1);
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&request_), 1);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
  }
  ~RootMarks() {
    stop_ = true;
    if (answerer_.joinable()) answerer_.join();
    Display* d = conn_.get();
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False));
    XSync(d, False);
  }
  RootMarks(const RootMarks&) = delete;
  RootMarks& operator=(const RootMarks&) = delete;

  // Answers late: sets the extents on a window it was asked about.
  void answer(Window w) { set_frame_extents(conn_.get(), w); }

  // From now on answers every request that reaches the root by itself, on a thread and connection of
  // its own as a window manager runs beside the program: the nth request after the nth delay, the rest
  // after the last one.
  void answer_after(std::vector<std::chrono::milliseconds> delays) {
    Connection conn = testing::connect();
    XSelectInput(conn.get(), DefaultRootWindow(conn.get()), SubstructureNotifyMask);
    XSync(conn.get(), False);  // listening before the first request can come
    answerer_ = std::thread([this, conn = std::move(conn), delays = std::move(delays)] {
      Display* d = conn.get();
      std::vector<std::pair<std::chrono::steady_clock::time_point, Window>> due;
      std::size_t heard = 0;
      while (!stop_) {
        while (XPending(d) > 0) {
          XEvent ev;
          XNextEvent(d, &ev);
          if (ev.type != ClientMessage || ev.xclient.message_type != request_) continue;
          due.emplace_back(std::chrono::steady_clock::now() + delays[std::min(heard++, delays.size() - 1)],
                           ev.xclient.window);
        }
        const auto now = std::chrono::steady_clock::now();
        auto next = now + 20ms;
        for (auto it = due.begin(); it != due.end();) {
          if (it->first > now) {
            next = std::min(next, it->first);
            ++it;
            continue;
          }
          set_frame_extents(d, it->second);
          ++answered_;
          it = due.erase(it);
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
      }
    });
  }

  // Whether every request so far got its answer within a few seconds.
  bool all_answered() {
    for (int i = 0; i < 300 && answered_ < requests(); ++i) std::this_thread::sleep_for(10ms);
    return answered_ >= requests();
  }

  // The requests for frame extents that reached the root so far.
  int requests() {
    Display* d = conn_.get();
    XSync(d, False);
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == request_) ++requests_;
    }
    return requests_;
  }

 private:
  Connection conn_;
  Window check_ = 0;
  Atom request_ = 0;
  int requests_ = 0;
  std::thread answerer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
};

struct UnansweredCase {
  const char* name;
  bool live;      // the check window still names itself
  int requests;   // what reaches the root over two calls
};

class FrameExtentsUnanswered : public ::testing::TestWithParam<UnansweredCase> {};

// Nobody answers: the window counts as unframed, and a call costs a handful of round trips whether or
// not it asked (the first one also names its atoms), never one per look while it waits. Asked once, a
// window manager is not asked again.
TEST_P(FrameExtentsUnanswered, TheWindowCountsAsUnframedAndIsAskedAboutOnceAtMost) {
  QUELK_NEED_DISPLAY();
  const UnansweredCase& c = GetParam();
  RootMarks marks(c.live);
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  OwnWindow first, second;
  std::vector<unsigned long> round_trips;
  for (const Window w : {first.w, second.w, first.w}) {
    const unsigned long before = (*ops)->next_request();
    const auto g = (*ops)->window_geometry(w);
    round_trips.push_back((*ops)->next_request() - before);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->outer, (Rect{40, 50, 300, 200}));
    EXPECT_EQ(g->frame_width, 0);
    EXPECT_EQ(g->frame_height, 0);
  }
  EXPECT_LE(round_trips[0], 30u);
  EXPECT_LE(round_trips[1], 12u);
  EXPECT_LE(round_trips[2], 12u);
  EXPECT_EQ(marks.requests(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FrameExtentsUnanswered,
                         ::testing::Values(UnansweredCase{"left_behind", false, 0},
                                           UnansweredCase{"running_and_silent", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window manager that answers after the wait has passed is seen answering the next time it would be
// asked, and is asked again; left unanswered once more, it is not asked after that.
TEST(FrameExtentsLate, AWindowManagerThatAnsweredLateIsAskedAgain) {
  QUELK_NEED_DISPLAY();
  RootMarks marks(true);
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  OwnWindow first, second, third;
  ASSERT_TRUE((*ops)->window_geometry(first.w));
  EXPECT_EQ(marks.requests(), 1);
  marks.answer(first.w);
  const auto g = (*ops)->window_geometry(second.w);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->frame_height, 0);
  EXPECT_EQ(marks.requests(), 2);
  ASSERT_TRUE((*ops)->window_geometry(third.w));
  EXPECT_EQ(marks.requests(), 2);
}

struct LateCase {
  const char* name;
  std::vector<std::chrono::milliseconds> answer_after;  // for the nth request; the last for the rest
  int asked_least, asked_most;                          // requests over five placements
  int framed;                                           // placements that got the answered frame
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class FrameExtentsLateAnswers : public ::testing::TestWithParam<LateCase> {};

// A window manager that answers after every wait has passed costs a wait at one or two placements, not
// at each one; one that answers in time again after a late answer keeps being asked and its frame is
// taken. Each placement comes once the stand-in has answered, so that it can be seen answering.
TEST_P(FrameExtentsLateAnswers, AWindowManagerLateEveryTimeIsAskedOnceOrTwice) {
  QUELK_NEED_DISPLAY();
  const LateCase& c = GetParam();
  std::array<OwnWindow, 5> windows;  // outlive the stand-in, which may still be about to answer
  RootMarks marks(true);
  marks.answer_after(c.answer_after);
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  int framed = 0;
  for (const OwnWindow& w : windows) {
    const auto g = (*ops)->window_geometry(w.w);
    ASSERT_TRUE(g);
    framed += g->frame_height == kAnsweredFrameHeight ? 1 : 0;
    ASSERT_TRUE(marks.all_answered());
  }
  EXPECT_GE(marks.requests(), c.asked_least);
  EXPECT_LE(marks.requests(), c.asked_most);
  EXPECT_EQ(framed, c.framed);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FrameExtentsLateAnswers,
                         ::testing::Values(LateCase{"always_late", {300ms}, 1, 2, 0},
                                           LateCase{"late_once_then_in_time", {300ms, 0ms}, 5, 5, 4},
                                           LateCase{"late_and_in_time_by_turns",
                                                    {300ms, 0ms, 300ms, 0ms, 300ms}, 5, 5, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// An X display of the test's own under openbox, so that no other test meets the window manager.
class UnderOpenbox : public ::testing::Test {
 protected:
  void SetUp() override {
    QUELK_NEED_DISPLAY();
    ASSERT_TRUE(display_.start({"-screen", "0", "1280x1024x24"}));
    ASSERT_TRUE(wm_.start({"openbox"}, true));
    conn_ = testing::connect();
    // Openbox names its check window before it reads its first event: it runs once it answers.
    Display* d = conn_.get();
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    for (int i = 0; i < 400 && !answered(probe); ++i) {
      XEvent ask{};
      ask.xclient.type = ClientMessage;
      ask.xclient.window = probe;
      ask.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
      ask.xclient.format = 32;
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
      XSync(d, False);
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(answered(probe)) << "openbox runs";
    XDestroyWindow(d, probe);
  }
  void TearDown() override {
    conn_ = Connection();
    wm_.stop();
    display_.stop();
  }
  // The frame extents that the window manager set on the window, none before it did.
  std::optional<std::array<long, 4>> answered(Window w) const {
    Display* d = conn_.get();
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::array<long, 4>> extents;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32 && n == 4) {
      const auto* e = reinterpret_cast<long*>(data);
      extents = std::array<long, 4>{e[0], e[1], e[2], e[3]};
    }
    if (data) XFree(data);
    return extents;
  }

  testing::OwnDisplay display_;
  testing::Child wm_;
  Connection conn_;
};

TEST_F(UnderOpenbox, TheFrameOfAWindowNotYetMappedIsTheOneTheWindowManagerSays) {
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  OwnWindow first, second;
  for (const Window w : {first.w, second.w}) {
    const auto g = (*ops)->window_geometry(w);
    ASSERT_TRUE(g);
    // What openbox set on the window in answer, read by another client: left, right, top, bottom.
    const auto e = answered(w);
    ASSERT_TRUE(e) << "openbox answered";
    const Rect expected{static_cast<int>(40 - (*e)[0]), static_cast<int>(50 - (*e)[2]),
                        static_cast<int>(300 + (*e)[0] + (*e)[1]), static_cast<int>(200 + (*e)[2] + (*e)[3])};
    const int frame_height = static_cast<int>((*e)[2] + (*e)[3]);
    EXPECT_GT(frame_height, 0);
    EXPECT_EQ(g->frame_height, frame_height);
    EXPECT_EQ(g->outer, expected);
  }
}

// Without a window manager's _NET_WORKAREA the whole monitor is the work area; with one, what of it
// lies on the monitor.
TEST(WindowOpsTest, TheMonitorsAndTheirWorkAreas) {
  QUELK_NEED_DISPLAY();
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  const Rect screen = (*ops)->virtual_screen();
  std::vector<Monitor> monitors = (*ops)->monitors();
  ASSERT_EQ(monitors.size(), 1u) << "the test display";
  EXPECT_EQ(monitors[0].bounds, screen);
  EXPECT_EQ(monitors[0].work_area, screen);

  // A connection of the test's own sets the property, as a window manager would.
  Connection conn = testing::connect();
  Display* d = conn.get();
  const Atom work_area = XInternAtom(d, "_NET_WORKAREA", False);
  long panel_below[4] = {0, 0, screen.width, screen.height - 40};
  XChangeProperty(d, DefaultRootWindow(d), work_area, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(panel_below), 4);
  XSync(d, False);
  monitors = (*ops)->monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].work_area, (Rect{0, 0, screen.width, screen.height - 40}));
  XDeleteProperty(d, DefaultRootWindow(d), work_area);
  XSync(d, False);
}

// Without a window manager's _NET_WORKAREA a window's work area is the whole screen as the server tells
// it now: another client made it smaller, and the program's connection has handled no event of that.
TEST(WindowOpsTest, WithoutAWorkAreaTheWindowsIsTheScreenAsItIsNow) {
  QUELK_NEED_DISPLAY();
  testing::OwnDisplay display;
  ASSERT_TRUE(display.start({"-screen", "0", "1280x1024x24"}));
  {
    auto ops = XWindowOps::open();
    ASSERT_TRUE(ops) << ops.error().text();
    OwnWindow own;
    XMapWindow(own.conn.get(), own.w);
    XSync(own.conn.get(), False);
    Connection conn = testing::connect();
    Display* d = conn.get();
    // As a display's settings do: the outputs off, the screen smaller.
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
    ASSERT_TRUE(resources);
    for (int i = 0; i < resources->ncrtc; ++i)
      XRRSetCrtcConfig(d, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    XRRFreeScreenResources(resources);
    XRRSetScreenSize(d, root, 1024, 768, 270, 203);
    XSync(d, False);
    const auto g = (*ops)->window_geometry(own.w);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->work_area, (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(g->work_area, (*ops)->virtual_screen());
  }
  display.stop();
}

// Monitors as RandR lists them, set from outside as a display's settings do: the one named primary is
// told so, and one that reaches past the screen is clipped to it.
TEST(WindowOpsTest, MonitorsAreClippedToTheScreenAndThePrimaryIsNamed) {
  QUELK_NEED_DISPLAY();
  testing::OwnDisplay display;
  ASSERT_TRUE(display.start({"-screen", "0", "1280x1024x24"}));
  {
    Connection conn = testing::connect();
    Display* d = conn.get();
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
    ASSERT_TRUE(resources && resources->noutput > 0);
    const auto set = [&](const char* name, Rect r, bool primary, bool with_output) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d, with_output ? 1 : 0);
      m->name = XInternAtom(d, name, False);
      m->primary = primary ? True : False;
      m->x = r.x;
      m->y = r.y;
      m->width = r.width;
      m->height = r.height;
      m->mwidth = r.width / 4;
      m->mheight = r.height / 4;
      if (with_output) m->outputs[0] = resources->outputs[0];
      XRRSetMonitor(d, root, m);
      XRRFreeMonitors(m);
    };
    set("LEFT", Rect{0, 0, 640, 1024}, false, true);
    set("RIGHT", Rect{640, 0, 900, 1024}, true, false);
    XRRFreeScreenResources(resources);
    XSync(d, False);
    auto ops = XWindowOps::open();
    ASSERT_TRUE(ops) << ops.error().text();
    std::vector<Monitor> monitors = (*ops)->monitors();
    std::sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) { return a.bounds.x < b.bounds.x; });
    const Rect left{0, 0, 640, 1024}, right{640, 0, 640, 1024};
    EXPECT_EQ(monitors, (std::vector<Monitor>{Monitor{left, left, false}, Monitor{right, right, true}}));
  }
  display.stop();
}

TEST(WindowOpsTest, IconsAreCheckedAndSetAsNetWmIcon) {
  QUELK_NEED_DISPLAY();
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    bool ok;
  } cases[] = {{2, 1, 8, true}, {257, 16, 257 * 16 * 4, false}, {16, 16, 1023, false}, {0, 0, 0, false},
               {256, 256, 262144, true}};
  for (const auto& c : cases) {
    RgbaImage p{c.w, c.h, std::vector<std::uint8_t>(c.bytes, 0)};
    auto icons = (*ops)->make_window_icons(p);
    EXPECT_EQ(static_cast<bool>(icons), c.ok) << c.w << "x" << c.h;
    if (!icons) {
      EXPECT_EQ(icons.error().reason, WindowIconError::Reason::BadPicture);
    }
  }
  OwnWindow own;
  RgbaImage p{2, 1, {0x11, 0x22, 0x33, 0xff, 0xaa, 0xbb, 0xcc, 0x80}};
  auto icons = (*ops)->make_window_icons(p);
  ASSERT_TRUE(icons);
  ASSERT_TRUE((*ops)->set_window_icons(own.w, **icons));
  Display* d = own.conn.get();
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(d, own.w, XInternAtom(d, "_NET_WM_ICON", False), 0, 16, False, XA_CARDINAL, &type,
                               &format, &n, &after, &data),
            Success);
  ASSERT_EQ(n, 4u);
  auto* v = reinterpret_cast<unsigned long*>(data);
  EXPECT_EQ(v[0], 2u);
  EXPECT_EQ(v[1], 1u);
  EXPECT_EQ(v[2] & 0xffffffffu, 0xff112233u);  // Xlib hands 32-bit items back as sign-extended longs
  EXPECT_EQ(v[3] & 0xffffffffu, 0x80aabbccu);
  XFree(data);
  OwnWindow other(false);
  EXPECT_FALSE((*ops)->set_window_icons(other.w, **icons));
}

TEST(WindowGuardTest, DropsTheXTestButtonsOfGuardedWindowsWhileOwnInputIsUnderWay) {
  QUELK_NEED_DISPLAY();
  auto ops = XWindowOps::open();
  ASSERT_TRUE(ops) << ops.error().text();
  ASSERT_GE((*ops)->xtest_device(), 0);
  OwnWindow own, other(false);
  int restores = 0;
  auto guard = (*ops)->guard(own.w, [&] { restores++; });
  ASSERT_TRUE(guard);
  EXPECT_EQ((*guard)->window(), static_cast<WindowId>(own.w));
  auto refused = (*ops)->guard(other.w, [] {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, GuardError::Reason::NotOurs);

  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->move_to({1, 1}));  // own input just now
  auto now = std::chrono::steady_clock::now();
  const int xtest = (*ops)->xtest_device();
  struct Case {
    WindowId window;
    int source;
    std::chrono::milliseconds later;
    bool drop;
  } cases[] = {
      {own.w, xtest, 0ms, true},           // the program's own click on its window
      {own.w, xtest + 100, 0ms, false},    // a real device: the user's click
      {other.w, xtest, 0ms, false},        // not a guarded window
      {own.w, xtest, 2000ms, false},       // long after: another program's synthetic click
  };
  for (const auto& c : cases) {
    EXPECT_EQ((*ops)->should_drop_button(c.window, c.source, now + c.later), c.drop)
        << c.window << " " << c.source << " " << c.later.count();
  }
  // The same decision on the events as the toolkit's XCB connection hands them over: the XInput2
  // device event's wire layout with XCB's full sequence after the first 32 bytes.
  int opcode = 0, first_event = 0, first_error = 0;
  ASSERT_TRUE(XQueryExtension(own.conn.get(), "XInputExtension", &opcode, &first_event, &first_error));
  const auto xcb_event = [](int response, int extension, std::uint16_t type, WindowId window, int source) {
    std::array<std::uint8_t, 96> e{};
    e[0] = static_cast<std::uint8_t>(response);
    e[1] = static_cast<std::uint8_t>(extension);
    const auto put = [&e](std::size_t at, auto v) { std::memcpy(e.data() + at, &v, sizeof v); };
    put(8, type);
    put(24, static_cast<std::uint32_t>(window));
    put(56, static_cast<std::uint16_t>(source));
    return e;
  };
  struct EventCase {
    int response, extension;
    std::uint16_t type;
    WindowId window;
    bool drop;
  } events[] = {
      {35, opcode, 4, own.w, true},            // button press
      {35, opcode, 5, own.w, true},            // button release
      {35, opcode, 6, own.w, false},           // a motion
      {35, opcode + 1, 4, own.w, false},       // another extension's generic event
      {4, opcode, 4, own.w, false},            // a core button press
      {35, opcode, 4, other.w, false},         // not a guarded window
  };
  for (const auto& c : events) {
    const auto e = xcb_event(c.response, c.extension, c.type, c.window, xtest);
    EXPECT_EQ((*ops)->should_drop_event(e.data(), now), c.drop) << c.response << " " << c.type;
  }
  EXPECT_FALSE((*ops)->should_drop_event(xcb_event(35, opcode, 4, own.w, xtest + 100).data(), now));
  EXPECT_FALSE((*ops)->should_drop_event(nullptr, now));

  // restoring from the taskbar calls back once; minimising does not
  (*ops)->note_minimised(own.w, true);
  (*ops)->note_minimised(own.w, true);
  EXPECT_EQ(restores, 0);
  (*ops)->note_minimised(own.w, false);
  (*ops)->note_minimised(own.w, false);
  EXPECT_EQ(restores, 1);

  guard->reset();  // removed: no longer dropped
  EXPECT_FALSE((*ops)->should_drop_button(own.w, xtest, now));
}

TEST(SessionCheck, WaylandSessionsSayPlainlyWhatTheyLack) {
  struct Case {
    SessionEnvironment env;
    bool refused;
  } cases[] = {
      {{":0", std::nullopt, "x11"}, false},
      {{":0", std::nullopt, std::nullopt}, false},
      {{std::nullopt, "wayland-0", std::nullopt}, true},
      {{"", "wayland-0", "tty"}, true},
      {{":0", "wayland-0", "wayland"}, true},  // XWayland: other programs' input never reaches us
      {{":0", "wayland-0", std::nullopt}, false},
      {{std::nullopt, std::nullopt, std::nullopt}, false},  // no display at all: the display error says so
  };
  for (const auto& c : cases) {
    auto e = check_x11_session(c.env);
    EXPECT_EQ(e.has_value(), c.refused);
    if (e) {
      EXPECT_EQ(e->text(), "global hotkeys, clicking and recording need an X11 session");
    }
  }
}

}  // namespace
}  // namespace quelk::x11
