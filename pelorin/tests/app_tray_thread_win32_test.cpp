// The tray thread over the real Win32 tray window (under wine): the menu's choices reach the
// program's tray actions, "Stop" sets the stop flag while the UI thread is blocked, and the icon is
// added again when the taskbar announces itself.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <string>
#include <thread>

#include "entry/tray_thread_shell.hpp"
#include "quelk_core/channel.hpp"
#include "quelk_win/win32_tray.hpp"
#include "quelk_win/win32_window_ops.hpp"

namespace pelorin {
namespace {

using std::chrono::seconds;

// The hidden tray window of this process (class "quelk_win.tray." and the tray thread's id).
HWND find_tray_window() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (pid == GetCurrentProcessId() && std::wstring(name).rfind(L"quelk_win.tray.", 0) == 0) {
          reinterpret_cast<Search*>(param)->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool wait_for(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Plays the user: opens the icon's menu and picks the item at `index` (counted from 0) with the keys.
void pick_from_menu(HWND tray_window, int index) {
  // The icon's context-menu notification, as the notification area sends it.
  PostMessageW(tray_window, quelk::kTrayIconMessage, MAKEWPARAM(20, 20), MAKELPARAM(WM_CONTEXTMENU, 1));
  const quelk::win::Win32WindowOps ops;
  ASSERT_TRUE(wait_for([&] { return ops.is_in_modal_loop(quelk::win::window_id(tray_window)); }))
      << "the menu did not open";
  for (int i = 0; i <= index; ++i) PostMessageW(tray_window, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(tray_window, WM_KEYDOWN, VK_RETURN, 0);
}

class Win32TrayThreadTest : public ::testing::Test {
 protected:
  // wine's notification area hides its own window when its last icon goes, and without a window
  // manager that waits 2 seconds for the X server; an icon of the test's own keeps it shown, so that
  // the tray's end is timed, not wine's.
  static void SetUpTestSuite() {
    keeper_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = keeper_;
    nid.uID = 7;
    nid.uFlags = NIF_ICON;
    nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    Shell_NotifyIconW(NIM_ADD, &nid);
  }
  static void TearDownTestSuite() {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = keeper_;
    nid.uID = 7;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    DestroyWindow(keeper_);
  }
  static inline HWND keeper_ = nullptr;

  void SetUp() override {
    auto [tx, rx] = quelk::channel<std::string>();
    reached_ = std::move(rx);
    flag_ = make_stop_flag();
    stop_switch_->arm(ActivityKind::ClickRun, flag_);
    // The controller's side: each action says what reached it, and whether the flag was set then.
    auto record = [tx = tx, flag = flag_](std::string name) {
      return [tx, flag, name] { tx.send(name + (flag->load() ? " (flag set)" : "")); };
    };
    TrayActions actions;
    actions.open = record("open");
    actions.stop = record("stop");
    actions.about = record("about");
    actions.quit = record("quit");
    actions.icon_lost = record("icon lost");
    actions.stop_switch = stop_switch_;
    auto started = start_tray_thread(std::make_shared<quelk::win::Win32TrayHostFactory>(),
                                     {"Open Pelorin", "Stop", "About Pelorin", "Quit"}, std::move(actions),
                                     [](std::string_view t) { return std::string(t); });
    ASSERT_TRUE(started.ok()) << started.error().text;
    tray_ = started.value();
    window_ = find_tray_window();
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (tray_) tray_->stop();
  }

  std::optional<std::string> reached() { return reached_.recv_for(seconds(10)); }

  SharedStopSwitch stop_switch_ = std::make_shared<StopSwitch>();
  StopFlag flag_;
  std::shared_ptr<ShellTray> tray_;
  HWND window_ = nullptr;
  quelk::Receiver<std::string> reached_;
};

TEST_F(Win32TrayThreadTest, MenuChoicesReachTheTrayActions) {
  pick_from_menu(window_, 0);
  EXPECT_EQ(reached(), "open");
  pick_from_menu(window_, 2);
  EXPECT_EQ(reached(), "about");
  // Picking the icon itself opens the window.
  PostMessageW(window_, quelk::kTrayIconMessage, 0, MAKELPARAM(NIN_SELECT, 1));
  EXPECT_EQ(reached(), "open");
  EXPECT_FALSE(flag_->load());
}

TEST_F(Win32TrayThreadTest, StopFromTheTrayArrivesWhileTheUiThreadIsBlocked) {
  tray_->show_activity(TrayActivity::Clicking);
  // This thread stands for the UI thread: it only waits for the flag, running nothing of the tray's.
  std::thread user([&] { pick_from_menu(window_, 1); });
  const bool stopped = wait_for([&] { return flag_->load(); });
  user.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(reached(), "stop (flag set)");
}

TEST_F(Win32TrayThreadTest, IconIsAddedAgainAfterTaskbarCreated) {
  const bool shown_at_start = tray_->icon_shown();
  SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  // The tray thread adds the icon again; the icon-shown flag follows, and a failed add tells the
  // program so that the main window does not stay hidden in a tray without an icon.
  if (shown_at_start) {
    PostMessageW(window_, quelk::kTrayIconMessage, 0, MAKELPARAM(NIN_SELECT, 1));
    EXPECT_EQ(reached(), "open");
    EXPECT_TRUE(tray_->icon_shown());
  } else {
    EXPECT_EQ(reached(), "icon lost");
    EXPECT_FALSE(tray_->icon_shown());
  }
}

TEST_F(Win32TrayThreadTest, StoppingClosesAnOpenMenuAndEndsTheThread) {
  PostMessageW(window_, quelk::kTrayIconMessage, MAKEWPARAM(20, 20), MAKELPARAM(WM_CONTEXTMENU, 1));
  const quelk::win::Win32WindowOps ops;
  ASSERT_TRUE(wait_for([&] { return ops.is_in_modal_loop(quelk::win::window_id(window_)); }));
  const auto before = std::chrono::steady_clock::now();
  tray_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(2));
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_FALSE(tray_->icon_shown());
}

}  // namespace
}  // namespace pelorin

#endif
