#pragma once
// Bandwidth Sharing: the thread "sharing" owns the Peer SDK for the whole run. It takes commands (turn on
// for a device id, turn off and withdraw that device's consent, shut down), drives the SDK through create,
// init, start, status polls, stop and destroy, tries again after failures on fixed delays, and publishes
// its state in one shared status byte. Failures go to the log and, once per fault and run, to usage
// analytics; nothing is shown to the user.
//
// Starting it (the start-up task):
//   SharingStart start;
//   start.files = services->files;                 // the signature checks
//   start.reporter = usage;
//   start.notify_consent_withdrawn = [poster] {    // posts App::on_consent_withdrawn to the UI thread
//     poster->post(...);
//   };
//   std::shared_ptr<SharingThread> sharing = start_sharing(std::move(start));  // null: thread not started
// `sharing` is the controller's SharingHandle; its status() feeds the hourly event.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quelk_core/channel.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/file_check.hpp"
#include "services/sharing.hpp"
#include "services/usage.hpp"
#include "sharing/peer_binding.hpp"

namespace pelorin {

// Turn on for a device id (the settings' sharing_device).
struct TurnOn {
  std::string device_id;
};
// Turn off; with a device id, that device's consent is to be withdrawn.
struct TurnOff {
  std::optional<std::string> device_id;
};
// Stop, release the SDK and answer on `reply`.
struct ShutDown {
  quelk::Sender<quelk::Unit> reply;
};
// The tag of a command is its index: 0 TurnOn, 1 TurnOff, 2 ShutDown.
using SharingCommand = std::variant<TurnOn, TurnOff, ShutDown>;
using SharingCommands = quelk::ChannelState<SharingCommand>;

// The shared status byte: written by the thread only, read by the hourly event.
class SharingStatus {
 public:
  static constexpr std::uint8_t kOff = 255;
  static constexpr std::uint8_t kError = 0;
  static constexpr std::uint8_t kIdle = 1;
  static constexpr std::uint8_t kNotLoaded = 5;
  std::uint8_t get() const noexcept { return value_.load(); }
  void set(std::uint8_t v) noexcept { value_.store(v); }

 private:
  std::atomic<std::uint8_t> value_{kOff};
};

// Time as the thread sees it, and its two waits. The program uses the steady clock; tests a virtual one.
class SharingClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  enum class Woken : std::uint8_t { Command, Deadline, Closed };

  virtual ~SharingClock() = default;
  virtual Instant now() = 0;
  // The next command (into `out`), without a time limit when `deadline` is none. Closed: the channel is
  // closed and empty.
  virtual Woken wait_for_command(SharingCommands& commands, std::optional<Instant> deadline,
                                 std::optional<SharingCommand>& out) = 0;
  // The answer to init, until `deadline`. Closed: the context went without an answer.
  virtual Woken wait_for_answer(AnswerChannel& answers, Instant deadline, std::optional<InitAnswer>& out) = 0;
};
std::shared_ptr<SharingClock> steady_sharing_clock();

struct SharingDelays {
  std::chrono::nanoseconds retry = std::chrono::seconds(60);      // after a failure, before the next attempt
  std::chrono::nanoseconds poll = std::chrono::seconds(60);       // between two status polls
  std::chrono::nanoseconds init_wait = std::chrono::seconds(60);  // the longest wait for init's answer
};

using SharingLog = std::function<void(std::string_view)>;

struct SharingStart {
  std::filesystem::path library_path = peer_library_path();
  std::string program_version;  // empty: the running version
  SharingDelays delays;
  std::shared_ptr<quelk::FileChecks> files;
  std::shared_ptr<PeerLibrarySystem> libraries;  // none: the system's own
  std::shared_ptr<UsageReporter> reporter;
  // Posted to the UI thread after anyIP recorded a withdrawal; none: nothing is posted.
  std::function<void()> notify_consent_withdrawn;
  SharingLog log;                       // none: standard error
  std::shared_ptr<SharingClock> clock;  // none: the steady clock
};

// Where the thread is in its work.
struct SharingPhase {
  enum class Kind : std::uint8_t { Off, On, Withdrawing };
  enum class Step : std::uint8_t { Start = 0, TellStart = 1, Poll = 2, NotLoaded = 3 };
  Kind kind = Kind::Off;
  std::string device_id;
  Step step = Step::Start;
  SharingClock::Instant due{};
  bool last_poll_idle = false;
};

// The thread's state and what it does with each command and deadline, apart from the waiting (run_sharing).
class SharingWorker {
 public:
  SharingWorker(SharingStart start, std::shared_ptr<SharingStatus> status);
  SharingWorker(const SharingWorker&) = delete;
  SharingWorker& operator=(const SharingWorker&) = delete;

  // When the phase is due next; none: only a command moves it.
  std::optional<SharingClock::Instant> deadline() const;
  // False after ShutDown: the thread ends.
  bool handle(SharingCommand command);
  // Runs the phase's due work.
  void handle_deadline();
  // Stops and releases the SDK; the status becomes off.
  void release_sharing();

  const SharingPhase& phase() const noexcept { return phase_; }
  SharingClock& clock() noexcept { return *clock_; }
  bool in_use() const noexcept { return in_use_; }
  bool created() const noexcept { return created_; }
  const PeerInstance* instance() const noexcept { return instance_.get(); }

 private:
  bool load_peer_once();
  void stop_if_in_use();
  void release_instance();
  void start_attempt();
  void poll();
  void withdraw();
  // Status 0, the device id hidden in the text, then abandon_attempt.
  void fail_attempt(const PeerFailure& failure);
  // Stops and releases the SDK, reports the failure and makes the next attempt due after the retry delay.
  void abandon_attempt(const PeerFailure& failure);
  void report_sharing_failure(const PeerFailure& failure, std::optional<std::chrono::nanoseconds> retry);
  void log(std::string_view line) const;

  SharingStart start_;
  std::shared_ptr<SharingStatus> status_;
  std::shared_ptr<SharingClock> clock_;
  PeerBinding binding_;
  std::string program_version_;
  SharingPhase phase_;
  std::unique_ptr<PeerInstance> instance_;
  bool in_use_ = false;
  bool created_ = false;
  std::uint8_t load_tried_ = 0;  // 0 not tried, 1 loaded, 2 failed and reported
};

// The thread's loop: waits for commands and deadlines until ShutDown or until every sender is gone. A
// deadline that has passed is handled before any waiting command.
void run_sharing(SharingWorker& worker, SharingCommands& commands);

using ThreadSpawner =
    std::function<quelk::Result<quelk::ThreadHandle, quelk::ThreadError>(const std::string&, std::function<void()>)>;

// The running thread's handle: the sending side of its command channel and its status cell.
class SharingThread final : public SharingHandle {
 public:
  ~SharingThread() override;
  void turn_on(std::string device_id) override;
  void turn_off(std::optional<std::string> device_id) override;
  bool shut_down(std::chrono::milliseconds limit) override;
  std::uint8_t status() const override;

  // False when the thread has ended (the command is dropped).
  bool send(SharingCommand command) const;
  // True once the thread's body has returned.
  bool ended() const noexcept;

 private:
  friend std::shared_ptr<SharingThread> start_sharing(SharingStart start, ThreadSpawner spawn);
  SharingThread() = default;
  std::shared_ptr<SharingCommands> commands_;
  std::shared_ptr<SharingStatus> status_;
  std::optional<quelk::ThreadHandle> thread_;
};

// Starts the thread "sharing" with status off. None, with the log line "bandwidth sharing is off in this
// launch: its thread could not be started: {}", when the thread cannot be started.
std::shared_ptr<SharingThread> start_sharing(SharingStart start, ThreadSpawner spawn = quelk::spawn_thread);

}  // namespace pelorin
