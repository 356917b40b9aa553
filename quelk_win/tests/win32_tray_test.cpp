/*
 * Tests the notification-area host: a Win32TrayHost made by Win32TrayHostFactory owns a hidden
 * window whose procedure turns icon notifications into queued TrayEvents. Each queued event also
 * posts one wake message to that same window, which the tests count and drain with take_wakes.
 * Other threads reach the window through the host's reach() object, which posts wake and end-menu
 * messages, and show_menu runs a menu loop on the tray thread until an end-menu message closes it.
 * The last test covers turning RGBA pictures into icons and refusing a malformed one.
 */
#include "quelk_win/win32_tray.hpp"
#include "quelk_win/win32_window_ops.hpp"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quelk::win {
namespace {

// A 16 by 16 picture with channel index 2 set to 227 in every pixel. Pixels whose index is a
// multiple of 16, the first column of each row, get alpha 0; for example, pixel 16 is row 1,
// column 0.
RgbaImage blue_square() {
  RgbaImage img;
  img.width = 16;
  img.height = 16;
  img.rgba.assign(16 * 16 * 4, 0);
  for (std::size_t i = 0; i < 256; ++i) {
    img.rgba[i * 4 + 2] = 227;
    img.rgba[i * 4 + 3] = (i % 16) == 0 ? 0 : 255;
  }
  return img;
}

std::array<char16_t, 128> tip() {
  std::array<char16_t, 128> t{};
  const char16_t text[] = u"Pelorin";
  // Copies the text with its terminating zero, and the rest of the 128 units stay zero.
  std::copy(std::begin(text), std::end(text), t.begin());
  return t;
}

// Counts the wake messages waiting for `window` and removes them.
int take_wakes(HWND window) {
  int n = 0;
  MSG msg;
  while (PeekMessageW(&msg, window, kTrayWakeMessage, kTrayWakeMessage, PM_REMOVE)) ++n;
  return n;
}

struct TrayFixture : ::testing::Test {
  std::unique_ptr<TrayHost> made;
  Win32TrayHost* host = nullptr;
  HWND window = nullptr;
  void SetUp() override {
    Win32TrayHostFactory factory;
    auto r = factory.make(blue_square(), tip());
    ASSERT_TRUE(r) << r.error().text();
    made = std::move(*r);
    // The factory returns a base TrayHost. The cast reaches the Win32-only hooks used by the
    // tests, while made keeps ownership.
    host = static_cast<Win32TrayHost*>(made.get());
    window = host->window();
    // Drains any wake already queued, so each test counts only the wakes its own messages cause.
    take_wakes(window);
  }
};

TEST_F(TrayFixture, WindowClassIsNamedAfterTheTrayThread) {
  // The class name holds the id of the thread that made the tray, here the test thread.
  const std::wstring expected = L"quelk_win.tray." + std::to_wstring(GetCurrentThreadId());
  EXPECT_EQ(host->class_name(), expected);
  wchar_t name[64] = {};
  ASSERT_GT(GetClassNameW(window, name, 64), 0);
  EXPECT_EQ(std::wstring(name), expected);
  EXPECT_EQ(made->reach()->window(), reinterpret_cast<WindowId>(window));
  // A second tray on the same thread cannot register the class again.
  Win32TrayHostFactory factory;
  const auto second = factory.make(blue_square(), tip());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().step, TrayError::Step::NoClass);
  // A failed second make reports the step and the Windows code, and leaves the first tray's class
  // and window in place.
  EXPECT_EQ(second.error().os_code, static_cast<std::uint32_t>(ERROR_CLASS_ALREADY_EXISTS));
  // The first one still works.
  SendMessageW(window, kTrayIconMessage, 0, NIN_SELECT);
  EXPECT_EQ(made->take_event(), (TrayEvent{TrayEvent::kSelect, 0, 0}));
}

TEST_F(TrayFixture, IconNotificationsQueueEventsAndWakeTheThread) {
  struct Case {
    const char* name;
    bool version4;
    LPARAM event;
    WPARAM wparam;
    std::optional<TrayEvent> queued;
  };
  const Case cases[] = {
      {"select", true, NIN_SELECT, 0, TrayEvent{TrayEvent::kSelect, 0, 0}},
      {"key select", false, NIN_KEYSELECT, 0, TrayEvent{TrayEvent::kSelect, 0, 0}},
      {"right button up with version 4", true, WM_RBUTTONUP, 0, std::nullopt},
      {"context menu with version 4", true, WM_CONTEXTMENU, MAKEWPARAM(1700, 1050),
       TrayEvent{TrayEvent::kMenuAtPoint, 1700, 1050}},
      {"right button up without version 4", false, WM_RBUTTONUP, 0, TrayEvent{TrayEvent::kMenuAtCursor, 0, 0}},
      {"left button up without version 4", false, WM_LBUTTONUP, 0, TrayEvent{TrayEvent::kSelect, 0, 0}},
      {"mouse move", false, WM_MOUSEMOVE, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    host->set_uses_version4(c.version4);
    // The high word of lParam carries the icon id with version 4; only the low word counts.
    EXPECT_EQ(SendMessageW(window, kTrayIconMessage, c.wparam, MAKELPARAM(c.event, 1)), 0) << c.name;
    EXPECT_EQ(host->take_event(), c.queued) << c.name;
    EXPECT_EQ(host->take_event(), std::nullopt) << c.name;
    // Every queued event posts exactly one wake; notifications that queue nothing post none.
    EXPECT_EQ(take_wakes(window), c.queued ? 1 : 0) << c.name;
  }
}

TEST_F(TrayFixture, BalloonNotificationsFollowTheBalloonFlag) {
  // Balloon notifications only move the balloon flag and queue no event, as the check after the
  // loop shows.
  SendMessageW(window, kTrayIconMessage, 0, NIN_BALLOONSHOW);
  EXPECT_TRUE(host->balloon_shown());
  // Each of the three ways a balloon goes away clears the flag that the preceding NIN_BALLOONSHOW
  // set.
  for (LPARAM gone : {LPARAM{NIN_BALLOONHIDE}, LPARAM{NIN_BALLOONTIMEOUT}, LPARAM{NIN_BALLOONUSERCLICK}}) {
    SendMessageW(window, kTrayIconMessage, 0, NIN_BALLOONSHOW);
    SendMessageW(window, kTrayIconMessage, 0, gone);
    EXPECT_FALSE(host->balloon_shown()) << gone;
  }
  EXPECT_EQ(host->take_event(), std::nullopt);

  TrayBalloon balloon;
  balloon.text[0] = u'x';
  // A balloon with text sets the flag, and notify(std::nullopt) clears it again.
  made->notify(balloon);
  EXPECT_TRUE(host->balloon_shown());
  made->notify(std::nullopt);
  EXPECT_FALSE(host->balloon_shown());
}

TEST_F(TrayFixture, TaskbarCreatedQueuesAndWakes) {
  // The registered message id is the same for every process that registers this name, so the host
  // can recognise it.
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  EXPECT_EQ(SendMessageW(window, taskbar_created, 0, 0), 0);
  EXPECT_EQ(host->take_event(), (TrayEvent{TrayEvent::kTaskbarMade, 0, 0}));
  EXPECT_EQ(take_wakes(window), 1);
  // The wake itself is answered and handled by the thread's loop.
  ASSERT_TRUE(PostMessageW(window, kTrayWakeMessage, 0, 0));
  // wait() returns true here once the loop has handled the posted wake.
  EXPECT_TRUE(made->wait());
}

TEST_F(TrayFixture, CannotBeClosedFromOutside) {
  // Returning 0 from WM_CLOSE without destroying the window keeps the tray alive; IsWindow
  // confirms it still exists.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window));
  // An end-menu message with no menu open is handled and returns 0.
  EXPECT_EQ(SendMessageW(window, kTrayEndMenuMessage, 0, 0), 0);
}

TEST_F(TrayFixture, NothingIsQueuedOnceTheEventsAreTaken) {
  const auto taken = take_tray_events();
  ASSERT_TRUE(taken);
  SendMessageW(window, kTrayIconMessage, 0, NIN_SELECT);
  // Once the events have been taken, an icon notification neither queues an event nor posts a
  // wake.
  EXPECT_EQ(host->take_event(), std::nullopt);
  EXPECT_EQ(take_wakes(window), 0);
}

TEST_F(TrayFixture, ReachPostsWakeAndEndMenuFromAnotherThread) {
  const auto reach = made->reach();
  std::optional<std::uint32_t> wake, end;
  std::thread other([&] {
    wake = reach->post(TrayMessage::Wake);
    end = reach->post(TrayMessage::EndMenu);
  });
  other.join();
  // post gives no Windows error code when posting succeeds, even from a thread other than the
  // tray's.
  EXPECT_EQ(wake, std::nullopt);
  EXPECT_EQ(end, std::nullopt);
  MSG msg;
  // The two messages come out in the order the other thread posted them.
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kTrayWakeMessage);
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kTrayEndMenuMessage);
  // rfind with a start position of 0 only matches at the beginning, so this checks that the text
  // starts with the prefix.
  EXPECT_EQ(debug_text(*reach).rfind("WindowReach(WindowId(0x", 0), 0u) << debug_text(*reach);
}

TEST_F(TrayFixture, IconRectIsNoneBecauseWineStubsShellNotifyIconGetRect) {
  (void)made->add_icon();
  EXPECT_EQ(made->reach()->icon_rect(), std::nullopt);
}

TEST_F(TrayFixture, EndMenuMessageClosesAnOpenMenu) {
  const std::vector<TrayMenuItem> items = {
      {"Open Pelorin", true}, {"Stop", false}, {"About Pelorin", true}, {"Quit", true}};
  // Set once show_menu returns, which tells the stopper thread to stop posting.
  std::atomic<bool> done{false};
  const auto reach = made->reach();
  std::atomic<bool> saw_menu_loop{false};
  std::thread stopper([&] {
    // The tray thread is inside the menu's loop while the menu is open.
    const Win32WindowOps ops;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls for up to 2 seconds until the tray window is inside a modal loop, which show_menu
    // enters while the menu is open.
    while (!saw_menu_loop && std::chrono::steady_clock::now() < until) {
      saw_menu_loop = ops.is_in_modal_loop(window_id(window));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Keep asking until the menu has closed: the first posts may arrive before it opened.
    while (!done.load()) {
      (void)reach->post(TrayMessage::EndMenu);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  // show_menu blocks this thread in the menu's loop until an end-menu message closes it. A menu
  // closed this way returns 0.
  const std::uint32_t chosen = made->show_menu(items, TrayEvent{TrayEvent::kMenuAtPoint, 300, 300});
  done = true;
  stopper.join();
  EXPECT_EQ(chosen, 0u);
  EXPECT_TRUE(saw_menu_loop);
  EXPECT_FALSE(Win32WindowOps().is_in_modal_loop(window_id(window)));
  EXPECT_FALSE(host->menu_open());
  // Closing the menu well inside 2 seconds shows it was the end-menu message that ended it, not a
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(made->show_menu({}, TrayEvent{TrayEvent::kMenuAtPoint, 1, 1}), 0u) << "no items: no menu";
}

TEST(TrayIcons, PicturesBecomeIconsAndBadPicturesAreRefused) {
  const auto picture = IconPicture::from_rgba(blue_square().rgba, 16, 16);
  ASSERT_TRUE(picture);
  const auto icon = create_icon(*picture, GetModuleHandleW(nullptr));
  ASSERT_TRUE(icon) << icon.error();
  ICONINFO info{};
  // GetIconInfo creates new bitmaps for the caller, which is why both are deleted below.
  ASSERT_TRUE(GetIconInfo(*icon, &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 16);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // destroy_icon returns no error text when it succeeds.
  EXPECT_EQ(destroy_icon(*icon), std::nullopt);

  // The test program has no icon resource of its own.
  EXPECT_FALSE(load_app_icon(GetModuleHandleW(nullptr), 16, 16));

  Win32TrayHostFactory factory;
  RgbaImage bad = blue_square();
  // One byte short of 16 × 16 × 4, so the factory refuses the picture with step BadPicture and no
  // Windows code.
  bad.rgba.pop_back();
  const auto refused = factory.make(bad, tip());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (TrayError{TrayError::Step::BadPicture, 0}));
}

}  // namespace
}  // namespace quelk::win
