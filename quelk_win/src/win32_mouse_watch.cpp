#include "quelk_win/win32_mouse_watch.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>

#include "quelk_core/log.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/reply.hpp"
#include "quelk_sys/system_text.hpp"
#include "quelk_win/win32_hotkeys.hpp"
#include "quelk_win/win32_input.hpp"
#include "quelk_win/win32_clock.hpp"

namespace quelk::win {

namespace {

constexpr auto kStopLimit = std::chrono::seconds(2);

// The hook thread's one answer to the starter.
struct HookStarted {
  DWORD thread_id;
};
struct HookRefused {
  std::uint32_t code;
};
using HookStart = std::variant<HookStarted, HookRefused>;

// Reachable from the hook procedure only on the hook thread, from just before the hook is installed
// until the thread ends.
struct HookState {
  Duration clock_zero;
  Sender<MouseWatchItem> events;
  DWORD process_id;
  bool in_use = false;
};
thread_local HookState* t_hook = nullptr;

bool map_message(WPARAM message, HookKind& kind, HookButton& button) {
  switch (message) {
    case WM_MOUSEMOVE: kind = HookKind::Move; button = HookButton::Left; return true;
    case WM_LBUTTONDOWN: kind = HookKind::Press; button = HookButton::Left; return true;
    case WM_LBUTTONUP: kind = HookKind::Release; button = HookButton::Left; return true;
    case WM_RBUTTONDOWN: kind = HookKind::Press; button = HookButton::Right; return true;
    case WM_RBUTTONUP: kind = HookKind::Release; button = HookButton::Right; return true;
    case WM_MBUTTONDOWN: kind = HookKind::Press; button = HookButton::Middle; return true;
    case WM_MBUTTONUP: kind = HookKind::Release; button = HookButton::Middle; return true;
    default: return false;
  }
}

void describe_press_target(HookEvent& event, DWORD own_process) {
  HWND root = GetAncestor(WindowFromPoint(POINT{event.point.x, event.point.y}), GA_ROOT);
  event.own_window = OwnWindow::Other;
  if (!root) return;
  wchar_t name[kClassNameUnits];
  int count = std::clamp(GetClassNameW(root, name, static_cast<int>(kClassNameUnits)), 0,
                         static_cast<int>(kClassNameUnits));
  for (int i = 0; i < count; ++i) event.class_units[static_cast<std::size_t>(i)] = static_cast<char16_t>(name[i]);
  event.class_length = static_cast<std::uint8_t>(count);
  DWORD process = 0;
  if (GetWindowThreadProcessId(root, &process) != 0 && process == own_process) event.own_window = OwnWindow::Own;
}

void run_mouse_hook(Win32MouseWatcher::HookInstaller install, Duration clock_zero, Sender<MouseWatchItem> events,
                    ReplySender<Unit> ended, ReplySender<HookStart> answer) {
  raise_thread_priority();
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

  HookState state{clock_zero, events, GetCurrentProcessId()};
  t_hook = &state;

  HMODULE module = GetModuleHandleW(nullptr);
  HHOOK hook = module ? install(WH_MOUSE_LL, &mouse_hook_proc, module, 0) : nullptr;
  const bool installed = hook != nullptr && hook != reinterpret_cast<HHOOK>(~static_cast<std::uintptr_t>(0));
  if (!installed) {
    answer.send(HookRefused{static_cast<std::uint32_t>(GetLastError())});
  } else {
    answer.send(HookStarted{GetCurrentThreadId()});
    // The loop only lets the hook run; WM_QUIT (or an error) ends it.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    if (!UnhookWindowsHookEx(hook)) {
      log_line("quelk_win: " + std::string(system_name()) + " did not remove the mouse hook" +
               error_code_ending(static_cast<std::uint32_t>(GetLastError())));
    }
  }
  t_hook = nullptr;
  events.send(WatchEnded{});
  ended.close();
}

class Win32MouseWatch final : public MouseWatch {
 public:
  Win32MouseWatch(ThreadHandle thread, DWORD thread_id, ReplyReceiver<Unit> ended)
      : thread_(std::move(thread)), thread_id_(thread_id), ended_(std::move(ended)) {}
  ~Win32MouseWatch() override { stop(); }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    post_thread_quit(thread_id_);
    std::optional<Unit> unused;
    if (ended_.wait_for(kStopLimit, unused)) {
      thread_.join();
    } else {
      thread_.detach();  // ends with the process
    }
  }

 private:
  ThreadHandle thread_;
  DWORD thread_id_;
  ReplyReceiver<Unit> ended_;
  bool stopped_ = false;
};

}  // namespace

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM message, LPARAM info) {
  HookState* state = t_hook;
  if (code == HC_ACTION && info != 0 && state && !state->in_use) {
    state->in_use = true;
    const auto* data = reinterpret_cast<const MSLLHOOKSTRUCT*>(info);
    HookEvent event;
    if (map_message(message, event.kind, event.button)) {
      event.time = std::max(performance_counter_now() - state->clock_zero, Duration::zero());
      event.point = Point{data->pt.x, data->pt.y};
      event.own_window = OwnWindow::NotLooked;
      if (event.kind == HookKind::Press) describe_press_target(event, state->process_id);
      if (!state->events.send(event)) PostQuitMessage(0);
    }
    state->in_use = false;
  }
  return CallNextHookEx(nullptr, code, message, info);
}

Result<std::unique_ptr<MouseWatch>, MouseWatchError> Win32MouseWatcher::start(Duration clock_zero,
                                                                              Sender<MouseWatchItem> events) {
  auto [answer_sender, answer] = reply_pair<HookStart>();
  auto [ended_sender, ended] = reply_pair<Unit>();
  auto body = [install = install_, clock_zero, events = std::move(events),
               ended_sender = std::make_shared<ReplySender<Unit>>(std::move(ended_sender)),
               answer_sender = std::make_shared<ReplySender<HookStart>>(std::move(answer_sender))]() mutable {
    run_mouse_hook(install, clock_zero, std::move(events), std::move(*ended_sender), std::move(*answer_sender));
  };
  auto thread = spawn_thread("mouse-watch", std::move(body));
  if (!thread) return err(MouseWatchError{MouseWatchError::Reason::NoThread, 0});

  std::optional<HookStart> start = answer.wait();
  if (!start) {
    thread->join();
    return err(MouseWatchError{MouseWatchError::Reason::EndedEarly, 0});
  }
  if (auto* refused = std::get_if<HookRefused>(&*start)) {
    thread->join();
    return err(MouseWatchError{MouseWatchError::Reason::HookRefused, refused->code});
  }
  const DWORD thread_id = std::get<HookStarted>(*start).thread_id;
  return std::unique_ptr<MouseWatch>(
      std::make_unique<Win32MouseWatch>(std::move(thread.value()), thread_id, std::move(ended)));
}

}  // namespace quelk::win
