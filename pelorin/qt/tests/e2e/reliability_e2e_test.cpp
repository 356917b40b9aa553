// The running program when the world fails under it: a data folder that fills up or turns read-only
// while it runs, and an X server that goes away. Saves fail with their log lines, nothing stored is
// lost, the program keeps running; without its display it ends with a clear line instead of hanging.
#include <gtest/gtest.h>

// Before the X headers, whose macros (Status, Bool, None) would clash with its names.
#include "quelk_core/settings.hpp"

#include "program_fixture.hpp"
#include "x_display.hpp"

#include <X11/Xlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Child;
using e2e::eventually;
using e2e::kComesWithin;
using e2e::ProgramTest;
using e2e::tool_exists;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks a top-level window to close, as a window manager's close button does.
void ask_to_close(const std::string& display, unsigned long window) {
  const auto opened = pelorin::testing::open_display(display.c_str());
  Display* d = opened.display;
  ASSERT_NE(d, nullptr) << opened.failure;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
}

// How the data folder is made to fail once the program runs.
enum class Failure { DiskFull, ReadOnly };

struct FolderCase {
  const char* name;
  Failure failure;
  const char* error;  // the system's text in the log line
};

class FailingDataFolder : public ProgramTest, public ::testing::WithParamInterface<FolderCase> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A small file system of its own for the data folder: only root may mount one.
    folder = settings_path.parent_path();
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno) << "); run as root";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(folder.c_str(), MNT_DETACH);
    ProgramTest::TearDown();
  }

  void fail_folder(Failure failure) {
    if (failure == Failure::ReadOnly) {
      ASSERT_EQ(mount("tmpfs", folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
      return;
    }
    // Fill it to the last block.
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    filler.close();
    std::ofstream crumbs(folder / "crumbs", std::ios::binary);
    while (crumbs.put('x') && crumbs.flush()) {
    }
  }

  fs::path folder;
  bool mounted = false;
};

TEST_P(FailingDataFolder, SavesFailWithTheirLogLinesNothingStoredIsLostAndTheProgramRunsOn) {
  ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the virtual display a tray";
  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 40};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  const std::string recording = R"({"version":1,"timed":true,"steps":[[0,"p",10,10],[5,"L",10,10],[9,"l",10,10]]})";
  std::ofstream(folder / "recording.json", std::ios::binary) << recording;

  // With a tray, closing the main window hides it there and saves the settings.
  auto tray = start_tray();
  auto program = start({}, "program.log");
  std::string window;
  ASSERT_TRUE(eventually(
      [&] {
        window = xdotool("search --onlyvisible --name '^Pelorin [0-9]'");
        return !window.empty();
      },
      kComesWithin))
      << log_of("program.log");
  // With its icon in the tray, closing the window hides it there.
  ASSERT_TRUE(eventually([&] { return !tray_icon().empty(); }, kComesWithin)) << log_of("program.log");
  const std::string settings_before = file_text(settings_path);

  fail_folder(GetParam().failure);
  ask_to_close(display, std::stoul(window));

  const std::string wanted = std::string("the settings file could not be written: ") + GetParam().error;
  EXPECT_TRUE(eventually([&] { return log_of("program.log").find(wanted) != std::string::npos; }, kComesWithin))
      << log_of("program.log");
  EXPECT_TRUE(eventually([&] { return !main_window_visible(); }, kComesWithin)) << "the window went to the tray";
  EXPECT_EQ(program->wait_exit(500ms), std::nullopt) << "the program ended:\n" << log_of("program.log");

  // Still answering: a second start brings the window back from the tray.
  auto second = start({}, "second.log");
  EXPECT_EQ(second->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("second.log");
  EXPECT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("program.log");

  EXPECT_EQ(file_text(settings_path), settings_before);
  EXPECT_EQ(file_text(folder / "recording.json"), recording);
  EXPECT_FALSE(fs::exists(folder / "settings.json.tmp"));
  EXPECT_EQ(program->wait_exit(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FailingDataFolder,
    ::testing::Values(FolderCase{"disk_full", Failure::DiskFull, "No space left on device (os error 28)"},
                      FolderCase{"read_only", Failure::ReadOnly, "Read-only file system (os error 30)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The X server goes away under the running program.
TEST_F(ProgramTest, WithoutItsDisplayItEndsWithALogLineAndItsSettingsStayReadable) {
  ASSERT_TRUE(tool_exists("Xvfb"));
  // A display of its own, to be killed; it tells its number through the pipe it inherits.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child server({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten",
                "tcp", "-noreset"},
               env(), root / "xvfb.log");
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << file_text(root / "xvfb.log");
  display = ":" + number;

  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 70};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  auto program = start({}, "program.log");
  ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("program.log");

  server.kill_now();
  const auto code = program->wait_exit(kComesWithin);
  ASSERT_NE(code, std::nullopt) << "the program hangs without its display:\n" << log_of("program.log");
  EXPECT_NE(*code, 0);
  // Whichever connection meets the loss first says so: one of the program's own, or the toolkit's.
  const std::string log = log_of("program.log");
  EXPECT_TRUE(log.find("the connection to the X display was lost; the program ends") != std::string::npos ||
              log.find("The X11 connection broke") != std::string::npos)
      << log;

  quelk::SettingsLoad saved = quelk::Settings::load(settings_path);
  ASSERT_EQ(saved.kind, quelk::SettingsLoad::Kind::Loaded);
  EXPECT_EQ(saved.settings.click.interval.millis, 70u);
}

}  // namespace
