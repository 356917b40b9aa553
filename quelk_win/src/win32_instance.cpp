#include "quelk_win/win32_instance.hpp"

#include <chrono>
#include <memory>

#include "quelk_core/result.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/reply.hpp"
#include "win32_text.hpp"

namespace quelk::win {

namespace {

constexpr auto kWaiterEndLimit = std::chrono::milliseconds(2000);

// The stop event, shared by the guard and its waiter thread; closed when the last of them lets go.
struct OwnedEvent {
  HANDLE handle;
  explicit OwnedEvent(HANDLE h) : handle(h) {}
  ~OwnedEvent() { CloseHandle(handle); }
  OwnedEvent(const OwnedEvent&) = delete;
  OwnedEvent& operator=(const OwnedEvent&) = delete;
};

// Set on the waiter thread to its stop event, so that a guard released from inside the second-launch
// callback does not wait for its own thread.
thread_local const OwnedEvent* t_running_waiter = nullptr;

void wait_for_second_launch(std::shared_ptr<OwnedEvent> stop, HANDLE second_launch,
                            const std::function<void()>& on_second_launch) {
  t_running_waiter = stop.get();
  const HANDLE handles[2] = {stop->handle, second_launch};
  for (;;) {
    DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0 + 1) break;
    if (on_second_launch) on_second_launch();
  }
  CloseHandle(second_launch);
  t_running_waiter = nullptr;
}

class Win32InstanceGuard final : public InstanceGuard {
 public:
  explicit Win32InstanceGuard(HANDLE mutex) : mutex_(mutex) {}
  Win32InstanceGuard(const Win32InstanceGuard&) = delete;
  Win32InstanceGuard& operator=(const Win32InstanceGuard&) = delete;

  ~Win32InstanceGuard() override {
    if (stop_) {
      SetEvent(stop_->handle);
      std::optional<Unit> unused;
      if (t_running_waiter != stop_.get() && ended_.wait_for(kWaiterEndLimit, unused)) waiter_->join();
      // A waiter that did not end in time is left to end with the process (the handle detaches it).
    }
    CloseHandle(mutex_);
  }

  bool has_waiter() const override { return stop_ != nullptr; }

  void start_waiter(HANDLE second_launch, std::function<void()> on_second_launch) {
    HANDLE stop_handle = create_signal_event(nullptr);
    if (!stop_handle) {
      CloseHandle(second_launch);
      return;
    }
    auto stop = std::make_shared<OwnedEvent>(stop_handle);
    auto [ended_sender, ended] = reply_pair<Unit>();
    auto thread = spawn_thread(
        "second-launch", [stop, second_launch, on_second_launch = std::move(on_second_launch),
                          ended_sender = std::make_shared<ReplySender<Unit>>(std::move(ended_sender))] {
          wait_for_second_launch(stop, second_launch, on_second_launch);
          ended_sender->close();
        });
    if (!thread) {
      CloseHandle(second_launch);
      return;
    }
    stop_ = std::move(stop);
    waiter_.emplace(std::move(thread.value()));
    ended_ = std::move(ended);
  }

 private:
  HANDLE mutex_;
  std::shared_ptr<OwnedEvent> stop_;
  std::optional<ThreadHandle> waiter_;
  ReplyReceiver<Unit> ended_;
};

std::wstring local_name(std::string_view app_id, std::wstring_view suffix) {
  return L"Local\\" + utf8_to_utf16(app_id) + std::wstring(suffix);
}

}  // namespace

HANDLE create_signal_event(const wchar_t* name) { return CreateEventW(nullptr, FALSE, FALSE, name); }

std::optional<std::uint32_t> set_event(HANDLE event) {
  if (SetEvent(event)) return std::nullopt;
  return static_cast<std::uint32_t>(GetLastError());
}

std::wstring instance_mutex_name(std::string_view app_id) { return local_name(app_id, L".instance"); }
std::wstring second_launch_event_name(std::string_view app_id) { return local_name(app_id, L".second-launch"); }

InstanceAcquire Win32Instances::acquire(std::string_view app_id, bool at_login,
                                        std::function<void()> on_second_launch) {
  check_app_id(app_id);
  HANDLE event = create_signal_event(second_launch_event_name(app_id).c_str());

  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, instance_mutex_name(app_id).c_str());
  const DWORD created = GetLastError();
  if (!mutex && created != ERROR_ACCESS_DENIED) {
    if (event) CloseHandle(event);
    return RunUnguarded{};
  }
  if (!mutex || created == ERROR_ALREADY_EXISTS) {
    if (mutex) CloseHandle(mutex);
    if (event) {
      if (!at_login) {
        // Lets the first copy take the foreground when it wakes; a refusal only keeps it behind.
        AllowSetForegroundWindow(ASFW_ANY);
        set_event(event);
      }
      CloseHandle(event);
    }
    return AnotherCopyRuns{};
  }

  auto guard = std::make_unique<Win32InstanceGuard>(mutex);
  if (event) guard->start_waiter(event, std::move(on_second_launch));
  return std::unique_ptr<InstanceGuard>(std::move(guard));
}

}  // namespace quelk::win
