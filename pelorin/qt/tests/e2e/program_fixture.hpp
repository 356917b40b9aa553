#pragma once
// What the end-to-end tests share: the built program started as a child with a data folder of its
// own on the test run's X display, and small helpers to wait and to run tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x_display.hpp"

namespace e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long a test waits for what must come: a program that starts or ends, a window that is framed,
// shown, hidden or minimised, a tray, a menu, a pick's overlay. A busy machine may take many seconds for
// any of them, and a wait ends as soon as the thing is there, so the limit costs a quiet machine nothing.
// The checks that something does not happen keep windows of their own, short ones.
inline constexpr auto kComesWithin = 60s;

// Notes a start of the program under test in the file that PELORIN_E2E_START_LOG names, when it names
// one: the program, the analytics endpoint it is pointed at and the usage-data choice of its settings
// file, so that scripts/test can check that no run may send usage data beyond this machine.
inline void note_program_start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const char* log = std::getenv("PELORIN_E2E_START_LOG");
  if (!log || !*log || argv.empty()) return;
  if (argv[0] != PELORIN_PROGRAM && argv[0] != PELORIN_PLAIN_PROGRAM) return;
  auto value_of = [&](const std::string& name) -> std::optional<std::string> {
    for (const std::string& e : env)
      if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
    return std::nullopt;
  };
  std::string usage = "absent";  // no settings file: usage data are on
  if (const auto config = value_of("XDG_CONFIG_HOME")) {
    std::ifstream f(fs::path(*config) / "Vantorel.Pelorin" / "settings.json");
    std::stringstream text;
    text << f.rdbuf();
    const std::string t = text.str();
    if (t.find("\"usage_data\": false") != std::string::npos) usage = "false";
    else if (t.find("\"usage_data\": true") != std::string::npos) usage = "true";
    else if (f) usage = "unknown";
  }
  std::ofstream out(log, std::ios::app);
  out << argv[0] << " endpoint=" << value_of("PELORIN_TEST_ANALYTICS_ENDPOINT").value_or("none")
      << " usage_data=" << usage << "\n";
}

// A child process with its own environment; killed when the test leaves it running.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& output) {
    note_program_start(argv, env);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : env) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Ends it at once, as a crash or `kill -9` would.
  void kill_now() {
    if (pid_ > 0 && !code_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      code_ = 128 + SIGKILL;
    }
  }
  // The exit code once it ended within `limit`; none while it runs on.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!code_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(20ms);
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

inline std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  return out;
}

inline bool tool_exists(const char* name) { return run_text(std::string("command -v ") + name).size() > 0; }

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// Waits until no press has come for `quiet`; false when presses still come after `limit`.
template <class Listener>
bool presses_settle(const Listener& listener, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int seen = listener.presses();
  auto last_change = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
    const int now = listener.presses();
    if (now != seen) {
      seen = now;
      last_change = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_change >= quiet) {
      return true;
    }
  }
  return false;
}

// Whether another client holds the keyboard (an open menu, a pick's overlay): a grab of this
// connection's own is refused as taken; one that went through is given back at once.
inline bool keyboard_held_elsewhere(Display* x) {
  const int r = XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (r == GrabSuccess) {
    XUngrabKeyboard(x, CurrentTime);
    XSync(x, False);
  }
  return r == AlreadyGrabbed;
}

// Asks a question of the X display `name` on a connection of its own, closed again; `otherwise` where
// the display cannot be opened.
template <class Question>
auto ask_display(const std::string& name, Question question, decltype(question(nullptr)) otherwise) {
  const auto opened = pelorin::testing::open_display(name.c_str());
  if (!opened.display) return otherwise;
  auto answer = question(opened.display);
  XCloseDisplay(opened.display);
  return answer;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display: DISPLAY is unset";
    display = d;
    ASSERT_TRUE(tool_exists("xdotool")) << "xdotool is needed to press keys";
    std::random_device rd;
    root = fs::temp_directory_path() / ("pelorin-e2e-" + std::to_string(rd()));
    fs::create_directories(root / "config" / "Vantorel.Pelorin");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    settings_path = root / "config" / "Vantorel.Pelorin" / "settings.json";
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty() && !HasFailure()) fs::remove_all(root, ec);
  }

  std::vector<std::string> env() const {
    std::vector<std::string> e = {"DISPLAY=" + display,
                                  "HOME=" + root.string(),
                                  "XDG_CONFIG_HOME=" + (root / "config").string(),
                                  "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                  "QT_QPA_PLATFORM=xcb",
                                  "QT_QUICK_BACKEND=software",
                                  "PATH=/usr/bin:/bin"};
    e.insert(e.end(), extra_env.begin(), extra_env.end());
    // Usage data of every run stay on this machine: the test's own loopback service where it has one,
    // else a loopback port where nothing listens.
    bool pointed = false;
    for (const std::string& x : extra_env) pointed = pointed || x.rfind("PELORIN_TEST_ANALYTICS_ENDPOINT=", 0) == 0;
    if (!pointed) e.push_back("PELORIN_TEST_ANALYTICS_ENDPOINT=https://127.0.0.1:9");
    return e;
  }
  std::unique_ptr<Child> start(std::vector<std::string> args, const char* log) const {
    args.insert(args.begin(), program);
    return std::make_unique<Child>(std::move(args), env(), root / log);
  }
  std::string xdotool(const std::string& args) const { return run_text("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null"); }
  bool main_window_visible() const { return !xdotool("search --onlyvisible --name '^Pelorin [0-9]'").empty(); }
  std::string log_of(const char* name) const {
    std::ifstream f(root / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // A tray on the virtual display, for the program's icon, once it holds the screen's tray selection.
  std::unique_ptr<Child> start_tray() const {
    auto tray = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "120", "--heighttype", "pixel", "--height", "32"},
        env(), root / "trayer.log");
    const auto tray_up = [&] {
      return ask_display(display, [](Display* x) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
        return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != 0;
      }, false);
    };
    EXPECT_TRUE(eventually(tray_up, kComesWithin)) << "the tray did not start\n" << log_of("trayer.log");
    return tray;
  }
  // The program's tray icon window: named "Pelorin" and embedded in a tray (its parent is not the root
  // window, unlike the program's own windows of that name); empty when there is none.
  std::string tray_icon() const {
    std::istringstream lines(xdotool("search --class '^pelorin$'"));
    for (std::string id; std::getline(lines, id);) {
      if (xdotool("getwindowname " + id) != "Pelorin\n") continue;
      const std::string tree = run_text("DISPLAY=" + display + " xwininfo -children -id " + id + " 2>/dev/null");
      const std::size_t parent = tree.find("Parent window id:");
      if (parent == std::string::npos) continue;
      if (tree.substr(parent, tree.find('\n', parent) - parent).find("root window") == std::string::npos) return id;
    }
    return {};
  }
  // Opens the tray icon's menu and takes its last item, Quit.
  void quit_through_tray() { take_tray_item("Up"); }
  // Opens the tray icon's menu and takes its first item, which opens the main window.
  void open_through_tray() { take_tray_item("Down"); }
  // Opens the tray icon's menu and takes the item that `key` (Up: the last, Down: the first) selects.
  // The menu holds the keyboard while it is open; the keys then reach it in their order.
  void take_tray_item(const char* key) {
    std::string icon;
    ASSERT_TRUE(eventually([&] { return !(icon = tray_icon()).empty(); }, kComesWithin))
        << "the tray icon was not found";
    xdotool("mousemove --window " + icon + " 8 8 click 3");
    const auto menu_open = [&] { return ask_display(display, keyboard_held_elsewhere, false); };
    ASSERT_TRUE(eventually(menu_open, kComesWithin)) << "the tray icon's menu did not open";
    xdotool(std::string("key ") + key);
    xdotool("key Return");
  }
  // F6 starts clicking at the cursor, away from the program's windows; after five clicks F6 stops it,
  // and the clicks have stopped when this returns.
  template <class Listener>
  void click_with_f6(const Listener& listener, const char* log) {
    xdotool("mousemove 960 700");
    const int before = listener.presses();
    xdotool("key F6");
    EXPECT_TRUE(eventually([&] { return listener.presses() - before >= 5; }, kComesWithin)) << log_of(log);
    xdotool("key F6");
    EXPECT_TRUE(presses_settle(listener, 600ms, kComesWithin)) << "clicks went on after the second F6";
  }

  std::string display;
  fs::path root;
  fs::path settings_path;
  std::vector<std::string> extra_env;  // added to the program's environment
  std::string program = PELORIN_PROGRAM;  // what start() starts
};

}  // namespace e2e
