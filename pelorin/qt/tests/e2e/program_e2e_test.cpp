// The real program on a real X display: started with a prepared settings file, driven through its
// global hotkey and its tray menu as a user would, its clicks watched by an independent XInput2
// listener on a connection of its own.
#include <gtest/gtest.h>

// Before the X headers, whose macros (Status, Bool, None) would clash with its names.
#include "quelk_core/settings.hpp"

#include "press_listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A child process with its own environment; killed when the test leaves it running.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& output) {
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

std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  return out;
}

bool tool_exists(const char* name) { return run_text(std::string("command -v ") + name).size() > 0; }

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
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
    return {"DISPLAY=" + display,
            "HOME=" + root.string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
            "QT_QPA_PLATFORM=xcb",
            "QT_QUICK_BACKEND=software",
            "PATH=/usr/bin:/bin"};
  }
  std::unique_ptr<Child> start(std::vector<std::string> args, const char* log) const {
    args.insert(args.begin(), PELORIN_PROGRAM);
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

  std::string display;
  fs::path root;
  fs::path settings_path;
};

TEST_F(ProgramTest, HotkeyClicksSecondStartWakesTrayQuitSaves) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the virtual display a tray";
  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 25};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));

  Child tray({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
              "--heighttype", "pixel", "--height", "32"},
             env(), root / "trayer.log");
  std::this_thread::sleep_for(500ms);

  // A start at login waits in the tray.
  auto first = start({"--startup"}, "first.log");
  ASSERT_TRUE(eventually([&] { return !xdotool("search --name '^Pelorin [0-9]'").empty(); }, 15s)) << log_of("first.log");
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(main_window_visible());

  // A second copy wakes the first and leaves with 0.
  auto second = start({}, "second.log");
  EXPECT_EQ(second->wait_exit(10s), std::optional<int>(0)) << log_of("second.log");
  EXPECT_TRUE(eventually([&] { return main_window_visible(); }, 5s));

  // F6 starts clicking at the cursor, away from the program's windows; F6 again stops it.
  PressListener listener(display.c_str());
  ASSERT_TRUE(listener.ok());
  xdotool("mousemove 960 700");
  std::this_thread::sleep_for(200ms);
  const int before = listener.presses();
  xdotool("key F6");
  EXPECT_TRUE(eventually([&] { return listener.presses() - before >= 5; }, 5s)) << log_of("first.log");
  xdotool("key F6");
  std::this_thread::sleep_for(400ms);
  const int stopped_at = listener.presses();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(listener.presses(), stopped_at) << "clicks went on after the second F6";
  EXPECT_EQ(first->wait_exit(0ms), std::nullopt);

  // The tray menu's last item quits.
  const std::string icons = xdotool("search --class '^pelorin$'");
  std::string icon;
  std::istringstream lines(icons);
  for (std::string id; std::getline(lines, id);) {
    if (xdotool("getwindowgeometry " + id).find("Geometry: 1x1") != std::string::npos) continue;
    if (xdotool("getwindowname " + id) == "Pelorin\n") icon = id;
  }
  ASSERT_FALSE(icon.empty()) << "the tray icon was not found";
  xdotool("mousemove --window " + icon + " 8 8 click 3");
  std::this_thread::sleep_for(700ms);
  xdotool("key Up");
  std::this_thread::sleep_for(200ms);
  xdotool("key Return");
  EXPECT_EQ(first->wait_exit(10s), std::optional<int>(0)) << log_of("first.log");

  quelk::SettingsLoad saved = quelk::Settings::load(settings_path);
  ASSERT_EQ(saved.kind, quelk::SettingsLoad::Kind::Loaded);
  EXPECT_EQ(saved.settings.click.interval.millis, 25u);
  EXPECT_TRUE(saved.settings.last_run_version.has_value());
  EXPECT_TRUE(saved.settings.window_position.has_value()) << "quitting keeps the main window's place";
}

TEST_F(ProgramTest, WithoutADisplayItSaysHowToRunIt) {
  std::vector<std::string> e = env();
  e[0] = "DISPLAY=";
  Child child({PELORIN_PROGRAM}, e, root / "nodisplay.log");
  EXPECT_EQ(child.wait_exit(10s), std::optional<int>(1));
  const std::string out = log_of("nodisplay.log");
  EXPECT_NE(out.find("the windows of the app could not be made"), std::string::npos) << out;
  EXPECT_NE(out.find("scripts/run --demo"), std::string::npos) << out;
}

}  // namespace
