#pragma once
// Watching the mouse through a low-level mouse hook (WH_MOUSE_LL) on the thread "mouse-watch".
//
// The hook only observes: every message goes on to the next hook unchanged. Injected input is
// recorded like any other (the hook does not look at the own-input marker).

#include <windows.h>

#include <cstdint>
#include <memory>

#include "quelk_core/channel.hpp"
#include "quelk_sys/mouse_watch.hpp"

namespace quelk::win {

// The hook procedure: records moves and left, right and middle presses and releases of the hook
// thread's watch, and always returns CallNextHookEx.
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM message, LPARAM info);

class Win32MouseWatcher final : public MouseWatcher {
 public:
  // SetWindowsHookExW, or a stand-in that tests use to reach the refused path.
  using HookInstaller = HHOOK (*)(int id, HOOKPROC proc, HINSTANCE module, DWORD thread);

  explicit Win32MouseWatcher(HookInstaller install = &SetWindowsHookExW) : install_(install) {}
  Result<std::unique_ptr<MouseWatch>, MouseWatchError> start(Duration clock_zero,
                                                             Sender<MouseWatchItem> events) override;

 private:
  HookInstaller install_;
};

}  // namespace quelk::win
