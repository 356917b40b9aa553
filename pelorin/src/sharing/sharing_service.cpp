/*
 * Runs Bandwidth Sharing on its own thread. run_sharing alternates between commands (turn on, turn
 * off, shut down) and the deadlines of the current phase, and SharingWorker moves each phase
 * forward. An On phase loads the SDK once, creates an instance, inits it and waits for the answer,
 * tells it to start, then polls its status, retrying after each failure. Turning off with a device
 * id asks the SDK to withdraw consent, retried until it is recorded. SharingThread is the caller's
 * handle: it sends commands, reads the shared status and closes the command channel when it goes.
 */
#include "sharing/sharing_service.hpp"

#include "quelk_core/log.hpp"
#include "version.hpp"

namespace pelorin {

namespace {

constexpr std::string_view kDeviceStandIn = "<device>";

// Truncates toward zero: 1.9 seconds prints as "1s".
std::string whole_seconds(std::chrono::nanoseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s";
}

class SteadySharingClock final : public SharingClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }

  // With no deadline it waits for a command alone. An empty result means the channel closed or the
  // deadline passed, and closed() tells the two apart.
  Woken wait_for_command(SharingCommands& commands, std::optional<Instant> deadline,
                         std::optional<SharingCommand>& out) override {
    out = deadline ? commands.recv_until(*deadline) : commands.recv();
    if (out) return Woken::Command;
    return commands.closed() ? Woken::Closed : Woken::Deadline;
  }

  // Here Woken::Command means that an answer arrived.
  Woken wait_for_answer(AnswerChannel& answers, Instant deadline, std::optional<InitAnswer>& out) override {
    out = answers.recv_until(deadline);
    if (out) return Woken::Command;
    return answers.closed() ? Woken::Closed : Woken::Deadline;
  }
};

}  // namespace

std::shared_ptr<SharingClock> steady_sharing_clock() { return std::make_shared<SteadySharingClock>(); }

// Fills in defaults: the steady clock, this platform's library calls, and the running program's
// version when the start gave none.
SharingWorker::SharingWorker(SharingStart start, std::shared_ptr<SharingStatus> status)
    : start_(std::move(start)),
      status_(std::move(status)),
      clock_(start_.clock ? start_.clock : steady_sharing_clock()),
      binding_(start_.library_path, start_.files, start_.libraries ? start_.libraries : native_peer_libraries()),
      program_version_(start_.program_version.empty() ? std::string(running_version_text()) : start_.program_version) {}

// Off and NotLoaded have nothing due, so the loop then only waits for commands.
std::optional<SharingClock::Instant> SharingWorker::deadline() const {
  switch (phase_.kind) {
    case SharingPhase::Kind::Off: return std::nullopt;
    case SharingPhase::Kind::Withdrawing: return phase_.due;
    case SharingPhase::Kind::On: break;
  }
  if (phase_.step == SharingPhase::Step::NotLoaded) return std::nullopt;
  return phase_.due;
}

bool SharingWorker::handle(SharingCommand command) {
  if (auto* on = std::get_if<TurnOn>(&command)) {
    // Turning on again with the same device while on changes nothing, even in the middle of an
    // attempt.
    if (phase_.kind == SharingPhase::Kind::On && phase_.device_id == on->device_id) return true;
    // The instance stays until the next attempt releases it.
    stop_if_in_use();
    SharingPhase next;
    next.kind = SharingPhase::Kind::On;
    next.device_id = std::move(on->device_id);
    // load_tried_ of 2 means loading already failed in this run, so no attempt is scheduled;
    // otherwise the first attempt is due at once.
    if (load_tried_ == 2) {
      status_->set(SharingStatus::kNotLoaded);
      next.step = SharingPhase::Step::NotLoaded;
    } else {
      status_->set(SharingStatus::kIdle);
      next.step = SharingPhase::Step::Start;
      next.due = clock_->now();
    }
    phase_ = std::move(next);  // a pending withdrawal is dropped unmade
    return true;
  }
  if (auto* off = std::get_if<TurnOff>(&command)) {
    stop_if_in_use();
    if (created_) release_instance();
    status_->set(SharingStatus::kOff);
    SharingPhase next;
    // With a device id the consent withdrawal is due at once; without one the phase is Off.
    if (off->device_id) {
      next.kind = SharingPhase::Kind::Withdrawing;
      next.device_id = std::move(*off->device_id);
      next.due = clock_->now();
    }
    phase_ = std::move(next);
    return true;
  }
  // Any other command is a ShutDown. The SDK is released before the reply, and returning false
  // ends run_sharing.
  auto& down = std::get<ShutDown>(command);
  release_sharing();
  (void)down.reply.send(quelk::Unit{});  // a caller that stopped waiting is no matter
  return false;
}

// Called by run_sharing once the phase's due time has passed.
void SharingWorker::handle_deadline() {
  if (phase_.kind == SharingPhase::Kind::Withdrawing) return withdraw();
  if (phase_.kind != SharingPhase::Kind::On) return;
  switch (phase_.step) {
    case SharingPhase::Step::Start: return start_attempt();
    // The first poll comes one poll delay after start, with last_poll_idle cleared so that a
    // single idle report is tolerated.
    case SharingPhase::Step::TellStart:
      if (instance_) instance_->start();
      status_->set(SharingStatus::kIdle);
      phase_.step = SharingPhase::Step::Poll;
      phase_.due = clock_->now() + start_.delays.poll;
      phase_.last_poll_idle = false;
      return;
    case SharingPhase::Step::Poll: return poll();
    case SharingPhase::Step::NotLoaded: return;
  }
}

void SharingWorker::release_sharing() {
  stop_if_in_use();
  release_instance();
  status_->set(SharingStatus::kOff);
}

// load_tried_ is 0 before the first load, 1 after a success and 2 after a failure. Only the first
// call reaches the binding, and a load failure is reported once with no retry.
bool SharingWorker::load_peer_once() {
  if (load_tried_ != 0) return load_tried_ == 1;
  auto loaded = binding_.load_peer_library();
  if (loaded) {
    load_tried_ = 1;
    return true;
  }
  load_tried_ = 2;
  report_sharing_failure(loaded.error(), std::nullopt);
  return false;
}

void SharingWorker::stop_if_in_use() {
  if (!in_use_) return;
  if (instance_) instance_->stop();
  in_use_ = false;
}

void SharingWorker::release_instance() {
  if (instance_) {
    instance_->release();
    instance_.reset();
  }
  created_ = false;
}

void SharingWorker::start_attempt() {
  if (!load_peer_once()) {
    status_->set(SharingStatus::kNotLoaded);
    phase_.step = SharingPhase::Step::NotLoaded;
    return;
  }
  // This second call gives the stored outcome, which load_peer_once has just shown to be a
  // success.
  auto loaded = binding_.load_peer_library();
  const LoadedPeer& peer = **loaded;
  in_use_ = true;
  created_ = true;
  // A leftover instance from an earlier attempt is destroyed here, before a new handle is created.
  if (instance_) {
    instance_->release();
    instance_.reset();
  }
  PeerHandle handle = peer.api.create();
  if (handle == nullptr) return fail_attempt(PeerFailure::make(PeerFault::NoHandle, "the Peer SDK made no handle"));
  // Current from here on, so that every way out below destroys the handle.
  instance_ = std::make_unique<PeerInstance>(handle, peer.api);
  auto record = make_init_record(phase_.device_id, peer.sdk_version, program_version_);
  if (!record) return fail_attempt(record.error());
  std::shared_ptr<AnswerChannel> answers = instance_->init(std::move(record).value());
  std::optional<InitAnswer> answer;
  // Blocks this thread for up to init_wait; commands that arrive meanwhile wait in the queue.
  const auto woken = clock_->wait_for_answer(*answers, clock_->now() + start_.delays.init_wait, answer);
  answers->close();  // an answer after this point is dropped by the callback
  // An answer without a text means that init succeeded, and telling the SDK to start is due at
  // once.
  if (woken == SharingClock::Woken::Command && answer) {
    if (!*answer) {
      phase_.step = SharingPhase::Step::TellStart;
      phase_.due = clock_->now();
      return;
    }
    return fail_attempt(PeerFailure::make(PeerFault::Init, std::move(**answer)));
  }
  // The channel ended empty: the context was freed without an answer.
  if (woken == SharingClock::Woken::Closed)
    return fail_attempt(PeerFailure::make(PeerFault::Init, "the Peer SDK ended init without an answer"));
  fail_attempt(PeerFailure::make(PeerFault::Init,
                                 "the Peer SDK gave no answer to init within " + whole_seconds(start_.delays.init_wait)));
}

// The device id is masked in the text, so an init answer that quotes it reads "<device>" in both
// the log and the report.
void SharingWorker::fail_attempt(const PeerFailure& failure) {
  status_->set(SharingStatus::kError);
  abandon_attempt(failure.with_hidden(phase_.device_id, kDeviceStandIn));
}

// Stops and releases the instance, then schedules a new Start after the retry delay.
void SharingWorker::abandon_attempt(const PeerFailure& failure) {
  stop_if_in_use();
  if (created_) release_instance();
  report_sharing_failure(failure, start_.delays.retry);
  phase_.step = SharingPhase::Step::Start;
  phase_.due = clock_->now() + start_.delays.retry;
}

void SharingWorker::poll() {
  // Without an instance the state reads as 0.
  const std::uint32_t state = instance_ ? instance_->status() : 0;
  std::optional<PeerFailure> failure;
  // States 0 to 3 are stored as status 1 to 4, and anything above 3 fails the attempt. Only a
  // second idle poll in a row fails: 0 then 0 fails, but 0, then 2, then 0 does not.
  if (state <= 3) {
    status_->set(static_cast<std::uint8_t>(state + 1));
    if (state == 0 && phase_.last_poll_idle) {
      failure = PeerFailure::make(PeerFault::Status, "the Peer SDK reported the state idle");
    } else {
      phase_.last_poll_idle = state == 0;
      phase_.due = clock_->now() + start_.delays.poll;
      return;
    }
  } else {
    status_->set(SharingStatus::kError);
    failure = PeerFailure::make(PeerFault::Status, "the Peer SDK reported the state error");
  }
  abandon_attempt(*failure);
}

void SharingWorker::withdraw() {
  // If the SDK cannot be loaded, the withdrawal is dropped and the phase becomes Off.
  if (!load_peer_once()) {
    phase_ = SharingPhase{};
    return;
  }
  stop_if_in_use();
  const LoadedPeer& peer = **binding_.load_peer_library();
  const std::string key(peer_public_key());
  const std::string& device = phase_.device_id;
  // A NUL inside either text would cut it short at the C boundary, so such texts count as a failed
  // withdrawal.
  const bool texts_fit = key.find('\0') == std::string::npos && device.find('\0') == std::string::npos;
  // A result of 0 counts as recorded. Any other result keeps the Withdrawing phase and tries again
  // after the retry delay.
  if (texts_fit && peer.api.revoke_consent(key.c_str(), device.c_str()) == 0) {
    if (start_.notify_consent_withdrawn) start_.notify_consent_withdrawn();
    phase_ = SharingPhase{};
    return;
  }
  report_sharing_failure(PeerFailure::make(PeerFault::Withdrawal, "anyIP did not record the withdrawal of the consent"),
                         start_.delays.retry);
  phase_.due = clock_->now() + start_.delays.retry;
}

// Writes one line such as "bandwidth sharing failed (init): ...; tried again in 30s" and passes
// the failure to the reporter when there is one.
void SharingWorker::report_sharing_failure(const PeerFailure& failure, std::optional<std::chrono::nanoseconds> retry) {
  std::string line = "bandwidth sharing failed (";
  line += snake_name(failure.fault());
  line += "): ";
  line += failure.text();
  line += "; ";
  line += retry ? "tried again in " + whole_seconds(*retry) : std::string("not tried again in this launch");
  log(line);
  if (start_.reporter) start_.reporter->report_error(failure.app_error(), failure.text());
}

// Without a log set at start, lines go to the program's shared log.
void SharingWorker::log(std::string_view line) const {
  if (start_.log) {
    start_.log(line);
  } else {
    quelk::log_line(line);
  }
}

// A passed deadline is handled before any wait, so a step that is due runs even while commands are
// queued; a Deadline wake only loops back to that check.
void run_sharing(SharingWorker& worker, SharingCommands& commands) {
  SharingClock& clock = worker.clock();
  for (;;) {
    const auto due = worker.deadline();
    if (due && *due <= clock.now()) {
      worker.handle_deadline();
      continue;
    }
    std::optional<SharingCommand> command;
    switch (clock.wait_for_command(commands, due, command)) {
      case SharingClock::Woken::Closed: worker.release_sharing(); return;
      case SharingClock::Woken::Deadline: continue;
      case SharingClock::Woken::Command:
        if (!worker.handle(std::move(*command))) return;
        break;
    }
  }
}

SharingThread::~SharingThread() {
  // The handle is the only sending side: once it goes, the thread releases the SDK and ends. It is never
  // joined; a wait for init's answer may hold it for up to a minute.
  if (commands_) commands_->close();
}

// False when there is no channel or the thread has already closed it.
bool SharingThread::send(SharingCommand command) const { return commands_ && commands_->send(std::move(command)); }

void SharingThread::turn_on(std::string device_id) { (void)send(TurnOn{std::move(device_id)}); }

void SharingThread::turn_off(std::optional<std::string> device_id) { (void)send(TurnOff{std::move(device_id)}); }

// True only if the thread answered within the limit; false at once when the command could not be
// sent.
bool SharingThread::shut_down(std::chrono::milliseconds limit) {
  auto [reply, answer] = quelk::channel<quelk::Unit>();
  if (!send(ShutDown{std::move(reply)})) return false;
  return answer.recv_for(limit).has_value();
}

std::uint8_t SharingThread::status() const { return status_ ? status_->get() : SharingStatus::kOff; }

// True once the thread has finished; false when there is no thread.
bool SharingThread::ended() const noexcept { return thread_ && thread_->finished(); }

// The log is copied before start moves into the worker, so a spawn failure can still be logged.
// Gives null when the thread could not be started.
std::shared_ptr<SharingThread> start_sharing(SharingStart start, ThreadSpawner spawn) {
  auto status = std::make_shared<SharingStatus>();
  auto commands = std::make_shared<SharingCommands>();
  const SharingLog log = start.log ? start.log : SharingLog([](std::string_view l) { quelk::log_line(l); });
  auto worker = std::make_shared<SharingWorker>(std::move(start), status);
  auto started = spawn("sharing", [worker, commands]() mutable {
    run_sharing(*worker, *commands);
    // Drops the thread's share of the worker before the channel closes.
    worker.reset();
    // Later sends fail; a shut-down already queued behind the end is still answered.
    commands->close();
    // Other commands left in the queue are dropped unanswered.
    while (auto left = commands->try_recv())
      if (auto* down = std::get_if<ShutDown>(&*left)) (void)down->reply.send(quelk::Unit{});
  });
  if (!started) {
    log("bandwidth sharing is off in this launch: its thread could not be started: " + started.error().text());
    return nullptr;
  }
  std::shared_ptr<SharingThread> handle(new SharingThread());
  handle->commands_ = std::move(commands);
  handle->status_ = std::move(status);
  handle->thread_.emplace(std::move(started).value());
  return handle;
}

}  // namespace pelorin
