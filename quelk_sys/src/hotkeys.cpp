/*
 * Runs global shortcuts on a thread of their own. Callers of HotkeyService post Set, Release and
 * Stop commands on a channel, wake the thread through the port's waker and block on a one-shot
 * reply. The thread owns the port and the three slots, handles queued commands before each wait on
 * the port, and calls on_press for presses of a registered id. start waits for the thread to
 * report its waker and id. A service whose start failed holds no shared state and answers every
 * call as not running.
 */
#include "quelk_sys/hotkeys.hpp"

#include <array>
#include <cstdlib>
#include <variant>

#include "quelk_core/channel.hpp"
#include "quelk_core/log.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/reply.hpp"
#include "quelk_sys/system_text.hpp"

namespace quelk {

std::string HotkeyError::text() const {
  switch (kind) {
    case Kind::AlreadyRegistered: return "the shortcut is already registered";
    case Kind::Refused:
      return std::string(system_name()) + " refused to register the shortcut (error " + std::to_string(code) + ")";
    case Kind::NotRunning: return "the hotkey service is not running";
  }
  return "the shortcut could not be registered";
}

namespace {

struct SetCommand {
  HotkeySlot slot;
  Shortcut shortcut;
  ReplySender<Status<HotkeyError>> reply;
};
struct ReleaseCommand {
  HotkeySlot slot;
  ReplySender<Unit> reply;
};
struct StopCommand {
  ReplySender<Unit> reply;
};
using Command = std::variant<SetCommand, ReleaseCommand, StopCommand>;

struct Registration {
  std::int32_t id;
  Shortcut shortcut;
};

struct Started {
  std::shared_ptr<HotkeyWaker> waker;
  std::thread::id thread;
};

// Calling set or release from on_press would wait for a reply that only this same thread could
// send, so it aborts instead of hanging.
[[noreturn]] void misuse(std::string_view call) {
  log_line("HotkeyService::" + std::string(call) + " was called inside on_press, on the thread that answers it");
  std::abort();
}

// The service thread's state: its port and what each slot holds.
class ServiceThread {
 public:
  ServiceThread(HotkeyPort& port, HotkeyService::OnPress& on_press) : port_(port), on_press_(on_press) {}

  // Runs until Stop or the end of the port's queue; frees every slot, then closes the stop's reply.
  void run(const Receiver<Command>& commands) {
    ReplySender<Unit> stop_reply;
    bool stopping = false;
    while (!stopping) {
      // Commands are drained before each wait, so one posted just before its wake is not left
      // behind the port's wait.
      if (std::optional<Command> command = commands.try_recv()) {
        if (auto* set = std::get_if<SetCommand>(&*command)) {
          set->reply.send(carry_out_set(set->slot, set->shortcut));
        } else if (auto* release = std::get_if<ReleaseCommand>(&*command)) {
          free_slot(release->slot);
          release->reply.close();
        } else {
          stop_reply = std::move(std::get<StopCommand>(*command).reply);
          stopping = true;
        }
        continue;
      }
      // A wake that is neither a press nor the end of the port only loops back to read the
      // commands.
      const HotkeyWake wake = port_.wait();
      if (wake.kind == HotkeyWake::Kind::Ended) break;
      if (wake.kind == HotkeyWake::Kind::Pressed) pressed(wake.id);
    }
    // Also reached when the port ended, so no shortcut stays registered once the thread leaves.
    for (HotkeySlot slot : kHotkeySlots) free_slot(slot);
    stop_reply.close();
  }

 private:
  Status<HotkeyError> carry_out_set(HotkeySlot slot, const Shortcut& shortcut) {
    std::optional<Registration>& held = slots_[static_cast<std::size_t>(slot)];
    // Setting the shortcut a slot already holds does nothing, so repeated sets cost no
    // registration.
    if (held && held->shortcut == shortcut) return ok_unit();
    // A slot alternates between its two ids, so that the new hotkey is in force before the old one
    // goes and a change never leaves a gap.
    const std::int32_t first = first_hotkey_id(slot);
    // With first 10: an empty slot takes 10, a slot on 10 moves to 11, and a slot on 11 moves back
    // to 10.
    const std::int32_t id = !held || held->id != first ? first : first + 1;
    Status<HotkeyError> registered = port_.register_hotkey(id, shortcut);
    if (!registered) return registered;
    const std::optional<Registration> old = held;
    held = Registration{id, shortcut};
    if (old) port_.unregister_hotkey(old->id);
    return ok_unit();
  }

  void free_slot(HotkeySlot slot) {
    std::optional<Registration>& held = slots_[static_cast<std::size_t>(slot)];
    if (!held) return;
    port_.unregister_hotkey(held->id);
    held.reset();
  }

  void pressed(std::int32_t id) {
    for (HotkeySlot slot : kHotkeySlots) {
      const std::optional<Registration>& held = slots_[static_cast<std::size_t>(slot)];
      if (held && held->id >= 0 && held->id == id) {
        on_press_(slot);
        return;
      }
    }
  }

  HotkeyPort& port_;
  HotkeyService::OnPress& on_press_;
  std::array<std::optional<Registration>, 3> slots_;
};

// Everything the thread takes, in one copyable box for the thread starter.
struct ThreadArgs {
  HotkeyPortFactory factory;
  HotkeyService::OnPress on_press;
  Receiver<Command> commands;
  ReplySender<Started> started;
};

void run_service_thread(ThreadArgs& args) {
  std::optional<HotkeyPortStart> port = args.factory();
  if (!port || !port->port || !port->waker) return;  // the starter sees the start reply close
  // Sending the waker and the thread id lets callers wake the thread and lets misuse be caught on
  // it.
  args.started.send(Started{port->waker, std::this_thread::get_id()});
  ServiceThread(*port->port, args.on_press).run(args.commands);
  // Commands that came after the loop ended are dropped, which closes their replies: their callers
  // learn that the service is not running instead of waiting for ever.
  args.commands.close();
  while (args.commands.try_recv()) {
  }
}

}  // namespace

struct HotkeyService::Shared {
  Sender<Command> commands;
  std::shared_ptr<HotkeyWaker> waker;
  std::thread::id thread_id;
  ThreadHandle thread;
};

HotkeyService HotkeyService::start(HotkeyPortFactory factory, OnPress on_press) {
  auto [command_tx, command_rx] = channel<Command>();
  auto [started_tx, started_rx] = reply_pair<Started>();
  auto args = std::make_shared<ThreadArgs>(
      ThreadArgs{std::move(factory), std::move(on_press), std::move(command_rx), std::move(started_tx)});
  Result<ThreadHandle, ThreadError> thread = spawn_thread("hotkey", [args] { run_service_thread(*args); });
  // Without a thread the service is returned empty, so running() is false and every call reports
  // not running.
  if (!thread) return HotkeyService();
  // The box now belongs to the thread alone; its start reply closes when the thread gives up.
  args.reset();
  // An empty answer means the factory gave no usable port; the thread is then joined as it gives
  // up.
  std::optional<Started> started = started_rx.wait();
  if (!started) {
    thread.value().join();
    return HotkeyService();
  }
  HotkeyService service;
  service.shared_ = std::make_shared<Shared>(
      Shared{command_tx, started->waker, started->thread, std::move(thread).value()});
  return service;
}

HotkeyService::HotkeyService(HotkeyService&&) noexcept = default;

HotkeyService& HotkeyService::operator=(HotkeyService&& other) noexcept {
  if (this != &other) {
    // The service being replaced is stopped first, so its thread and registrations do not outlive
    // it.
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

HotkeyService::~HotkeyService() { stop(); }

bool HotkeyService::running() const noexcept { return shared_ != nullptr; }

HotkeyOutcome HotkeyService::set(HotkeySlot slot, const Shortcut& shortcut) {
  HotkeyError error = HotkeyError::not_running();
  if (shared_) {
    if (std::this_thread::get_id() == shared_->thread_id) misuse("set");
    auto [reply_tx, reply_rx] = reply_pair<Status<HotkeyError>>();
    if (shared_->commands.send(SetCommand{slot, shortcut, std::move(reply_tx)})) {
      shared_->waker->wake();
      // An empty answer means the thread dropped the reply without answering, and the error stays
      // not_running.
      std::optional<Status<HotkeyError>> answer = reply_rx.wait();
      if (answer && answer->ok()) return HotkeyOutcome::Registered;
      if (answer) error = answer->error();
    }
  }
  log_line("the shortcut " + shortcut.text() + " could not be registered for " +
           std::string(hotkey_slot_text(slot)) + ": " + error.text());
  // Only AlreadyRegistered maps to Taken; every other failure, a stopped thread included, is
  // Failed.
  return error.kind == HotkeyError::Kind::AlreadyRegistered ? HotkeyOutcome::Taken : HotkeyOutcome::Failed;
}

void HotkeyService::release(HotkeySlot slot) {
  if (!shared_) return;
  if (std::this_thread::get_id() == shared_->thread_id) misuse("release");
  auto [reply_tx, reply_rx] = reply_pair<Unit>();
  // A failed send means the thread no longer reads commands, so there is nothing to wait for.
  if (!shared_->commands.send(ReleaseCommand{slot, std::move(reply_tx)})) return;
  shared_->waker->wake();
  reply_rx.wait();
}

void HotkeyService::stop() {
  if (!shared_) return;
  // shared_ is emptied first, so the service reads as stopped at once and a second stop does
  // nothing.
  const std::shared_ptr<Shared> shared = std::move(shared_);
  auto [reply_tx, reply_rx] = reply_pair<Unit>();
  shared->commands.send(StopCommand{std::move(reply_tx)});
  shared->waker->wake();
  // On the service thread a join would wait on itself, so the thread is detached and meets the
  // queued Stop once on_press returns.
  if (std::this_thread::get_id() == shared->thread_id) {
    shared->thread.detach();
    return;
  }
  std::optional<Unit> closed;
  // The thread closes the stop reply after freeing every slot; if that does not happen within two
  // seconds, the thread is detached rather than blocking the caller.
  if (reply_rx.wait_for(std::chrono::seconds(2), closed)) {
    shared->thread.join();
  } else {
    shared->thread.detach();
  }
}

}  // namespace quelk
