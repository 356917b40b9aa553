// The real program on a real X display: started with a prepared settings file, driven through its
// global hotkey and its tray menu as a user would, its clicks watched by an independent XInput2
// listener on a connection of its own.
#include <gtest/gtest.h>

// Before the X headers, whose macros (Status, Bool, None) would clash with its names.
#include "quelk_core/recording.hpp"
#include "quelk_core/settings.hpp"

#include "held_key.hpp"
#include "press_listener.hpp"
#include "program_fixture.hpp"
#include "x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Child;
using e2e::ProgramTest;
using e2e::eventually;
using e2e::kComesWithin;
using e2e::presses_settle;
using e2e::run_text;
using e2e::tool_exists;

TEST_F(ProgramTest, HotkeyClicksSecondStartWakesTrayQuitSaves) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the virtual display a tray";
  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 25};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));

  auto tray = start_tray();

  // A start at login waits in the tray.
  auto first = start({"--startup"}, "first.log");
  ASSERT_TRUE(eventually([&] { return !xdotool("search --name '^Pelorin [0-9]'").empty(); }, kComesWithin)) << log_of("first.log");
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(main_window_visible());

  // A second copy wakes the first and leaves with 0.
  auto second = start({}, "second.log");
  EXPECT_EQ(second->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("second.log");
  EXPECT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin));

  PressListener listener(display.c_str());
  ASSERT_TRUE(listener.ok()) << listener.failure();
  click_with_f6(listener, "first.log");
  const int stopped_at = listener.presses();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(listener.presses(), stopped_at) << "clicks went on after the second F6";
  EXPECT_EQ(first->wait_exit(0ms), std::nullopt);

  // The tray menu's last item quits.
  quit_through_tray();
  EXPECT_EQ(first->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("first.log");

  quelk::SettingsLoad saved = quelk::Settings::load(settings_path);
  ASSERT_EQ(saved.kind, quelk::SettingsLoad::Kind::Loaded);
  EXPECT_EQ(saved.settings.click.interval.millis, 25u);
  EXPECT_TRUE(saved.settings.last_run_version.has_value());
  EXPECT_TRUE(saved.settings.window_position.has_value()) << "quitting keeps the main window's place";
}

// A rectangle on the screen.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

// The main window as the user meets it: found on the screen by its title, its buttons placed by the
// window's own layout as the toolkit lays it out on this display, clicked with the mouse.
class MainWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto opened = pelorin::testing::open_display(display.c_str());
    x = opened.display;
    ASSERT_NE(x, nullptr) << opened.failure;
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
    x = nullptr;
    ProgramTest::TearDown();
    server.reset();
  }

  // Moves the test to an X display of its own, so that what it starts there meets no other test.
  void use_own_display() {
    ASSERT_TRUE(tool_exists("Xvfb"));
    server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                                              "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                     std::vector<std::string>{"PATH=/usr/bin:/bin"}, root / "xvfb.log");
    std::string number;
    ASSERT_TRUE(eventually([&] { return !(number = display_number()).empty(); }, kComesWithin)) << log_of("xvfb.log");
    XCloseDisplay(x);
    display = ":" + number;
    const auto opened = pelorin::testing::open_display(display.c_str());
    x = opened.display;
    ASSERT_NE(x, nullptr) << opened.failure << "\n" << log_of("xvfb.log");
  }
  // A compositing manager on the test's display, fading windows in and out where asked, once it holds the
  // screen's selection; none, with the failure recorded, when it never took it.
  std::unique_ptr<Child> start_compositor(bool fading = false) {
    std::vector<std::string> command{"/usr/bin/xcompmgr"};
    if (fading) command.insert(command.end(), {"-f", "-F"});
    auto compositor = std::make_unique<Child>(command, env(), root / "xcompmgr.log");
    const Atom manager = XInternAtom(x, "_NET_WM_CM_S0", False);
    if (eventually([&] { return XGetSelectionOwner(x, manager) != 0; }, kComesWithin)) return compositor;
    ADD_FAILURE() << "xcompmgr holds no compositing manager's selection: " << log_of("xcompmgr.log");
    return nullptr;
  }
  // The number an X server wrote to its log once it listens: a line of digits alone.
  std::string display_number(const char* log = "xvfb.log") const {
    std::istringstream lines(log_of(log));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    return {};
  }

  // Where a window's layout puts each named element, as the layout probe measures it with the
  // program's own UI, platform and fonts; `window` names the window and the properties it is given.
  bool probe_layout(const std::string& window, const std::vector<std::string>& elements,
                    std::map<std::string, Area>& areas, Area& size) {
    std::string command;
    for (const std::string& e : env()) command += e + " ";
    command += std::string(PELORIN_LAYOUT_PROBE) + " " + window;
    for (const std::string& e : elements) command += " " + e;
    std::istringstream out(run_text(command + " 2>&1"));
    for (std::string name; out >> name;) {
      Area b;
      if (name == "window") {
        out >> size.width >> size.height;
      } else if (out >> b.x >> b.y >> b.width >> b.height) {
        areas[name] = b;
      } else {
        ADD_FAILURE() << "the layout probe said: " << name;
        return false;
      }
    }
    return areas.size() == elements.size() && size.width > 0;
  }

  // The main window's elements, measured before the program starts; the Start and Stop buttons carry
  // the click hotkey's text, as they do once the program registered it.
  bool measure_layout(const std::vector<std::string>& elements) {
    return probe_layout("AppWindow shortcut_text=F6", elements, layout, layout_size);
  }

  // A window's place and size on the screen.
  Area geometry_of(const std::string& id) const {
    std::istringstream shell(xdotool("getwindowgeometry --shell " + id));
    Area b;
    for (std::string line; std::getline(shell, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") b.x = value;
      if (key == "Y") b.y = value;
      if (key == "WIDTH") b.width = value;
      if (key == "HEIGHT") b.height = value;
    }
    return b;
  }
  // The first visible window whose name matches, with its place and size.
  std::optional<std::pair<std::string, Area>> visible_window(const std::string& name) const {
    std::istringstream ids(xdotool("search --onlyvisible --name '" + name + "'"));
    std::string id;
    if (!std::getline(ids, id) || id.empty()) return std::nullopt;
    return std::make_pair(id, geometry_of(id));
  }
  // The visible main window's place and size, when it is shown.
  std::optional<Area> main_window() const {
    if (auto w = visible_window("^Pelorin [0-9]")) return w->second;
    return std::nullopt;
  }

  // What the screen shows inside `b`, pixel by pixel; nothing where it could not be read.
  std::vector<unsigned long> pixels(const Area& b) const {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(x, DefaultRootWindow(x), b.x, b.y, static_cast<unsigned>(b.width),
                              static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int py = 0; py < b.height; ++py)
      for (int px = 0; px < b.width; ++px) out.push_back(XGetPixel(image, px, py));
    XDestroyImage(image);
    return out;
  }
  // Whether the screen shows more than one colour inside `b`: the window has drawn it.
  bool drawn(const Area& b) const {
    const std::vector<unsigned long> shown = pixels(b);
    return std::any_of(shown.begin(), shown.end(), [&](unsigned long p) { return p != shown.front(); });
  }

  // Waits until the main window is shown, has the size its layout gives it and has drawn `element`;
  // returns the element's place on the screen.
  std::optional<Area> shown_element(const std::string& element) {
    std::optional<Area> at;
    eventually(
        [&] {
          const std::optional<Area> w = main_window();
          if (!w || w->width != layout_size.width || w->height != layout_size.height) return false;
          const Area& e = layout.at(element);
          at = Area{w->x + e.x, w->y + e.y, e.width, e.height};
          return drawn(*at);
        },
        kComesWithin);
    return at;
  }

  // Gives the keyboard focus to a window as the user's click on it would, and waits until it has it, so
  // that the keys that follow reach it.
  void focus_window(const std::string& id) const {
    xdotool("windowfocus " + id);
    const auto focused = [&] {
      Window w = 0;
      int revert = 0;
      XGetInputFocus(x, &w, &revert);
      return w == std::stoul(id);
    };
    ASSERT_TRUE(eventually(focused, kComesWithin)) << "the window " << id << " did not take the focus";
  }

  void click_at(int px, int py) const {
    xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
  }

  // The overlay is up and takes the keyboard and the mouse: its window is shown and another client
  // holds the keyboard grab.
  bool overlay_holds_input() const {
    if (xdotool("search --onlyvisible --name '^Click where the clicks should go'").empty()) return false;
    return e2e::keyboard_held_elsewhere(x);
  }

  std::string file_text(const fs::path& path) const {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Clicks Start and checks that the clicks that follow land at `spot` and nowhere else; then F6 stops
  // them and no click comes after.
  void click_run_lands_at(int spot_x, int spot_y, PressListener& listener) {
    const std::optional<Area> start = shown_element("start_button");
    ASSERT_TRUE(start) << log_of("main.log");
    const int before = listener.presses();
    click_at(start->centre_x(), start->centre_y());
    // The press on Start, then at least five of the program's own.
    EXPECT_TRUE(eventually([&] { return listener.presses() - before >= 6; }, kComesWithin)) << log_of("main.log");
    xdotool("key F6");
    ASSERT_TRUE(presses_settle(listener, 600ms, kComesWithin)) << "clicks went on after F6";
    const int stopped_at = listener.presses();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(listener.presses(), stopped_at) << "clicks went on after F6";

    const std::vector<PressListener::Press> seen = listener.positions(before);
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen.front().x, start->centre_x());
    EXPECT_EQ(seen.front().y, start->centre_y());
    for (std::size_t i = 1; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].x, spot_x) << "press " << i;
      EXPECT_EQ(seen[i].y, spot_y) << "press " << i;
    }
  }

  Display* x = nullptr;
  std::map<std::string, Area> layout;
  Area layout_size;
  std::unique_ptr<Child> server;  // the X display of the test's own, when it has one
};

TEST_F(MainWindowTest, PickedLocationTakesTheClicksAndACancelledPickKeepsIt) {
  ASSERT_TRUE(measure_layout({"pick_button", "start_button"}));
  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 40};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  PressListener listener(display.c_str());
  ASSERT_TRUE(listener.ok()) << listener.failure();

  auto program = start({}, "main.log");
  std::optional<Area> pick = shown_element("pick_button");
  ASSERT_TRUE(pick) << "the main window was not shown at its layout's size\n" << log_of("main.log");

  // "Pick location" hides the window and covers the screen; a click there is the new spot.
  constexpr int kSpotX = 1411, kSpotY = 803;
  click_at(pick->centre_x(), pick->centre_y());
  ASSERT_TRUE(eventually([&] { return overlay_holds_input(); }, kComesWithin)) << log_of("main.log");
  EXPECT_FALSE(main_window_visible());
  click_at(kSpotX, kSpotY);
  ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("main.log");

  // The pick is saved at once: the spot and the choice to click there.
  quelk::SettingsLoad saved;
  EXPECT_TRUE(eventually(
      [&] {
        saved = quelk::Settings::load(settings_path);
        return saved.kind == quelk::SettingsLoad::Kind::Loaded && saved.settings.click.use_spot;
      },
      kComesWithin));
  EXPECT_EQ(saved.settings.click.spot, (quelk::ScreenPoint{kSpotX, kSpotY}));
  EXPECT_EQ(saved.settings.click.interval.millis, 40u);

  click_run_lands_at(kSpotX, kSpotY, listener);
  if (HasFatalFailure()) return;

  // Picks called off with Esc and with a right click: the window comes back with the picked spot
  // kept, and nothing is saved.
  const std::string before_cancel = file_text(settings_path);
  for (const char* cancel : {"key Escape", "click 3"}) {
    SCOPED_TRACE(cancel);
    pick = shown_element("pick_button");
    ASSERT_TRUE(pick);
    click_at(pick->centre_x(), pick->centre_y());
    ASSERT_TRUE(eventually([&] { return overlay_holds_input(); }, kComesWithin)) << log_of("main.log");
    xdotool("mousemove 300 200");
    xdotool(cancel);
    ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("main.log");
    EXPECT_FALSE(overlay_holds_input());
  }
  click_run_lands_at(kSpotX, kSpotY, listener);
  EXPECT_EQ(file_text(settings_path), before_cancel);
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

// What the user does at the hide of the main window, before the overlay shows.
enum class AtTheHide {
  Escape,  // a key, then Esc
  Click,   // a key, then a click where the pointer is
};
void PrintTo(AtTheHide input, std::ostream* out) { *out << (input == AtTheHide::Escape ? "Escape" : "Click"); }

class PickInputAtTheHideTest : public MainWindowTest, public ::testing::WithParamInterface<AtTheHide> {};

// A key, an Esc or a click at the very moment "Pick location" hides the main window go to the pick and
// reach no program that the hide uncovers: the overlay holds the input before the window goes. The user
// sees the live screen all along, so the Esc ends the pick as a cancel and the click picks, at once.
TEST_P(PickInputAtTheHideTest, GoesToThePickAndToNoProgramBelow) {
  ASSERT_TRUE(measure_layout({"pick_button"}));
  // A program below the main window, over the whole screen, that takes the clicks and keys that reach it.
  Display* below = XOpenDisplay(display.c_str());
  ASSERT_NE(below, nullptr);
  XSetWindowAttributes a{};
  a.background_pixel = 0x28A0DC;
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | KeyPressMask;
  const Window taker = XCreateWindow(below, DefaultRootWindow(below), 0, 0,
                                     static_cast<unsigned>(DisplayWidth(below, DefaultScreen(below))),
                                     static_cast<unsigned>(DisplayHeight(below, DefaultScreen(below))), 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
  XMapWindow(below, taker);
  XSync(below, False);

  auto program = start({}, "main.log");
  const std::optional<Area> pick = shown_element("pick_button");
  ASSERT_TRUE(pick) << "the main window was not shown at its layout's size\n" << log_of("main.log");
  const auto main = visible_window("^Pelorin [0-9]");
  ASSERT_TRUE(main);
  const Window main_id = std::stoul(main->first);
  XSelectInput(x, main_id, StructureNotifyMask);
  XSync(x, False);
  click_at(pick->centre_x(), pick->centre_y());
  bool hidden = false;
  for (const auto until = std::chrono::steady_clock::now() + kComesWithin; !hidden && std::chrono::steady_clock::now() < until;) {
    XEvent e;
    while (!hidden && XCheckTypedWindowEvent(x, main_id, UnmapNotify, &e)) hidden = true;
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    if (!hidden) poll(&p, 1, 10);
  }
  ASSERT_TRUE(hidden) << log_of("main.log");
  // Served alone from the hide until the input is in: the program cannot take the input meanwhile.
  XGrabServer(x);
  XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_a), True, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_a), False, CurrentTime);
  if (GetParam() == AtTheHide::Escape) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), False, CurrentTime);
  } else {
    XTestFakeButtonEvent(x, Button1, True, CurrentTime);
    XTestFakeButtonEvent(x, Button1, False, CurrentTime);
  }
  XUngrabServer(x);
  XSelectInput(x, main_id, NoEventMask);
  XSync(x, False);

  // No second Esc: the pick ended at the input of the hide.
  EXPECT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("main.log");
  int taken = 0;
  XSync(below, False);
  while (XPending(below) > 0) {
    XEvent e;
    XNextEvent(below, &e);
    taken += e.type == ButtonPress || e.type == KeyPress ? 1 : 0;
  }
  EXPECT_EQ(taken, 0) << "clicks and keys reached the program below";
  const bool picked = eventually(
      [&] {
        const quelk::SettingsLoad saved = quelk::Settings::load(settings_path);
        return saved.kind == quelk::SettingsLoad::Kind::Loaded && saved.settings.click.use_spot &&
               saved.settings.click.spot == quelk::ScreenPoint{pick->centre_x(), pick->centre_y()};
      },
      GetParam() == AtTheHide::Click ? std::chrono::milliseconds(kComesWithin) : 500ms);
  if (GetParam() == AtTheHide::Click) {
    EXPECT_TRUE(picked) << "the click at the hide picked no spot where the pointer was\n" << log_of("main.log");
  } else {
    EXPECT_FALSE(picked) << "the Esc at the hide picked a spot";
  }
  XCloseDisplay(below);
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PickInputAtTheHideTest, ::testing::Values(AtTheHide::Escape, AtTheHide::Click),
                         [](const ::testing::TestParamInfo<AtTheHide>& info) {
                           return std::string(info.param == AtTheHide::Escape ? "Escape" : "Click");
                         });

// ---- the live screen under the pick ----

struct Rgb {
  int r = 0, g = 0, b = 0;
  // The colour under the overlay's veil, which darkens every channel to 153/255.
  Rgb veiled() const { return {r * 153 / 255, g * 153 / 255, b * 153 / 255}; }
  bool near(const Rgb& o) const { return std::abs(r - o.r) <= 2 && std::abs(g - o.g) <= 2 && std::abs(b - o.b) <= 2; }
  std::string text() const { return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b); }
};

// A window of the test's own that draws itself as toolkits do: it has no background, so what the
// server uncovers keeps whatever was on the screen until the window paints it in its colour, `delay`
// after each exposure. It runs its events on a thread with a connection of its own; the display's
// pixels are 24-bit red-green-blue.
class PaintingWindow {
 public:
  PaintingWindow(const std::string& display, const Area& at, Rgb colour, std::chrono::milliseconds delay)
      : delay_(delay), width_(static_cast<unsigned>(at.width)), height_(static_cast<unsigned>(at.height)) {
    auto opened = pelorin::testing::open_display(display.c_str());
    d_ = opened.display;
    failure_ = std::move(opened.failure);
    if (!d_) return;
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.event_mask = ExposureMask;
    w_ = XCreateWindow(d_, DefaultRootWindow(d_), at.x, at.y, width_, height_, 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWBackPixmap | CWEventMask, &a);
    gc_ = XCreateGC(d_, w_, 0, nullptr);
    XSetForeground(d_, gc_, static_cast<unsigned long>(colour.r << 16 | colour.g << 8 | colour.b));
    XMapWindow(d_, w_);
    XFlush(d_);
    thread_ = std::thread([this] { run(); });
  }
  ~PaintingWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  // Why it is not, where it could not open its display.
  const std::string& failure() const { return failure_; }

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    std::deque<Clock::time_point> due;
    while (!stop_) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == Expose) due.push_back(Clock::now() + delay_);
      }
      if (!due.empty() && due.front() <= Clock::now()) {
        while (!due.empty() && due.front() <= Clock::now()) due.pop_front();
        XFillRectangle(d_, w_, gc_, 0, 0, width_, height_);
        XFlush(d_);
      }
      auto wait = 10ms;
      if (!due.empty())
        wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(due.front() - Clock::now()), 0ms, wait);
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(wait.count()));
    }
  }

  std::chrono::milliseconds delay_;
  unsigned width_, height_;
  Display* d_ = nullptr;
  std::string failure_;
  Window w_ = 0;
  GC gc_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The same pick with and without a compositing manager, which keeps the contents of covered windows.
struct PickScene {
  const char* name;
  bool compositing;
  bool fading = false;  // the compositing manager fades windows out, the main window among them
};
void PrintTo(const PickScene& scene, std::ostream* out) { *out << scene.name; }

class PickOverTheLiveScreenTest : public MainWindowTest, public ::testing::WithParamInterface<PickScene> {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure() || !GetParam().compositing) return;
    ASSERT_TRUE(tool_exists("xcompmgr")) << "xcompmgr composites the display";
    use_own_display();
    if (HasFatalFailure()) return;
    compositor = start_compositor(GetParam().fading);
    ASSERT_TRUE(compositor);
  }
  void TearDown() override {
    compositor.reset();
    MainWindowTest::TearDown();
  }

  // The colour the screen shows at a point.
  Rgb colour_at(int px, int py) const {
    XImage* image = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
  }

  std::unique_ptr<Child> compositor;
};

// Pick location hides the main window and shows the live screen with the pick's marks over it, under a
// compositing manager veiled: where the main window stood the screen shows the window it covered once
// that has drawn itself again, even one that takes a while or once the main window has faded out, not
// the main window nor black.
TEST_P(PickOverTheLiveScreenTest, WhereTheMainWindowStoodShowsWhatItCovered) {
  ASSERT_TRUE(measure_layout({"pick_button"}));
  ASSERT_EQ(DefaultDepth(x, DefaultScreen(x)), 24);
  const int screen_width = DisplayWidth(x, DefaultScreen(x)), screen_height = DisplayHeight(x, DefaultScreen(x));
  constexpr Rgb kBelow{40, 160, 220}, kBeside{230, 120, 30};
  // Under the main window wherever it opens: the whole screen, drawn 150 ms after each exposure.
  PaintingWindow below(display, Area{0, 0, screen_width, screen_height}, kBelow, 150ms);
  ASSERT_TRUE(below.ok()) << below.failure();
  ASSERT_TRUE(eventually([&] { return colour_at(screen_width / 2, screen_height / 2).near(kBelow); }, kComesWithin));
  // The main window's place: clear of the hint box at the screen's top centre.
  quelk::Settings prepared;
  prepared.window_position = quelk::ScreenPoint{160, 200};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));

  auto program = start({}, "main.log");
  const std::optional<Area> pick = shown_element("pick_button");
  ASSERT_TRUE(pick) << "the main window was not shown at its layout's size\n" << log_of("main.log");
  const Area stood = *main_window();
  // The control, drawn at once: beside the main window, on the side with room.
  constexpr int kSide = 120;
  const int beside_x = stood.x + stood.width + 40 + kSide <= screen_width ? stood.x + stood.width + 40 : stood.x - 40 - kSide;
  const Area beside{beside_x, stood.centre_y() - kSide / 2, kSide, kSide};
  ASSERT_GE(beside.x, 0);
  PaintingWindow control(display, beside, kBeside, 0ms);
  ASSERT_TRUE(control.ok()) << control.failure();
  ASSERT_TRUE(eventually([&] { return colour_at(beside.centre_x(), beside.centre_y()).near(kBeside); }, kComesWithin));

  click_at(pick->centre_x(), pick->centre_y());
  ASSERT_TRUE(eventually([&] { return overlay_holds_input(); }, kComesWithin)) << log_of("main.log");
  // The crosshair and the position label follow the pointer: off to the screen's corner farthest from
  // the points read.
  const int corner_x = stood.centre_x() < screen_width / 2 ? screen_width - 1 : 0;
  const int corner_y = stood.centre_y() < screen_height / 2 ? screen_height - 1 : 0;
  xdotool("mousemove " + std::to_string(corner_x) + " " + std::to_string(corner_y));

  struct Probe {
    int x, y;
    Rgb want;
  };
  // Without a compositing manager nothing can blend the live screen: no veil.
  const auto shown = [&](Rgb c) { return GetParam().compositing ? c.veiled() : c; };
  std::vector<Probe> probes{{beside.centre_x(), beside.centre_y(), shown(kBeside)}};
  for (int fy : {1, 2, 3})
    for (int fx : {1, 2, 3}) probes.push_back({stood.x + stood.width * fx / 4, stood.y + stood.height * fy / 4, shown(kBelow)});
  for (const Probe& p : probes) {
    ASSERT_GT(p.y, 120) << "a point under the hint box";
    ASSERT_GT(std::abs(p.x - corner_x) + std::abs(p.y - corner_y), 400) << "a point near the position label";
  }
  std::string seen;
  const bool right = eventually(
      [&] {
        seen.clear();
        bool all = true;
        for (const Probe& p : probes) {
          const Rgb c = colour_at(p.x, p.y);
          all = all && c.near(p.want);
          seen += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + "): " + c.text();
        }
        return all;
      },
      kComesWithin);
  EXPECT_TRUE(right) << "want " << shown(kBeside).text() << " beside the main window, " << shown(kBelow).text()
                     << " where it stood; the screen showed" << seen;

  xdotool("key Escape");
  EXPECT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("main.log");
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PickOverTheLiveScreenTest,
                         ::testing::Values(PickScene{"NoCompositingManager", false}, PickScene{"UnderXcompmgr", true},
                                           PickScene{"UnderAFadingXcompmgr", true, true}),
                         [](const ::testing::TestParamInfo<PickScene>& info) { return std::string(info.param.name); });

// Asks a window to close as the title bar's close button does (WM_DELETE_WINDOW).
void request_close(Display* x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &e);
  XFlush(x);
}

// A copy started before the desktop's tray (at login, before the panel is up): the main window is shown
// and the log says once that the icon was not added; the icon shows up in the tray that starts later,
// without the window changing. Closing the window then hides it in the tray, and when the tray goes
// away the window comes back.
TEST_F(MainWindowTest, TheIconComesToATrayThatStartsLaterAndTheWindowComesBackWhenTheTrayGoes) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the virtual display a tray";
  auto program = start({"--startup"}, "late.log");
  ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("late.log");
  const std::string said = "the system did not add the tray icon at the start";
  EXPECT_NE(log_of("late.log").find(said), std::string::npos) << log_of("late.log");
  EXPECT_TRUE(tray_icon().empty());

  auto tray = start_tray();
  EXPECT_TRUE(eventually([&] { return !tray_icon().empty(); }, kComesWithin)) << "the icon did not come to the tray\n"
                                                                      << log_of("late.log");
  EXPECT_TRUE(main_window_visible());

  std::istringstream ids(xdotool("search --onlyvisible --name '^Pelorin [0-9]'"));
  std::string main_id;
  ASSERT_TRUE(std::getline(ids, main_id));
  request_close(x, std::stoul(main_id));
  ASSERT_TRUE(eventually([&] { return !main_window_visible(); }, kComesWithin)) << log_of("late.log");
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt) << "closing the window with a tray icon quit the program";

  tray.reset();  // the panel goes away
  EXPECT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("late.log");
  std::string log = log_of("late.log");
  std::size_t count = 0;
  for (std::size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;
}

// The stored place of the main window is in the system's pixels at any scale: the window opens there
// and quitting stores the same place again.
TEST_F(MainWindowTest, TheStoredPlaceOfTheMainWindowHoldsAtAnyScale) {
  for (const char* scale : {"1", "1.5"}) {
    SCOPED_TRACE(scale);
    quelk::Settings prepared;
    prepared.window_position = quelk::ScreenPoint{600, 300};
    ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
    std::vector<std::string> e = env();
    e.push_back(std::string("QT_SCALE_FACTOR=") + scale);
    Child program({PELORIN_PROGRAM}, e, root / "scaled.log");
    std::optional<Area> at;
    ASSERT_TRUE(eventually([&] { return (at = main_window()) && at->x == 600 && at->y == 300; }, kComesWithin))
        << (at ? std::to_string(at->x) + "," + std::to_string(at->y) : "not shown") << "\n" << log_of("scaled.log");
    std::istringstream ids(xdotool("search --onlyvisible --name '^Pelorin [0-9]'"));
    std::string main_id;
    ASSERT_TRUE(std::getline(ids, main_id));
    request_close(x, std::stoul(main_id));  // without a tray: quits
    ASSERT_EQ(program.wait_exit(kComesWithin), std::optional<int>(0)) << log_of("scaled.log");
    quelk::SettingsLoad saved = quelk::Settings::load(settings_path);
    ASSERT_EQ(saved.kind, quelk::SettingsLoad::Kind::Loaded);
    EXPECT_EQ(saved.settings.window_position, (quelk::ScreenPoint{600, 300}));
  }
}

// ---- under a window manager that draws frames ----

// The program under openbox, on an X display of the test's own so that no other test meets the window
// manager. A place is the top-left corner of a window's outer frame, as the window manager tells it
// (_NET_FRAME_EXTENTS): the place asked for is where the frame opens, and quitting stores it again.
class FramedWindowsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(tool_exists("openbox")) << "openbox draws the frames";
    take_display();
    if (HasFatalFailure()) return;
    wm = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox"}, env(), root / "openbox.log");
    ASSERT_TRUE(eventually([&] { return window_manager_runs(); }, kComesWithin)) << log_of("openbox.log");
  }
  void TearDown() override {
    wm.reset();
    MainWindowTest::TearDown();
  }

  // The display of the test's own that the window manager and the program run on.
  virtual void take_display() { use_own_display(); }
  bool window_manager_runs() const { return named_by_root("_NET_SUPPORTING_WM_CHECK") != 0; }
  // The window that a property of the root window names; 0 where it names none.
  Window named_by_root(const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, property, False), 0, 1, False, XA_WINDOW, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32 && n == 1)
      w = reinterpret_cast<Window*>(data)[0];
    if (data) XFree(data);
    return w;
  }

  struct Framed {
    Area frame;
    int client_x = 0, client_y = 0;
  };
  // The outer frame of the visible window of that name, once the window manager has framed it.
  std::optional<Framed> framed(const std::string& name) const {
    const auto w = visible_window(name);
    if (!w) return std::nullopt;
    const Window id = std::stoul(w->first);
    XWindowAttributes wa{};
    Window child = 0;
    int cx = 0, cy = 0;
    if (!XGetWindowAttributes(x, id, &wa) || !XTranslateCoordinates(x, id, wa.root, 0, 0, &cx, &cy, &child))
      return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Framed> out;
    if (XGetWindowProperty(x, id, XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                           &n, &after, &data) == Success &&
        data && format == 32 && n == 4) {
      const auto* e = reinterpret_cast<long*>(data);  // left, right, top, bottom
      out = Framed{Area{cx - static_cast<int>(e[0]), cy - static_cast<int>(e[2]), wa.width + static_cast<int>(e[0] + e[1]),
                        wa.height + static_cast<int>(e[2] + e[3])},
                   cx, cy};
    }
    if (data) XFree(data);
    return out;
  }
  // The frame of the window once it stands at `at` and stays there; what it last was otherwise.
  std::optional<Area> frame_settles_at(const std::string& name, int at_x, int at_y) const {
    std::optional<Framed> f;
    const auto there = [&] { return (f = framed(name)) && f->frame.x == at_x && f->frame.y == at_y; };
    if (eventually(there, kComesWithin)) std::this_thread::sleep_for(500ms);
    f = framed(name);
    if (!f) return std::nullopt;
    return f->frame;
  }
  static std::string text(const std::optional<Area>& a) {
    return a ? std::to_string(a->x) + "," + std::to_string(a->y) + " " + std::to_string(a->width) + "x" +
                   std::to_string(a->height)
             : std::string("not framed");
  }
  void quit_by_closing_the_main_window() const {
    const auto w = visible_window("^Pelorin [0-9]");
    ASSERT_TRUE(w);
    request_close(x, std::stoul(w->first));  // without a tray: quits
  }

  // What the window manager lets the user do with the visible window of that name (_NET_WM_ALLOWED_ACTIONS).
  std::vector<std::string> allowed_actions(const std::string& name) const {
    std::vector<std::string> out;
    const auto w = visible_window(name);
    if (!w) return out;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, std::stoul(w->first), XInternAtom(x, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False,
                           XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data && format == 32) {
      for (unsigned long i = 0; i < n; ++i) {
        char* atom_name = XGetAtomName(x, reinterpret_cast<Atom*>(data)[i]);
        if (atom_name) out.emplace_back(atom_name);
        XFree(atom_name);
      }
    }
    if (data) XFree(data);
    return out;
  }
  // Opens the Record & Playback window with the main window's button, as the user does.
  void click_record_and_playback() {
    const std::optional<Framed> main = framed("^Pelorin [0-9]");
    ASSERT_TRUE(main);
    const Area& button = layout.at("record_playback_button");
    click_at(main->client_x + button.centre_x(), main->client_y + button.centre_y());
  }

  std::unique_ptr<Child> wm;
};

// The main window and the Record & Playback window have the size their content gives them: the
// window manager offers neither maximising nor resizing them, though it can move and close them.
TEST_F(FramedWindowsTest, WindowsOfAFixedSizeOfferNoMaximiseAndNoResize) {
  ASSERT_TRUE(measure_layout({"record_playback_button"}));
  quelk::Settings prepared;
  prepared.usage_data = false;
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  Child program({PELORIN_PROGRAM}, env(), root / "fixed.log");
  ASSERT_TRUE(eventually([&] { return framed("^Pelorin [0-9]").has_value(); }, kComesWithin)) << log_of("fixed.log");
  click_record_and_playback();
  ASSERT_TRUE(eventually([&] { return framed("^Record & Playback$").has_value(); }, kComesWithin)) << log_of("fixed.log");
  for (const char* name : {"^Pelorin [0-9]", "^Record & Playback$"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> actions;
    ASSERT_TRUE(eventually([&] { return !(actions = allowed_actions(name)).empty(); }, kComesWithin));
    const auto has = [&](const char* a) { return std::find(actions.begin(), actions.end(), a) != actions.end(); };
    EXPECT_TRUE(has("_NET_WM_ACTION_MOVE"));
    EXPECT_TRUE(has("_NET_WM_ACTION_CLOSE"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_FALSE(has("_NET_WM_ACTION_RESIZE"));
  }
  quit_by_closing_the_main_window();
  EXPECT_EQ(program.wait_exit(kComesWithin), std::optional<int>(0)) << log_of("fixed.log");
}

// The Record & Playback window placed below the main window the first time, or at its stored place:
// its frame opens there, and three rounds of quitting and starting again leave it there.
TEST_F(FramedWindowsTest, APlaceIsTheFramesAndSavingAndRestoringKeepsIt) {
  ASSERT_TRUE(measure_layout({"record_playback_button"}));
  const quelk::ScreenPoint main_place{100, 80};
  struct Case {
    const char* name;
    std::optional<quelk::ScreenPoint> stored;  // none: the first opening, below the main window
  };
  for (const Case& c : {Case{"below the main window", std::nullopt}, Case{"a stored place", quelk::ScreenPoint{420, 560}}}) {
    SCOPED_TRACE(c.name);
    quelk::Settings prepared;
    prepared.usage_data = false;
    prepared.window_position = main_place;
    prepared.recorder_position = c.stored;
    ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
    std::optional<quelk::ScreenPoint> expected = c.stored;
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("start " + std::to_string(round + 1));
      Child program({PELORIN_PROGRAM}, env(), root / "framed.log");
      const std::optional<Area> main = frame_settles_at("^Pelorin [0-9]", main_place.x, main_place.y);
      ASSERT_TRUE(main && main->x == main_place.x && main->y == main_place.y) << text(main) << "\n" << log_of("framed.log");
      click_record_and_playback();
      if (!expected) expected = quelk::ScreenPoint{main->x, main->y + main->height};
      const std::optional<Area> recorder = frame_settles_at("^Record & Playback$", expected->x, expected->y);
      EXPECT_TRUE(recorder && recorder->x == expected->x && recorder->y == expected->y)
          << text(recorder) << " instead of " << expected->x << "," << expected->y << "\n" << log_of("framed.log");
      quit_by_closing_the_main_window();
      ASSERT_EQ(program.wait_exit(kComesWithin), std::optional<int>(0)) << log_of("framed.log");
      const quelk::SettingsLoad saved = quelk::Settings::load(settings_path);
      ASSERT_EQ(saved.kind, quelk::SettingsLoad::Kind::Loaded);
      EXPECT_EQ(saved.settings.window_position, main_place);
      EXPECT_EQ(saved.settings.recorder_position, expected);
    }
  }
}

// A stored place of the main window that would leave part of it off the screen opens it whole on the
// screen, moved no further than that; one on no monitor leaves the placing to the window manager.
TEST_F(FramedWindowsTest, TheMainWindowOpensWholeOnTheScreen) {
  const int width = DisplayWidth(x, DefaultScreen(x)), height = DisplayHeight(x, DefaultScreen(x));
  struct Case {
    const char* name;
    quelk::ScreenPoint stored;
    bool right_edge, bottom_edge;  // where the frame must end up touching the screen's edge
  };
  const Case cases[] = {
      {"inside", {200, 150}, false, false},
      {"bottom off", {200, height - 40}, false, true},
      {"right off", {width - 60, 150}, true, false},
      {"on no monitor", {width + 500, height + 500}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quelk::Settings prepared;
    prepared.usage_data = false;
    prepared.window_position = c.stored;
    ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
    Child program({PELORIN_PROGRAM}, env(), root / "whole.log");
    std::optional<Framed> f;
    ASSERT_TRUE(eventually([&] { return (f = framed("^Pelorin [0-9]")).has_value(); }, kComesWithin)) << log_of("whole.log");
    const bool on_a_monitor = c.stored.x < width && c.stored.y < height;
    const int want_x = c.right_edge ? width - f->frame.width : c.stored.x;
    const int want_y = c.bottom_edge ? height - f->frame.height : c.stored.y;
    const std::optional<Area> frame =
        on_a_monitor ? frame_settles_at("^Pelorin [0-9]", want_x, want_y) : std::optional<Area>(f->frame);
    ASSERT_TRUE(frame);
    if (on_a_monitor) {
      EXPECT_EQ(frame->x, want_x) << text(frame);
      EXPECT_EQ(frame->y, want_y) << text(frame);
    }
    EXPECT_GE(frame->x, 0) << text(frame);
    EXPECT_GE(frame->y, 0) << text(frame);
    EXPECT_LE(frame->x + frame->width, width) << text(frame);
    EXPECT_LE(frame->y + frame->height, height) << text(frame);
    quit_by_closing_the_main_window();
    EXPECT_EQ(program.wait_exit(kComesWithin), std::optional<int>(0)) << log_of("whole.log");
  }
}

// ---- hidden and shown again ----

// What takes the main window out of sight and brings it back.
enum class Hiding : std::uint8_t { PickCalledOff, PickClicked, TrayThenSecondStart };
// What the user did with the window that the window manager placed, before it was hidden.
enum class Before : std::uint8_t { Dragged, Covered };

class HiddenAndShownAgainTest : public FramedWindowsTest {
 protected:
  static constexpr const char* kMain = "^Pelorin [0-9]";

  // Drags the main window by the middle of its title bar until its frame stands at `to`.
  void drag_by_title_bar(const Framed& from, int to_x, int to_y) const {
    const int grab_x = from.frame.x + from.frame.width / 2, grab_y = (from.frame.y + from.client_y) / 2;
    xdotool("mousemove " + std::to_string(grab_x) + " " + std::to_string(grab_y) + " mousedown 1");
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(50ms);
      xdotool("mousemove " + std::to_string(grab_x + (to_x - from.frame.x) * step / 4) + " " +
              std::to_string(grab_y + (to_y - from.frame.y) * step / 4));
    }
    xdotool("mouseup 1");
  }
  // The program as on a user's first run, with no stored place; `placed` is its main window once framed.
  std::unique_ptr<Child> start_first_run(std::optional<Framed>& placed) const {
    quelk::Settings prepared;
    prepared.usage_data = false;
    EXPECT_TRUE(quelk::save_settings_file(settings_path, prepared));
    auto program = std::make_unique<Child>(std::vector<std::string>{PELORIN_PROGRAM}, env(), root / "back.log");
    EXPECT_TRUE(eventually([&] { return (placed = framed(kMain)).has_value(); }, kComesWithin)) << log_of("back.log");
    return program;
  }
  // Drags the main window until its frame stands at `to`; the frame then, none where it never got there.
  std::optional<Framed> drag_to(const Framed& from, int to_x, int to_y) const {
    drag_by_title_bar(from, to_x, to_y);
    std::optional<Framed> dragged;
    const auto there = [&] { return (dragged = framed(kMain)) && dragged->frame.x == to_x && dragged->frame.y == to_y; };
    if (eventually(there, kComesWithin)) return dragged;
    ADD_FAILURE() << "the frame stands at " << (dragged ? text(dragged->frame) : "no place: not framed");
    return std::nullopt;
  }
  // Another program's window over the right half of the main window, at the place it asks for;
  // then a click on the main window's title bar brings that one to the front again.
  Window cover_and_raise(const Framed& main) const {
    const Area at{main.frame.x + main.frame.width / 2, main.frame.y + 40, 320, 240};
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), at.x, at.y, static_cast<unsigned>(at.width),
                                             static_cast<unsigned>(at.height), 0, 0, 0x808080);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = at.x;
    hints.y = at.y;
    hints.width = at.width;
    hints.height = at.height;
    XSetWMNormalHints(x, other, &hints);
    XStoreName(x, other, "Another program");
    XMapWindow(x, other);
    XFlush(x);
    EXPECT_TRUE(eventually([&] { return active_window() == other; }, kComesWithin)) << "the other window did not open";
    const Window main_id = main_window_id();
    click_at(main.frame.x + 40, (main.frame.y + main.client_y) / 2);
    EXPECT_TRUE(eventually([&] { return active_window() == main_id; }, kComesWithin)) << "the main window did not come forward";
    return other;
  }
  Window active_window() const { return named_by_root("_NET_ACTIVE_WINDOW"); }
  // The id of the visible main window; the test fails with the program's log where there is none.
  Window main_window_id() const {
    const auto w = visible_window(kMain);
    EXPECT_TRUE(w) << "the main window is not on the screen\n" << log_of("back.log");
    return w ? std::stoul(w->first) : 0;
  }
  // Takes the main window out of sight as `hiding` does: closed to the tray, or a pick's overlay up.
  void hide_main_window(Hiding hiding, const Framed& main) {
    if (hiding == Hiding::TrayThenSecondStart) {
      ASSERT_TRUE(eventually([&] { return !tray_icon().empty(); }, kComesWithin)) << log_of("back.log");
      const Window id = main_window_id();
      ASSERT_NE(id, 0u);
      request_close(x, id);
      ASSERT_TRUE(eventually([&] { return !main_window_visible(); }, kComesWithin)) << log_of("back.log");
    } else {
      const Area& pick = layout.at("pick_button");
      click_at(main.client_x + pick.centre_x(), main.client_y + pick.centre_y());
      ASSERT_TRUE(eventually([&] { return overlay_holds_input(); }, kComesWithin)) << log_of("back.log");
    }
  }
  // Brings it back as `hiding` does (a second start, the pick called off or clicked) and waits until
  // it is shown again.
  void show_main_window_again(Hiding hiding) {
    if (hiding == Hiding::TrayThenSecondStart) {
      auto second = start({}, "second.log");
      ASSERT_EQ(second->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("second.log");
    } else if (hiding == Hiding::PickCalledOff) {
      xdotool("key Escape");
    } else {
      click_at(40, DisplayHeight(x, DefaultScreen(x)) - 40);
    }
    ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("back.log");
  }
  void hide_and_show_again(Hiding hiding, const Framed& main) {
    hide_main_window(hiding, main);
    if (!HasFatalFailure()) show_main_window_again(hiding);
  }
  // The window's top-level: its frame, once the window manager framed it.
  Window top_level_of(Window w) const {
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x, w, &root, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  }
  // Whether the window's frame is off the screen: openbox takes it away only once its animation of the
  // minimise has ended.
  bool frame_unmapped(Window w) const {
    XWindowAttributes wa{};
    const Window top = top_level_of(w);
    return top != 0 && XGetWindowAttributes(x, top, &wa) && wa.map_state == IsUnmapped;
  }
  // Watches the window manager's frames of these windows from now on for their going off the screen (a
  // minimise): a frame that came back before the test looked is still seen to have gone.
  class FramesGone {
   public:
    FramesGone(Display* x, const HiddenAndShownAgainTest& test, const std::vector<Window>& windows) : x_(x) {
      for (const Window w : windows) {
        frames_.push_back(test.top_level_of(w));
        XSelectInput(x_, frames_.back(), StructureNotifyMask);
      }
      XSync(x_, False);
    }
    // Whether every frame has gone off the screen since the watch began.
    bool all() {
      XSync(x_, False);
      XEvent e;
      while (XCheckTypedEvent(x_, UnmapNotify, &e)) gone_.push_back(e.xunmap.window);
      return std::all_of(frames_.begin(), frames_.end(),
                         [&](Window f) { return std::find(gone_.begin(), gone_.end(), f) != gone_.end(); });
    }

   private:
    Display* x_;
    std::vector<Window> frames_, gone_;
  };
  // Minimises the shown window of that name as its title bar's button does (the window manager is
  // asked to iconify it), and waits until the window manager has.
  void minimise(const std::string& name) const {
    const auto w = visible_window(name);
    ASSERT_TRUE(w) << name << " is not on the screen\n" << log_of("back.log");
    const Window id = std::stoul(w->first);
    xdotool("windowminimize " + w->first);
    ASSERT_TRUE(eventually([&] { return frame_unmapped(id); }, kComesWithin)) << name << " was not minimised";
  }
  // Opens the Record & Playback window with the main window's button; its frame once it has settled
  // where the program placed it, beside the main window, none where it did not open.
  std::optional<Area> open_record_and_playback() {
    click_record_and_playback();
    std::optional<Framed> recorder;
    if (!eventually([&] { return (recorder = framed("^Record & Playback$")).has_value(); }, kComesWithin)) {
      ADD_FAILURE() << "the Record & Playback window did not open\n" << log_of("back.log");
      return std::nullopt;
    }
    return frame_settles_at("^Record & Playback$", recorder->frame.x, recorder->frame.y);
  }
  // The frame stands within a pixel of where it stood.
  void expect_back_at(const char* name, const Area& stood) const {
    const std::optional<Area> back = frame_settles_at(name, stood.x, stood.y);
    ASSERT_TRUE(back) << name << " is not back\n" << log_of("back.log");
    EXPECT_LE(std::abs(back->x - stood.x), 1) << name << " at " << text(back) << " instead of " << text(stood);
    EXPECT_LE(std::abs(back->y - stood.y), 1) << name << " at " << text(back) << " instead of " << text(stood);
  }
};

// Until a place is stored, on a user's first run, the window manager places the main window. Hidden
// and shown again, by a pick or by the tray, it comes back where its frame stood, not where the window
// manager would put a new window: after the user dragged it, and beside another window opened over it,
// which the window manager's placing would avoid. Once more with a compositing manager.
TEST_F(HiddenAndShownAgainTest, TheMainWindowComesBackWhereItStood) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the display a tray to close the main window to";
  ASSERT_TRUE(tool_exists("xcompmgr")) << "xcompmgr composites the display";
  ASSERT_TRUE(measure_layout({"pick_button"}));
  struct Row {
    const char* name;
    Before before;
    Hiding hiding;
    bool compositing;
  };
  const Row rows[] = {
      {"dragged, pick called off", Before::Dragged, Hiding::PickCalledOff, false},
      {"dragged, pick clicked", Before::Dragged, Hiding::PickClicked, false},
      {"dragged, tray and a second start", Before::Dragged, Hiding::TrayThenSecondStart, false},
      {"covered, pick called off", Before::Covered, Hiding::PickCalledOff, false},
      {"covered, pick clicked", Before::Covered, Hiding::PickClicked, false},
      {"covered, tray and a second start", Before::Covered, Hiding::TrayThenSecondStart, false},
      {"composited, covered, pick clicked", Before::Covered, Hiding::PickClicked, true},
  };
  auto tray = start_tray();
  std::unique_ptr<Child> compositor;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.compositing && !compositor) {
      compositor = start_compositor();
      ASSERT_TRUE(compositor);
    }
    std::optional<Framed> placed;
    const auto program = start_first_run(placed);
    ASSERT_TRUE(placed);
    Window other = 0;
    if (row.before == Before::Dragged) {
      ASSERT_TRUE(drag_to(*placed, 202, 136));
    } else {
      other = cover_and_raise(*placed);
    }
    const std::optional<Framed> stood = framed(kMain);
    ASSERT_TRUE(stood);
    hide_and_show_again(row.hiding, *stood);
    if (!HasFatalFailure()) {
      const std::optional<Area> back = frame_settles_at(kMain, stood->frame.x, stood->frame.y);
      ASSERT_TRUE(back);
      EXPECT_LE(std::abs(back->x - stood->frame.x), 1) << text(back) << " instead of " << text(stood->frame);
      EXPECT_LE(std::abs(back->y - stood->frame.y), 1) << text(back) << " instead of " << text(stood->frame);
    }
    if (other) XDestroyWindow(x, other);
    XFlush(x);
    if (HasFatalFailure()) return;
  }
}

// Openbox with its stock settings animates the return from minimised, moving the frame up from below
// the screen while the program asks where it stands. The main window, minimised by the user and opened
// again from the tray or by a second start, comes back where it stood.
TEST_F(HiddenAndShownAgainTest, AMainWindowMinimisedByTheUserComesBackWhereItStood) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the display a tray";
  struct Row {
    const char* name;
    bool second_start;  // else the tray's open item
  };
  auto tray = start_tray();
  for (const Row& row : {Row{"the tray's open item", false}, Row{"a second start", true}}) {
    SCOPED_TRACE(row.name);
    std::optional<Framed> placed;
    const auto program = start_first_run(placed);
    ASSERT_TRUE(placed);
    const std::optional<Framed> stood = drag_to(*placed, 202, 136);
    ASSERT_TRUE(stood);
    ASSERT_TRUE(eventually([&] { return !tray_icon().empty(); }, kComesWithin)) << log_of("back.log");
    minimise(kMain);
    if (HasFatalFailure()) return;
    if (row.second_start) {
      auto second = start({}, "second.log");
      ASSERT_EQ(second->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("second.log");
    } else {
      open_through_tray();
      if (HasFatalFailure()) return;
    }
    expect_back_at(kMain, stood->frame);
  }
}

// With minimise while playing on, a playback minimises both windows and its end brings them back, each
// where it stood, under openbox's animation of the return as above.
TEST_F(HiddenAndShownAgainTest, WindowsMinimisedWhilePlayingComeBackWhereTheyStood) {
  ASSERT_TRUE(measure_layout({"record_playback_button"}));
  quelk::Settings prepared;
  prepared.usage_data = false;
  prepared.minimize_playing = true;
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  // Moves alone, long enough for the minimise to have ended before the windows come back.
  auto recording = quelk::Recording::check(
      {quelk::Step{0ms, quelk::StepAction::Move, quelk::MouseButton::Left, 1100, 900},
       quelk::Step{1500ms, quelk::StepAction::Move, quelk::MouseButton::Left, 1150, 950}},
      true);
  ASSERT_TRUE(recording);
  ASSERT_TRUE(quelk::write_stored_recording(settings_path.parent_path() / "recording.json", recording.value()));
  Child program({PELORIN_PROGRAM}, env(), root / "back.log");
  std::optional<Framed> placed;
  ASSERT_TRUE(eventually([&] { return (placed = framed(kMain)).has_value(); }, kComesWithin)) << log_of("back.log");
  const std::optional<Framed> main = drag_to(*placed, 202, 136);
  ASSERT_TRUE(main);
  const std::optional<Area> beside = open_record_and_playback();
  ASSERT_TRUE(beside);
  const Window main_id = main_window_id();
  const Window recorder_id = std::stoul(visible_window("^Record & Playback$")->first);
  FramesGone minimised(x, *this, {main_id, recorder_id});
  xdotool("key ctrl+1");
  ASSERT_TRUE(eventually([&] { return minimised.all(); }, kComesWithin))
      << "the playback did not minimise both windows\n" << log_of("back.log");
  ASSERT_TRUE(eventually([&] { return framed(kMain) && framed("^Record & Playback$"); }, kComesWithin))
      << "the playback's end did not bring both back\n" << log_of("back.log");
  expect_back_at(kMain, main->frame);
  expect_back_at("^Record & Playback$", *beside);
}

// What minimises the windows, and where the main window stands meanwhile.
struct MinimisedRow {
  const char* name;
  bool recording;      // minimise while recording, stopped once both are minimised; else while playing
  bool past_the_edge;  // dragged partly past the screen's right edge; else where openbox placed it
  std::vector<quelk::Step> played;
  // The main window closed to the tray (WM_DELETE_WINDOW) a second into the playback, while minimised,
  // and brought back by a second start once the playback has ended.
  bool closed_to_tray = false;
};

// The windows that the program minimises itself as an activity starts, with the monitors as they were
// at its end: each comes back exactly where it stood, a main window partly past the screen's edge
// included, and after a playback so short that openbox still animates the minimise as the program
// restores them.
class MinimisedByTheProgramTest : public HiddenAndShownAgainTest, public ::testing::WithParamInterface<MinimisedRow> {};

TEST_P(MinimisedByTheProgramTest, BothWindowsComeBackWhereTheyStood) {
  const MinimisedRow& row = GetParam();
  ASSERT_TRUE(measure_layout({"record_playback_button"}));
  quelk::Settings prepared;
  prepared.usage_data = false;
  prepared.minimize_playing = !row.recording;
  prepared.minimize_recording = row.recording;
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  if (!row.played.empty()) {
    auto recording = quelk::Recording::check(row.played, true);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(quelk::write_stored_recording(settings_path.parent_path() / "recording.json", recording.value()));
  }
  Child program({PELORIN_PROGRAM}, env(), root / "back.log");
  std::optional<Framed> main;
  ASSERT_TRUE(eventually([&] { return (main = framed(kMain)).has_value(); }, kComesWithin)) << log_of("back.log");
  if (row.past_the_edge) {
    // A third of it past the edge: the pointer that drags it by the middle of its title bar stays on the
    // screen.
    main = drag_to(*main, DisplayWidth(x, DefaultScreen(x)) - main->frame.width * 2 / 3, 136);
    ASSERT_TRUE(main);
  }
  const std::optional<Area> beside = open_record_and_playback();
  ASSERT_TRUE(beside);
  const Window main_id = main_window_id();
  const Window recorder_id = std::stoul(visible_window("^Record & Playback$")->first);
  FramesGone minimised(x, *this, {main_id, recorder_id});
  const auto both_minimised = [&] { return minimised.all(); };
  PressListener listener(display.c_str());
  ASSERT_TRUE(listener.ok()) << listener.failure();
  const auto tray = row.closed_to_tray ? start_tray() : nullptr;
  if (tray) {
    ASSERT_TRUE(eventually([&] { return !tray_icon().empty(); }, kComesWithin)) << log_of("back.log");
  }
  const auto started = std::chrono::steady_clock::now();
  if (row.recording) {
    xdotool("key ctrl+3");
    ASSERT_TRUE(eventually(both_minimised, kComesWithin)) << "the recording did not minimise both windows\n" << log_of("back.log");
    xdotool("key ctrl+3");
  } else {
    xdotool("key ctrl+1");
    const int clicks = static_cast<int>(std::count_if(row.played.begin(), row.played.end(), [](const quelk::Step& s) {
      return s.action == quelk::StepAction::Down;
    }));
    // A playback shorter than openbox's animation of the minimise is seen by its clicks alone.
    if (clicks == 0) {
      ASSERT_TRUE(eventually(both_minimised, kComesWithin)) << "the playback did not minimise both windows\n" << log_of("back.log");
    } else {
      ASSERT_TRUE(eventually([&] { return listener.presses() >= clicks; }, kComesWithin)) << log_of("back.log");
    }
  }
  if (row.closed_to_tray) {
    std::this_thread::sleep_until(started + 1s);
    request_close(x, main_id);
    ASSERT_TRUE(eventually([&] { return framed("^Record & Playback$").has_value(); }, kComesWithin))
        << "the end did not bring Record & Playback back\n" << log_of("back.log");
    EXPECT_FALSE(main_window_visible()) << "the end brought the main window out of the tray";
    auto second = start({}, "second.log");
    ASSERT_EQ(second->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("second.log");
  }
  ASSERT_TRUE(eventually([&] { return framed(kMain) && framed("^Record & Playback$"); }, kComesWithin))
      << "the end did not bring both back\n" << log_of("back.log");
  expect_back_at(kMain, main->frame);
  expect_back_at("^Record & Playback$", *beside);
  if (row.closed_to_tray) {
    // Shown in the normal state, not minimised again nor left to the window manager's placing.
    XWindowAttributes wa{};
    EXPECT_TRUE(XGetWindowAttributes(x, main_id, &wa) && wa.map_state == IsViewable) << "the main window is not viewable";
    EXPECT_NE(run_text("DISPLAY=" + display + " xprop -id " + std::to_string(main_id) + " WM_STATE")
                  .find("window state: Normal"),
              std::string::npos)
        << "the main window's WM_STATE is not Normal";
  }
}

INSTANTIATE_TEST_SUITE_P(
    , MinimisedByTheProgramTest,
    ::testing::Values(
        // Moves alone for three seconds: the minimise has ended long before the windows come back.
        MinimisedRow{"past_the_edge_while_playing", false, true,
                     {quelk::Step{0ms, quelk::StepAction::Move, quelk::MouseButton::Left, 1100, 900},
                      quelk::Step{3000ms, quelk::StepAction::Move, quelk::MouseButton::Left, 1150, 950}}},
        MinimisedRow{"past_the_edge_while_recording", true, true, {}},
        // One click of 80 ms on the empty desktop.
        MinimisedRow{"whole_after_one_click", false, false,
                     {quelk::Step{0ms, quelk::StepAction::Down, quelk::MouseButton::Left, 1200, 990},
                      quelk::Step{80ms, quelk::StepAction::Up, quelk::MouseButton::Left, 1200, 990}}},
        // Moves alone for four seconds, in a fresh program under openbox's stock settings.
        MinimisedRow{"past_the_edge_closed_to_the_tray_while_playing", false, true,
                     {quelk::Step{0ms, quelk::StepAction::Move, quelk::MouseButton::Left, 1100, 900},
                      quelk::Step{4000ms, quelk::StepAction::Move, quelk::MouseButton::Left, 1150, 950}},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two monitors side by side on the test's display, set as a display's settings do (RandR monitors, which
// the server keeps while clients come and go, as it does not reset).
class TwoMonitorsTest : public HiddenAndShownAgainTest {
 protected:
  void take_display() override {
    use_own_display();
    if (HasFatalFailure()) return;
    const Window root_window = DefaultRootWindow(x);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root_window);
    ASSERT_TRUE(resources && resources->noutput > 0);
    const int half = DisplayWidth(x, DefaultScreen(x)) / 2, height = DisplayHeight(x, DefaultScreen(x));
    for (const int side : {0, 1}) {
      // The left one takes the output, so that the server's own monitor of the whole screen goes.
      XRRMonitorInfo* m = XRRAllocateMonitor(x, side == 0 ? 1 : 0);
      m->name = XInternAtom(x, side == 0 ? "LEFT" : "RIGHT", False);
      m->primary = side == 0 ? True : False;
      m->x = side * half;
      m->width = half;
      m->height = height;
      m->mwidth = half / 4;
      m->mheight = height / 4;
      if (side == 0) m->outputs[0] = resources->outputs[0];
      XRRSetMonitor(x, root_window, m);
      XRRFreeMonitors(m);
    }
    XRRFreeScreenResources(resources);
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(x, root_window, True, &count);
    if (listed) XRRFreeMonitors(listed);
    ASSERT_EQ(count, 2) << "the display has two monitors";
  }
};

// A main window that the user left across the border of two monitors is not moved when it comes back
// from a pick or from the tray: nothing changed.
TEST_F(TwoMonitorsTest, AWindowAcrossTheirBorderStaysWhereItStood) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the display a tray to close the main window to";
  ASSERT_TRUE(measure_layout({"pick_button"}));
  struct Row {
    const char* name;
    bool tray;  // else a pick called off
  };
  auto tray = start_tray();
  const int border = DisplayWidth(x, DefaultScreen(x)) / 2;
  for (const Row& row : {Row{"pick called off", false}, Row{"the tray's open item", true}}) {
    SCOPED_TRACE(row.name);
    std::optional<Framed> placed;
    const auto program = start_first_run(placed);
    ASSERT_TRUE(placed);
    const std::optional<Framed> stood = drag_to(*placed, border - placed->frame.width / 2, 136);
    ASSERT_TRUE(stood);
    if (row.tray) {
      hide_main_window(Hiding::TrayThenSecondStart, *stood);
      if (HasFatalFailure()) return;
      open_through_tray();
    } else {
      hide_and_show_again(Hiding::PickCalledOff, *stood);
    }
    if (HasFatalFailure()) return;
    expect_back_at(kMain, stood->frame);
  }
}

// The main window on a screen that becomes smaller while the window is out of sight, as a laptop's
// undocked or a monitor unplugged: a display nested in the test's own (Xephyr, whose screen follows the
// size of its window there), made smaller from outside.
class ShrinkingScreenTest : public HiddenAndShownAgainTest {
 protected:
  void take_display() override {
    ASSERT_TRUE(tool_exists("Xephyr")) << "Xephyr nests a display whose screen can be made smaller";
    use_own_display();
    if (HasFatalFailure()) return;
    outer = display;
    nested = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xephyr", "-displayfd", "1", "-resizeable",
                                                              "-screen", "1600x1000", "-nolisten", "tcp", "-noreset"},
                                     std::vector<std::string>{"DISPLAY=" + outer, "PATH=/usr/bin:/bin"},
                                     root / "xephyr.log");
    std::string number;
    ASSERT_TRUE(eventually([&] { return !(number = display_number("xephyr.log")).empty(); }, kComesWithin))
        << log_of("xephyr.log");
    XCloseDisplay(x);
    display = ":" + number;
    x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr) << log_of("xephyr.log");
  }
  void TearDown() override {
    // The nested display goes before the one it stands on, and no connection to it is left behind.
    wm.reset();
    if (x) XCloseDisplay(x);
    x = nullptr;
    nested.reset();
    HiddenAndShownAgainTest::TearDown();
  }

  // Gives the nested screen this size through its window on the outer display, and waits until its
  // root window has followed; the desktop's work area on that screen then. The nested server goes on
  // telling its monitors' old size until a client asks it to look at its outputs again, as a display's
  // settings do when a monitor comes or goes; the test asks only where `look_at_outputs` says so.
  std::optional<Area> resize_screen(int width, int height, bool look_at_outputs) const {
    const std::string window = run_text("DISPLAY=" + outer + " xdotool search --class '^Xephyr$' 2>/dev/null");
    if (window.empty()) return std::nullopt;
    run_text("DISPLAY=" + outer + " xdotool windowsize " + window.substr(0, window.find('\n')) + " " +
             std::to_string(width) + " " + std::to_string(height));
    const auto screen_followed = [&] {
      Window root = 0;
      int at_x = 0, at_y = 0;
      unsigned int w = 0, h = 0, border = 0, depth = 0;
      return XGetGeometry(x, DefaultRootWindow(x), &root, &at_x, &at_y, &w, &h, &border, &depth) &&
             static_cast<int>(w) == width && static_cast<int>(h) == height;
    };
    if (!eventually(screen_followed, kComesWithin)) return std::nullopt;
    if (look_at_outputs) XRRFreeScreenResources(XRRGetScreenResources(x, DefaultRootWindow(x)));
    const std::optional<Area> work = work_area();
    if (!work) return std::nullopt;
    const int right = std::min(work->x + work->width, width), bottom = std::min(work->y + work->height, height);
    return Area{work->x, work->y, right - work->x, bottom - work->y};
  }
  // The desktop's work area as the window manager tells it (_NET_WORKAREA).
  std::optional<Area> work_area() const {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Area> out;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n == 4) {
      const auto* v = reinterpret_cast<long*>(data);
      out = Area{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }
    if (data) XFree(data);
    return out;
  }

  std::string outer;
  std::unique_ptr<Child> nested;
};

// The main window dragged where a smaller screen leaves part of it outside, hidden, the screen made
// smaller, and shown again: it comes back whole on the screen, moved the least that makes it so, where
// the window manager would map it where it stood, mostly off the screen.
TEST_F(ShrinkingScreenTest, TheMainWindowComesBackWholeOnAScreenThatShrankMeanwhile) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the display a tray to close the main window to";
  ASSERT_TRUE(measure_layout({"pick_button"}));
  struct Row {
    const char* name;
    Hiding hiding;
  };
  const Row rows[] = {
      {"tray and a second start", Hiding::TrayThenSecondStart},
      {"pick called off", Hiding::PickCalledOff},
  };
  auto tray = start_tray();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(resize_screen(1600, 1000, true)) << log_of("xephyr.log");
    std::optional<Framed> placed;
    const auto program = start_first_run(placed);
    ASSERT_TRUE(placed);
    const std::optional<Framed> stood = drag_to(*placed, 1002, 294);
    ASSERT_TRUE(stood);
    hide_main_window(row.hiding, *stood);
    if (HasFatalFailure()) return;
    // Nothing asks the nested server to look at its outputs: it still tells a monitor of the old size.
    const std::optional<Area> work = resize_screen(1024, 768, false);
    ASSERT_TRUE(work) << log_of("xephyr.log");
    show_main_window_again(row.hiding);
    if (HasFatalFailure()) return;
    const Area& was = stood->frame;
    const int want_x = std::min(was.x, work->x + work->width - was.width);
    const int want_y = std::min(was.y, work->y + work->height - was.height);
    const std::optional<Area> back = frame_settles_at(kMain, want_x, want_y);
    ASSERT_TRUE(back);
    EXPECT_LE(std::abs(back->x - want_x), 1) << text(back) << " instead of " << want_x << "," << want_y;
    EXPECT_LE(std::abs(back->y - want_y), 1) << text(back) << " instead of " << want_x << "," << want_y;
    EXPECT_LE(back->x + back->width, work->x + work->width + 1) << text(back);
    EXPECT_LE(back->y + back->height, work->y + work->height + 1) << text(back);
  }
}

// A Wayland session runs the program on X (XWayland), where its hotkeys, clicks and recording reach
// only the programs on X: a notice says so as it starts, beside the line on standard error. An X11
// session starts without one.
TEST_F(ProgramTest, AWaylandSessionIsToldInANoticeAtStart) {
  // A shown dialog of the program: the notice's box, titled with the product name alone.
  const auto notice_shown = [this] {
    std::istringstream ids(xdotool("search --onlyvisible --name '^Pelorin$'"));
    for (std::string id; std::getline(ids, id);)
      if (run_text("DISPLAY=" + display + " xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null")
              .find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos)
        return true;
    return false;
  };
  {
    auto x11 = start({}, "x11.log");
    ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("x11.log");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(notice_shown()) << log_of("x11.log");
  }
  extra_env = {"XDG_SESSION_TYPE=wayland"};
  auto wayland = start({}, "wayland.log");
  EXPECT_TRUE(eventually(notice_shown, kComesWithin)) << log_of("wayland.log");
  EXPECT_TRUE(main_window_visible());
  EXPECT_NE(log_of("wayland.log").find("global hotkeys, clicking and recording need an X11 session\n"),
            std::string::npos)
      << log_of("wayland.log");
}

TEST_F(ProgramTest, WithoutADisplayItSaysHowToRunIt) {
  std::vector<std::string> e = env();
  e[0] = "DISPLAY=";
  Child child({PELORIN_PROGRAM}, e, root / "nodisplay.log");
  EXPECT_EQ(child.wait_exit(kComesWithin), std::optional<int>(1));
  const std::string out = log_of("nodisplay.log");
  EXPECT_NE(out.find("the windows of the app could not be made"), std::string::npos) << out;
  EXPECT_NE(out.find("scripts/run --demo"), std::string::npos) << out;
}

}  // namespace

namespace {

// The Record & Playback window as the user meets it: opened with the main window's button, its
// transport buttons clicked with the mouse, its hotkeys pressed, its menu opened; the clicks that it
// records are made by another X client, and an independent listener sees them come back.
class RecorderE2eTest : public MainWindowTest {
 protected:
  bool measure_recorder(const std::vector<std::string>& elements) {
    return probe_layout("RecorderWindow help_available=true", elements, recorder_layout, recorder_size);
  }


  // An element of the shown Record & Playback window, on the screen, once the window has drawn it.
  std::optional<Area> recorder_element(const std::string& element) {
    std::optional<Area> at;
    eventually(
        [&] {
          const auto w = visible_window("^Record & Playback$");
          if (!w || w->second.width != recorder_size.width || w->second.height != recorder_size.height) return false;
          const Area& e = recorder_layout.at(element);
          at = Area{w->second.x + e.x, w->second.y + e.y, e.width, e.height};
          return drawn(*at);
        },
        kComesWithin);
    return at;
  }

  struct Spot {
    int x, y;
    int gap_ms;  // the wait before the click
  };
  // Clicks at each spot after its gap, as another X client; gives the listener's presses. The listener
  // has counted each click before the pointer moves on, so each is seen where it was made.
  std::vector<PressListener::Press> click_spots(const std::vector<Spot>& spots, PressListener& listener) {
    const int before = listener.presses();
    for (const Spot& s : spots) {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.gap_ms));
      click_at(s.x, s.y);
      listener.catch_up();
    }
    return listener.positions(before);
  }

  // The presses after `from` come back in their order at the recorded points, with the recorded delays.
  void played_back_like(const std::vector<PressListener::Press>& recorded, int from, PressListener& listener) {
    ASSERT_TRUE(eventually([&] { return listener.presses() - from >= static_cast<int>(recorded.size()); }, kComesWithin))
        << log_of("main.log");
    ASSERT_TRUE(presses_settle(listener, 800ms, kComesWithin));
    const std::vector<PressListener::Press> played = listener.positions(from);
    ASSERT_EQ(played.size(), recorded.size()) << log_of("main.log");
    for (std::size_t i = 0; i < played.size(); ++i) {
      EXPECT_EQ(played[i].x, recorded[i].x) << "press " << i;
      EXPECT_EQ(played[i].y, recorded[i].y) << "press " << i;
    }
    // In the X server's own times. A busy machine makes a press late: the player keeps to its timeline
    // while a press is less than half a second late, so the span may come out that much shorter, and
    // longer by far more. The precision of the delays is the benchmark's to measure.
    const long recorded_span = static_cast<long>(recorded.back().time - recorded.front().time);
    const long played_span = static_cast<long>(played.back().time - played.front().time);
    EXPECT_GE(played_span, recorded_span - 600) << "the delays were not played";
    EXPECT_LE(played_span, recorded_span + 5000) << "the delays were played far too long";
  }

  // The status line of the Record & Playback window as the screen shows it, and a wait until it shows
  // something else: the recorder's answer to what the test asked of it.
  // What it shows once it has drawn it whole: the same twice in a row.
  std::vector<unsigned long> status_shown() const {
    std::vector<unsigned long> shown = pixels(*status_area);
    eventually(
        [&] {
          std::vector<unsigned long> again = pixels(*status_area);
          const bool same = again == shown;
          shown = std::move(again);
          return same;
        },
        kComesWithin);
    return shown;
  }
  // Waits until the status line shows something else than `before`; what it shows then.
  std::vector<unsigned long> status_changes_from(const std::vector<unsigned long>& before, const char* what) {
    std::vector<unsigned long> now;
    EXPECT_TRUE(eventually([&] { return (now = status_shown()) != before; }, kComesWithin)) << what << "\n"
                                                                                           << log_of("main.log");
    return now;
  }

  std::optional<Area> status_area;
  std::map<std::string, Area> recorder_layout;
  Area recorder_size;
};

TEST_F(RecorderE2eTest, RecordsWithTheButtonAndTheHotkeyPlaysBackAndOpensTheSpeedBox) {
  ASSERT_TRUE(measure_layout({"record_playback_button"}));
  ASSERT_TRUE(measure_recorder({"play_button", "record_button", "options_title", "status_area"}));
  quelk::Settings prepared;
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  PressListener listener(display.c_str());
  ASSERT_TRUE(listener.ok()) << listener.failure();

  auto program = start({}, "main.log");
  const std::optional<Area> open = shown_element("record_playback_button");
  ASSERT_TRUE(open) << log_of("main.log");
  click_at(open->centre_x(), open->centre_y());
  std::optional<Area> record = recorder_element("record_button");
  ASSERT_TRUE(record) << "the Record & Playback window was not shown at its size\n" << log_of("main.log");
  const std::optional<Area> play = recorder_element("play_button");
  ASSERT_TRUE(play);

  status_area = recorder_element("status_area");
  ASSERT_TRUE(status_area);

  // With the Record button: three clicks with two different gaps, then the button again to stop.
  const std::vector<unsigned long> nothing_recorded = status_shown();
  click_at(record->centre_x(), record->centre_y());
  const std::vector<unsigned long> recording = status_changes_from(nothing_recorded, "the Record button started no recording");
  const std::vector<PressListener::Press> first =
      click_spots({{1500, 700, 0}, {1650, 760, 400}, {1580, 900, 700}}, listener);
  ASSERT_EQ(first.size(), 3u);
  std::this_thread::sleep_for(300ms);
  click_at(record->centre_x(), record->centre_y());
  const std::vector<unsigned long> recorded = status_changes_from(recording, "the Record button did not end the recording");
  if (HasFailure()) return;
  int from = listener.presses();
  click_at(play->centre_x(), play->centre_y());
  from += 1;  // the press on Play itself
  played_back_like(first, from, listener);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return status_shown() == recorded; }, kComesWithin)) << "the playback did not end";

  // With the Record hotkey (Ctrl+3) and back with the Play hotkey (Ctrl+1); the new recording
  // replaces the first.
  xdotool("key ctrl+3");
  const std::vector<unsigned long> recording_again = status_changes_from(recorded, "the Record hotkey started no recording");
  if (HasFailure()) return;
  const std::vector<PressListener::Press> second = click_spots({{1400, 500, 0}, {1750, 650, 550}}, listener);
  ASSERT_EQ(second.size(), 2u);
  std::this_thread::sleep_for(300ms);
  xdotool("key ctrl+3");
  status_changes_from(recording_again, "the Record hotkey did not end the recording");
  if (HasFailure()) return;
  from = listener.presses();
  xdotool("key ctrl+1");
  played_back_like(second, from, listener);
  if (HasFatalFailure()) return;

  // Options › Playback › Speed opens the speed box; Esc closes it again.
  const std::optional<Area> options = recorder_element("options_title");
  ASSERT_TRUE(options);
  click_at(options->centre_x(), options->centre_y());
  // The menu holds the keyboard while it is open, and takes the keys in their order.
  ASSERT_TRUE(eventually([&] { return e2e::keyboard_held_elsewhere(x); }, kComesWithin)) << "the menu did not open";
  xdotool("key Down");
  xdotool("key Right");
  xdotool("key Return");
  std::optional<std::pair<std::string, Area>> box;
  ASSERT_TRUE(eventually([&] { return (box = visible_window("^Speed setting$")).has_value(); }, kComesWithin))
      << log_of("main.log");
  focus_window(box->first);
  if (HasFatalFailure()) return;
  xdotool("key Escape");
  EXPECT_TRUE(eventually([&] { return !visible_window("^Speed setting$"); }, kComesWithin));
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

// One of the program's hotkeys held by another X client before the program starts.
struct HeldHotkey {
  const char* name;
  const char* key;  // the held key's keysym name
  bool ctrl;
  bool in_recorder;  // a Play or Record hotkey, taken when the Record & Playback window opens
  const char* log_line;
};

class HeldHotkeyE2eTest : public RecorderE2eTest, public ::testing::WithParamInterface<HeldHotkey> {
 protected:
  // The program's notices on the screen: dialogs titled with the product name alone.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    std::istringstream ids(xdotool("search --onlyvisible --name '^Pelorin$'"));
    for (std::string id; std::getline(ids, id);)
      if (run_text("DISPLAY=" + display + " xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null")
              .find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos)
        out.push_back(id);
    return out;
  }
  // Closes the one notice shown, as its Ok button does.
  void close_notice() {
    const std::vector<std::string> shown = notices();
    ASSERT_EQ(shown.size(), 1u);
    focus_window(shown.front());
    if (HasFatalFailure()) return;
    xdotool("key Return");
    ASSERT_TRUE(eventually([&] { return notices().empty(); }, kComesWithin)) << "the notice stayed";
  }
};

// The program is told the hotkey is taken and says so in a notice. A taken click hotkey is not on the
// Start button (its layout without it is the one found on the screen), and Start then starts nothing
// that the hotkey could not stop.
TEST_P(HeldHotkeyE2eTest, ANoticeSaysSoAndNothingCountsOnTheHotkey) {
  const HeldHotkey& c = GetParam();
  const pelorin::testing::HeldKey held(c.key, c.ctrl);
  ASSERT_TRUE(held.held()) << held.failure();
  ASSERT_TRUE(probe_layout(std::string("AppWindow shortcut_text=") + (c.in_recorder ? "F6" : ""),
                           {"start_button", "record_playback_button"}, layout, layout_size));
  ASSERT_TRUE(quelk::save_settings_file(settings_path, quelk::Settings{}));
  PressListener listener(display.c_str());
  ASSERT_TRUE(listener.ok()) << listener.failure();

  auto program = start({}, "main.log");
  const std::optional<Area> start_button = shown_element("start_button");
  ASSERT_TRUE(start_button) << "the main window was not shown at its size\n" << log_of("main.log");
  if (c.in_recorder) {
    const std::optional<Area> open = shown_element("record_playback_button");
    ASSERT_TRUE(open);
    click_at(open->centre_x(), open->centre_y());
  }
  ASSERT_TRUE(eventually([&] { return notices().size() == 1; }, kComesWithin)) << log_of("main.log");
  EXPECT_NE(log_of("main.log").find(c.log_line), std::string::npos) << log_of("main.log");
  close_notice();
  if (HasFatalFailure() || c.in_recorder) return;

  const int before = listener.presses();
  click_at(start_button->centre_x(), start_button->centre_y());
  EXPECT_TRUE(eventually([&] { return notices().size() == 1; }, kComesWithin)) << "Start gave no notice";
  ASSERT_TRUE(presses_settle(listener, 600ms, kComesWithin));
  EXPECT_EQ(listener.presses() - before, 1) << "Start clicked although F6 could not stop it";
  close_notice();
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, HeldHotkeyE2eTest,
    ::testing::Values(
        HeldHotkey{"click", "F6", false, false,
                   "the shortcut F6 could not be registered for Click: the shortcut is already registered\n"},
        HeldHotkey{"play", "1", true, true,
                   "the shortcut Ctrl+1 could not be registered for Play: the shortcut is already registered\n"},
        HeldHotkey{"record", "3", true, true,
                   "the shortcut Ctrl+3 could not be registered for Record: the shortcut is already registered\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A private bus with a stand-in for the system's login manager, which writes down every call it gets;
// the program reaches it as its system bus, so its power actions never reach the machine.
class PowerStandIn {
 public:
  PowerStandIn(const fs::path& folder, const std::vector<std::string>& env)
      : calls_(folder / "logind-calls.log") {
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
        env, folder / "bus.log");
    eventually([&] { return !(address_ = first_line(folder / "bus.log")).empty(); }, kComesWithin);
    if (address_.empty()) return;
    logind_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", PELORIN_MOCK_LOGIND, address_, calls_.string(), ""}, env,
        folder / "logind.log");
    ready_ = eventually([&] { return first_line(folder / "logind.log") == "ready"; }, kComesWithin);
  }
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  std::string calls() const {
    std::ifstream f(calls_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  static std::string first_line(const fs::path& file) {
    std::ifstream f(file);
    std::string line;
    std::getline(f, line);
    return line;
  }
  fs::path calls_;
  std::string address_;
  bool ready_ = false;
  std::unique_ptr<Child> bus_, logind_;
};

// The window ids that xdotool listed, one a line.
std::vector<std::string> window_ids(const std::string& listing) {
  std::vector<std::string> ids;
  std::istringstream lines(listing);
  for (std::string id; std::getline(lines, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

// With the action after playback set to Shut down and the main window's help notice left open, the
// countdown's Cancel still calls the shut-down off: the login manager hears nothing. Left alone, the
// next countdown does reach it, so the silence is the Cancel's doing.
TEST_F(RecorderE2eTest, CancelOnTheCountdownWorksWithAHelpNoticeOpen) {
  ASSERT_TRUE(measure_layout({"record_playback_button", "offset_help_button"}));
  PowerStandIn power(root, env());
  ASSERT_TRUE(power.ready()) << log_of("bus.log") << log_of("logind.log");
  extra_env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + power.address());

  quelk::Settings prepared;
  prepared.on_finish = quelk::FinishAction::ShutDown;
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  std::vector<quelk::Step> steps = {
      quelk::Step{std::chrono::milliseconds(0), quelk::StepAction::Move, quelk::MouseButton::Left, 1700, 900},
      quelk::Step{std::chrono::milliseconds(300), quelk::StepAction::Move, quelk::MouseButton::Left, 1750, 950}};
  auto recording = quelk::Recording::check(std::move(steps), true);
  ASSERT_TRUE(recording);
  ASSERT_TRUE(quelk::write_stored_recording(settings_path.parent_path() / "recording.json", recording.value()));

  auto program = start({}, "main.log");
  const std::optional<Area> open = shown_element("record_playback_button");
  ASSERT_TRUE(open) << log_of("main.log");
  click_at(open->centre_x(), open->centre_y());
  ASSERT_TRUE(eventually([&] { return visible_window("^Record & Playback$").has_value(); }, kComesWithin)) << log_of("main.log");

  const std::optional<Area> help = shown_element("offset_help_button");
  ASSERT_TRUE(help);
  click_at(help->centre_x(), help->centre_y());
  std::vector<std::string> notice;
  ASSERT_TRUE(eventually([&] { return (notice = window_ids(xdotool("search --onlyvisible --name '^Pelorin$'"))).size() == 1; }, kComesWithin))
      << log_of("main.log");

  // The countdown is the other window of that title once the playback (the Play hotkey) has ended.
  const auto countdown = [&]() -> std::optional<Area> {
    for (const std::string& id : window_ids(xdotool("search --onlyvisible --name '^Pelorin$'")))
      if (id != notice.front()) return geometry_of(id);
    return std::nullopt;
  };
  xdotool("key ctrl+1");
  std::optional<Area> shown;
  ASSERT_TRUE(eventually([&] { return (shown = countdown()).has_value(); }, kComesWithin)) << log_of("main.log");
  const auto appeared = std::chrono::steady_clock::now();
  // "Cancel" sits in the lower right corner, 8 pixels in from both edges, at least 80 by 32.
  const Area cancel{shown->x + shown->width - 88, shown->y + shown->height - 40, 80, 32};
  ASSERT_TRUE(eventually([&] { return drawn(cancel); }, kComesWithin));
  // The windows' guard takes presses from the test input device for the program's own for half a
  // second after its last input (the playback's moves); a user's own mouse is not that device.
  std::this_thread::sleep_for(800ms);
  click_at(cancel.centre_x(), cancel.centre_y());
  EXPECT_TRUE(eventually([&] { return !countdown().has_value(); }, kComesWithin)) << "the countdown did not take its Cancel";
  // Past the ten seconds the countdown had.
  std::this_thread::sleep_until(appeared + 12s);
  EXPECT_EQ(power.calls().find("PowerOff"), std::string::npos) << power.calls();
  EXPECT_FALSE(xdotool("search --onlyvisible --name '^Pelorin$'").empty()) << "the help notice went";

  // A countdown left alone acts.
  xdotool("key ctrl+1");
  ASSERT_TRUE(eventually([&] { return countdown().has_value(); }, kComesWithin)) << log_of("main.log");
  EXPECT_TRUE(eventually([&] { return power.calls().find("PowerOff") != std::string::npos; }, kComesWithin))
      << power.calls() << log_of("main.log");
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

}  // namespace
