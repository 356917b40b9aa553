/*
 * Tests for the window guard and the window operations. A window class whose procedure records
 * mouse messages, non-client mouse messages, WM_SIZE and WM_SETREDRAW in a per-thread list shows
 * which messages got past the guard. The fixture guards a fresh window, counts restore callbacks
 * and clears the list. The guard tests cover marked button messages being swallowed, a move put
 * before a click at a new point, the restore callback, redraw switching and taking guard data only
 * once. The window-ops tests check own-window detection, enabling, z-order, geometry, owners,
 * icons, integrity levels and the display's monitor.
 */
#include "quelk_win/win32_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "quelk_win/win32_input.hpp"
#include "quelk_win/win32_window_ops.hpp"

namespace quelk::win {
namespace {

struct Seen {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// A message sent from another thread is handled on the window's own thread, so it still lands in
// this thread's list.
thread_local std::vector<Seen> seen;

LRESULT CALLBACK recording_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The first range is every client-area mouse message and the second is the non-client mouse
  // messages from WM_NCLBUTTONDOWN upward. WM_SIZE and WM_SETREDRAW are kept to check the restore
  // and redraw handling.
  if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCLBUTTONDOWN && m <= 0x00AD) || m == WM_SIZE ||
      m == WM_SETREDRAW) {
    seen.push_back({m, wp, lp});
  }
  return DefWindowProcW(w, m, wp, lp);
}

const wchar_t kClass[] = L"quelk_win.tests.guarded";

HWND make_window(DWORD style = WS_OVERLAPPEDWINDOW, DWORD ex_style = 0, int x = 100, int y = 100) {
  // The static initializer registers the class once per process; later calls only create windows.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = recording_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(ex_style, kClass, L"guarded", style, x, y, 300, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Dispatches this thread's messages for the given time so that queued input, such as input from
// SendInput, reaches the window procedure.
void pump(std::chrono::milliseconds for_how_long) {
  const auto end = std::chrono::steady_clock::now() + for_how_long;
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<UINT> messages() {
  std::vector<UINT> out;
  for (const Seen& s : seen) out.push_back(s.message);
  return out;
}

struct GuardFixture : ::testing::Test {
  HWND window = nullptr;
  int restores = 0;
  std::unique_ptr<Win32WindowGuard> guard;
  void SetUp() override {
    window = make_window();
    ASSERT_NE(window, nullptr);
    // The callback only counts restores. guard_window gives either the guard or a GuardError whose
    // text is printed.
    auto g = guard_window(window, [this] { ++restores; });
    ASSERT_TRUE(g) << g.error().text();
    guard = std::move(*g);
    // The list is cleared after guarding so that messages caused by creating and guarding the
    // window do not count.
    seen.clear();
  }
  void TearDown() override {
    guard.reset();
    if (IsWindow(window)) DestroyWindow(window);
    // SetMessageExtraInfo is per thread, so it is reset here to keep a marker from leaking into
    // the next test.
    SetMessageExtraInfo(0);
  }
};

TEST_F(GuardFixture, SwallowsButtonMessagesCarryingTheMarker) {
  const UINT swallowed[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_MBUTTONUP,
                            WM_XBUTTONDOWN, 0x020D, WM_NCLBUTTONDOWN, WM_NCRBUTTONUP, WM_NCXBUTTONDBLCLK};
  // The guard is expected to see this marker as the extra information of the sent messages. Every
  // listed button message then returns 0 and never reaches the recording procedure.
  SetMessageExtraInfo(static_cast<LPARAM>(kOwnInputMarker));
  for (UINT m : swallowed) {
    seen.clear();
    EXPECT_EQ(SendMessageW(window, m, MK_LBUTTON, MAKELPARAM(10, 10)), 0);
    EXPECT_TRUE(seen.empty()) << std::hex << m;
  }
  // The wheel and other extra information pass.
  seen.clear();
  // The wheel is not a button message, so it passes even with the marker set.
  SendMessageW(window, WM_MOUSEWHEEL, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(messages(), std::vector<UINT>{WM_MOUSEWHEEL});
  // A value one off the marker is not the marker, so the non-client click passes.
  SetMessageExtraInfo(static_cast<LPARAM>(kOwnInputMarker + 1));
  seen.clear();
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(10, 10));
  EXPECT_EQ(messages(), std::vector<UINT>{WM_NCLBUTTONDOWN});
}

TEST_F(GuardFixture, RealClicksGetOneMoveFirstWhereNoneWasSeen) {
  SetMessageExtraInfo(0);
  // No move was seen before, so the guard first sends a WM_MOUSEMOVE at the click point. The high
  // word set in the flags here is dropped from that move's wParam, and the point (40, -3) checks
  // that a negative y survives.
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | 0x10000, MAKELPARAM(40, -3));
  ASSERT_EQ(messages(), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
  EXPECT_EQ(seen[0].wparam, static_cast<WPARAM>(MK_LBUTTON)) << "only the low word of the flags";
  EXPECT_EQ(seen[0].lparam, MAKELPARAM(40, -3));
  seen.clear();
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(40, -3));
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_LBUTTONUP})) << "the same point: no move";
  seen.clear();
  // After a move to (7, 8) has been seen, a right-button down at that same point passes with no
  // added move, and the guard keeps the point in last_move.
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
  SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(7, 8));
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_MOUSEMOVE, WM_RBUTTONDOWN}));
  EXPECT_TRUE(guard->data().seen_move);
  EXPECT_EQ(guard->data().last_move.y, 8);
}

TEST_F(GuardFixture, MarkedMessagesSentFromAnotherThreadPass) {
  // The marker is set on this thread, but the click sent from the sender thread still passes, with
  // a move put before it.
  SetMessageExtraInfo(static_cast<LPARAM>(kOwnInputMarker));
  bool done = false;
  std::thread sender([&] {
    SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG msg;
  // SendMessageW from another thread waits until this thread pumps its messages. The loop pumps
  // until the sender is done or 5 s pass, and MsgWaitForMultipleObjects wakes it early when a
  // message arrives.
  while (!done && std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  sender.join();
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
}

TEST_F(GuardFixture, RestoreCallbackRunsOnlyWhenComingBackFromMinimised) {
  struct Step {
    WPARAM size;
    int restores;
  };
  // Only SIZE_RESTORED or SIZE_MAXIMIZED after a SIZE_MINIMIZED counts as a restore. SIZE_MAXSHOW
  // neither counts nor ends the minimised state, two minimises in a row still give one restore,
  // and maximising straight from minimised makes the count 2.
  const Step steps[] = {
      {SIZE_RESTORED, 0},  {SIZE_MAXIMIZED, 0}, {SIZE_MINIMIZED, 0}, {SIZE_MAXSHOW, 0},  // still minimised
      {SIZE_RESTORED, 1},  {SIZE_MINIMIZED, 1}, {SIZE_MINIMIZED, 1}, {SIZE_MAXIMIZED, 2},
      {SIZE_RESTORED, 2},
  };
  for (const Step& s : steps) {
    seen.clear();
    SendMessageW(window, WM_SIZE, s.size, MAKELPARAM(300, 200));
    EXPECT_EQ(restores, s.restores) << s.size;
    EXPECT_EQ(messages(), std::vector<UINT>{WM_SIZE}) << "the window's own handling runs";
  }
  // Through Windows itself.
  ShowWindow(window, SW_SHOWNORMAL);
  // These real ShowWindow calls give the third restore, after the two from sent messages.
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(guard->data().minimised);
  ShowWindow(window, SW_RESTORE);
  EXPECT_EQ(restores, 3);
}

TEST_F(GuardFixture, SwallowsRedrawSwitchingAndLetsGoOnDestroy) {
  // The guard swallows the switch to no redrawing, so the recording procedure never sees it.
  SendMessageW(window, WM_SETREDRAW, FALSE, 0);
  EXPECT_TRUE(seen.empty());
  DestroyWindow(window);
  // The guard marks its data as destroyed when the window goes, and the data can still be read
  // afterwards.
  EXPECT_TRUE(guard->data().destroyed);
  guard.reset();  // removes nothing from a destroyed window, and does not crash
}

TEST_F(GuardFixture, GuardDataCanBeTakenOnce) {
  // A second guard on the same window gets an id of its own.
  auto second = guard_window(window, nullptr);
  ASSERT_TRUE(second);
  EXPECT_NE((*second)->id(), guard->id());
  // take_guard_data hands an entry out once; taking it again finds nothing and gives nullptr.
  const auto taken = take_guard_data((*second)->id());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(take_guard_data((*second)->id()), nullptr);
  // A guard without its list entry passes every message on.
  SetMessageExtraInfo(static_cast<LPARAM>(kOwnInputMarker));
  (void)take_guard_data(guard->id());
  // With the first guard's entry taken, even a marked button down reaches the window unchanged,
  // with no move added.
  SendMessageW(window, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(messages(), std::vector<UINT>{WM_LBUTTONDOWN});
}

TEST(Guard, RefusesWindowsThatAreNotOurThreads) {
  // Null, the desktop window and a window whose thread has ended all give NotOurs.
  EXPECT_EQ(guard_window(nullptr, nullptr).error().reason, GuardError::Reason::NotOurs);
  EXPECT_EQ(guard_window(GetDesktopWindow(), nullptr).error().reason, GuardError::Reason::NotOurs);
  HWND other = nullptr;
  std::thread maker([&] { other = make_window(); });
  maker.join();  // the window dies with its thread
  EXPECT_EQ(guard_window(other, nullptr).error().reason, GuardError::Reason::NotOurs);
}

TEST(Guard, SyntheticClicksWithTheMarkerNeverReachTheWindow) {
  // A visible topmost popup at (200, 200), 300 by 200, covers the screen point (300, 300) that the
  // synthetic click aims at.
  HWND window = make_window(WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, 200, 200);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  auto guard = guard_window(window, nullptr);
  ASSERT_TRUE(guard);
  pump(std::chrono::milliseconds(200));

  const auto click = [&](ULONG_PTR extra) {
    INPUT in[3] = {};
    const Rect screen = virtual_screen();
    for (INPUT& i : in) {
      i.type = INPUT_MOUSE;
      // Absolute virtual-desktop input takes normalized coordinates, so the pixel 300 is converted
      // using the virtual screen's origin and size.
      i.mi.dx = to_absolute_coordinate(300, screen.x, screen.width);
      i.mi.dy = to_absolute_coordinate(300, screen.y, screen.height);
      // All three inputs move to the same point; the second adds a left down and the third a left
      // up, and each carries extra as dwExtraInfo.
      i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_MOVE;
      i.mi.dwExtraInfo = extra;
    }
    in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    seen.clear();
    EXPECT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);
    pump(std::chrono::milliseconds(300));
    std::vector<UINT> buttons;
    // Only button messages are compared; moves are left out.
    for (UINT m : messages()) {
      if (m != WM_MOUSEMOVE) buttons.push_back(m);
    }
    return buttons;
  };
  // With the marker, the down and up never reach the window; with 0 they arrive as a down and an
  // up.
  EXPECT_EQ(click(kOwnInputMarker), std::vector<UINT>{});
  EXPECT_EQ(click(0), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // This reset is the unique_ptr's own, so the guard is removed before the window is destroyed.
  guard->reset();
  DestroyWindow(window);
}

TEST(WindowOps, OwnWindowsAndTheirGeometry) {
  Win32WindowOps ops;
  HWND window = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(window, nullptr);
  // window_id turns the HWND into the WindowId that the ops take. The queries here refuse 0 as no
  // window.
  const WindowId id = window_id(window);
  EXPECT_TRUE(ops.is_own_process_window(id));
  EXPECT_FALSE(ops.is_own_process_window(0));

  ops.enable_own_window(id, false);
  EXPECT_FALSE(IsWindowEnabled(window));
  ops.enable_own_window(id, true);
  EXPECT_TRUE(IsWindowEnabled(window));

  // Topmost and NotTopmost switch the window's topmost state, which is_topmost reads back.
  ops.place_after(id, ZPlace{ZPlace::Kind::Topmost});
  EXPECT_TRUE(ops.is_topmost(id));
  ops.place_after(id, ZPlace{ZPlace::Kind::NotTopmost});
  EXPECT_FALSE(ops.is_topmost(id));
  EXPECT_FALSE(ops.is_in_modal_loop(id));
  EXPECT_FALSE(ops.is_in_modal_loop(0));

  const auto g = ops.window_geometry(id);
  ASSERT_TRUE(g);
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(g->outer, (Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}));
  // The width that the frame of a WS_OVERLAPPEDWINDOW adds at this window's DPI is the expected
  // frame_width.
  const auto frame = adjust_window_rect_for_dpi(WS_OVERLAPPEDWINDOW, 0, false, GetDpiForWindow(window));
  ASSERT_TRUE(frame);
  EXPECT_EQ(g->frame_width, frame->right - frame->left);
  EXPECT_GT(g->frame_height, 0);
  EXPECT_EQ(g->menu_height, 0) << "a window without a menu bar of the system's own";
  EXPECT_GT(g->work_area.width, 0);
  HMENU bar = CreateMenu();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(AppendMenuW(bar, MF_STRING, 1, L"File"));
  // A system menu bar makes menu_height positive while frame_height stays the same, so the two are
  // measured separately.
  ASSERT_TRUE(SetMenu(window, bar));
  const auto with_bar = ops.window_geometry(id);
  ASSERT_TRUE(with_bar);
  EXPECT_GT(with_bar->menu_height, 0);
  EXPECT_EQ(with_bar->frame_height, g->frame_height);
  EXPECT_EQ(ops.window_geometry(0), std::nullopt);
  EXPECT_EQ(ops.window_geometry(window_id(GetDesktopWindow())), std::nullopt) << "another process's window";

  ShowWindow(window, SW_MINIMIZE);
  // bring_to_front on a minimised window restores it, so IsIconic turns false.
  ops.bring_to_front(id);
  EXPECT_FALSE(IsIconic(window));

  HWND box = make_window(WS_OVERLAPPEDWINDOW);
  // set_box_owner makes window the owner of box and removes box's minimise and maximise buttons. A
  // window cannot own itself, so the later call with id twice fails.
  EXPECT_TRUE(ops.set_box_owner(window_id(box), id));
  EXPECT_EQ(GetWindow(box, GW_OWNER), window);
  EXPECT_EQ(GetWindowLongPtrW(box, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_FALSE(ops.set_box_owner(id, id));
  DestroyWindow(box);
  DestroyWindow(window);

  EXPECT_EQ(ops.virtual_screen(), (Rect{0, 0, 1920, 1080})) << "the test display";

  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const std::vector<Monitor> monitors = ops.monitors();
  ASSERT_EQ(monitors.size(), 1u) << "the test display";
  EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 1920, 1080}));
  // The work area must match the SPI_GETWORKAREA rectangle, converted from edges to position and
  // size.
  EXPECT_EQ(monitors[0].work_area, (Rect{work.left, work.top, work.right - work.left, work.bottom - work.top}));
  EXPECT_TRUE(monitors[0].primary);
}

// A minimised window's outer rectangle is the one it comes back to, not where its icon stands; a window
// shown again is placed by it.
TEST(WindowOps, AMinimisedWindowsGeometryIsWhereItIsRestored) {
  Win32WindowOps ops;
  HWND window = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 250, 180);
  ASSERT_NE(window, nullptr);
  RECT normal{};
  // The normal rectangle is read before minimising, while the window stands where it was placed at
  // (250, 180).
  ASSERT_TRUE(GetWindowRect(window, &normal));
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  const auto g = ops.window_geometry(window_id(window));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->outer, (Rect{normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top}));
  ShowWindow(window, SW_RESTORE);
  RECT restored{};
  ASSERT_TRUE(GetWindowRect(window, &restored));
  EXPECT_EQ(g->outer, (Rect{restored.left, restored.top, restored.right - restored.left, restored.bottom - restored.top}));
  DestroyWindow(window);
}

TEST(WindowOps, IntegrityLevelsOfSubAuthorities) {
  struct Case {
    std::uint32_t sub;
    IntegrityLevel level;
  };
  // Sub-authorities map by range: 0x1000 up to 0x1FFF is Low, 0x2000 is Medium, 0x3000 is High,
  // and 0x4000 and above, as 0x5000 shows, is System.
  const Case cases[] = {{0x1000, IntegrityLevel::Low},    {0x1FFF, IntegrityLevel::Low},
                        {0x2000, IntegrityLevel::Medium}, {0x3000, IntegrityLevel::High},
                        {0x4000, IntegrityLevel::System}, {0x5000, IntegrityLevel::System}};
  for (const Case& c : cases) EXPECT_EQ(integrity_level_of(c.sub), c.level) << c.sub;
  // Wine runs every program as an administrator.
  const IntegrityLevel own = integrity_level();
  EXPECT_TRUE(own == IntegrityLevel::High || own == IntegrityLevel::Medium) << static_cast<int>(own);
}

TEST(WindowOps, WindowIconsComeFromThePictureWithoutAResource) {
  Win32WindowOps ops;
  // A 32 by 32 picture needs 32 * 32 * 4 = 4096 RGBA bytes, here all set to 200.
  RgbaImage picture{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 200)};
  auto icons = ops.make_window_icons(picture);
  ASSERT_TRUE(icons) << icons.error().text();
  HWND window = make_window();
  EXPECT_TRUE(ops.set_window_icons(window_id(window), **icons));
  const auto* pair = dynamic_cast<const Win32WindowIcons*>(icons->get());
  // The icons the window gives back for ICON_SMALL and ICON_BIG are the same handles that the
  // Win32WindowIcons pair holds.
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), pair->small_icon());
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), pair->large_icon());

  // A window of another thread that lives while the icons are offered to it.
  HWND other = nullptr;
  // Manual-reset events keep the other thread's window alive until set_window_icons has answered,
  // and then let that thread destroy it.
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    other = make_window();
    SetEvent(made);
    WaitForSingleObject(finished, 5000);
    DestroyWindow(other);
  });
  WaitForSingleObject(made, 5000);
  const bool other_set = ops.set_window_icons(window_id(other), **icons);
  SetEvent(finished);
  t.join();
  CloseHandle(made);
  CloseHandle(finished);
  EXPECT_FALSE(other_set) << "from another thread's window";
  DestroyWindow(window);

  // 100 bytes do not match the 4096 that a 32 by 32 picture needs, so making icons fails with the
  // text below.
  picture.rgba.resize(100);
  const auto refused = ops.make_window_icons(picture);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the windows have no icon of the app: its picture has a bad size or does not match its size");
}

}  // namespace
}  // namespace quelk::win
