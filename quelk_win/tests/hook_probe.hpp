#pragma once
// An independent witness of mouse input for the tests: its own low-level mouse hook on its own thread,
// recording every message with its flags and extra information, as Windows hands them to any hook.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quelk::win::testing {

struct SeenInput {
  WPARAM message = 0;
  POINT point{};
  DWORD flags = 0;
  ULONG_PTR extra = 0;
};

class HookProbe {
 public:
  HookProbe() {
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this] { run(); });
    changed_.wait(lock, [&] { return started_; });
  }
  ~HookProbe() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool installed() const { return hook_ != nullptr; }

  // Waits until `count` inputs were seen (or 5 seconds passed) and returns what was seen.
  std::vector<SeenInput> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_.size() >= count; });
    return seen_;
  }
  // Lets late inputs arrive, then returns everything seen.
  std::vector<SeenInput> settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  static HookProbe*& current() {
    static HookProbe* probe = nullptr;
    return probe;
  }
  static LRESULT CALLBACK proc(int code, WPARAM message, LPARAM info) {
    if (code == HC_ACTION && current()) {
      const auto* data = reinterpret_cast<const MSLLHOOKSTRUCT*>(info);
      HookProbe* self = current();
      {
        std::lock_guard lock(self->mutex_);
        self->seen_.push_back(SeenInput{message, data->pt, data->flags, data->dwExtraInfo});
      }
      self->changed_.notify_all();
    }
    return CallNextHookEx(nullptr, code, message, info);
  }
  void run() {
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    current() = this;
    hook_ = SetWindowsHookExW(WH_MOUSE_LL, &proc, GetModuleHandleW(nullptr), 0);
    {
      std::lock_guard lock(mutex_);
      thread_id_ = GetCurrentThreadId();
      started_ = true;
    }
    changed_.notify_all();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    }
    if (hook_) UnhookWindowsHookEx(hook_);
    current() = nullptr;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenInput> seen_;
  std::thread thread_;
  DWORD thread_id_ = 0;
  HHOOK hook_ = nullptr;
  bool started_ = false;
};

// A plain top-level window of this process for the tests to point at, shown at a fixed place.
class TestWindow {
 public:
  TestWindow(const wchar_t* class_name, RECT at, HWND parent = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);  // a second registration of the same class fails harmlessly
    const DWORD style = parent ? (WS_CHILD | WS_VISIBLE) : (WS_POPUP | WS_VISIBLE);
    hwnd_ = CreateWindowExW(parent ? 0 : WS_EX_TOPMOST, class_name, L"", style, at.left, at.top,
                            at.right - at.left, at.bottom - at.top, parent, nullptr, wc.hInstance, nullptr);
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd_);
    pump();
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND handle() const { return hwnd_; }

  // Lets the window system settle (windows appear asynchronously under wine).
  static void pump() {
    for (int i = 0; i < 20; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      Sleep(10);
    }
  }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace quelk::win::testing
