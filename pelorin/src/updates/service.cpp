/*
 * Runs the update thread "updates" and its handle. start_updates makes a command channel and a
 * done channel and spawns the thread, which runs run_updates: it builds the feed source and the
 * installer manager, then loops between waiting for a deadline or a command and running one check.
 * A check either marks a release the framework already holds as Ready, hands a newer release to
 * update_release, or posts the current state. stop() sends Quit, claims the install flag, then
 * joins the thread or detaches it after a time limit. start_updates_for_app routes every state
 * through the poster to the UI thread, where the handle's copy is updated before App's.
 */
#include "updates/service.hpp"

#include "quelk_core/log.hpp"
#include "updates/files.hpp"
#include "version.hpp"

namespace pelorin {

namespace {

class SteadyUpdateTimer final : public UpdateTimer {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  // Gives nothing once the deadline passes or the channel closes; run_updates tells these two
  // apart by checking the clock.
  std::optional<UpdateCommand> wait(const quelk::Receiver<UpdateCommand>& commands, TimePoint deadline) override {
    return commands.recv_until(deadline);
  }
};

// Ends the handle's wait when the thread's body returns, however it returns.
struct DoneSignal {
  quelk::Sender<bool> sender;
  // The destructor fires on every way out of run_updates, including the early NotInstalled return,
  // so stop() is never kept waiting by a thread that has already ended.
  ~DoneSignal() { sender.send(true); }
};

}  // namespace

std::shared_ptr<UpdateTimer> steady_update_timer() { return std::make_shared<SteadyUpdateTimer>(); }

UpdatesConfig program_updates_config(std::shared_ptr<quelk::FileChecks> files) {
  UpdatesConfig c;
  // A running version text that does not parse falls back to a default-constructed Version instead
  // of failing.
  c.running = quelk::Version::parse(running_version_text()).value_or(quelk::Version{});
  c.feed_address = std::string(website()) + "/download";
  c.make_manager = system_update_manager();
  c.files = std::move(files);
  c.log = [](std::string_view line) { quelk::log_line(line); };
  return c;
}

void run_updates(UpdatesConfig config, quelk::Receiver<UpdateCommand> commands, std::shared_ptr<UpdateFlags> flags) {
  auto log = [&](std::string_view line) {
    if (config.log) config.log(line);
  };
  auto timer = config.timer ? config.timer : steady_update_timer();
  auto shared = std::make_shared<UpdateShared>();
  FeedOrigin origin;
  // A local feed folder takes precedence, and then no HTTPS agent is made.
  if (config.feed_folder) {
    origin = FolderOrigin{*config.feed_folder};
  } else {
    std::shared_ptr<net::HttpAgent> agent =
        config.make_agent ? config.make_agent() : std::shared_ptr<net::HttpAgent>(net::make_http_agent(net::http_agent_config()));
    origin = WebsiteOrigin{config.feed_address, std::move(agent)};
  }
  FeedSource feed(std::move(origin), shared);
  UpdateReporter reporter(config.post, config.log);

  // With no maker, the error is flagged as not installed, so the log stays quiet and only
  // NotInstalled is posted.
  auto made = config.make_manager ? config.make_manager()
                                  : quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError>(
                                        quelk::err(FrameworkError{"the application is not properly installed", true}));
  if (!made) {
    if (!made.error().not_installed) log("this copy does not update itself: " + made.error().text);
    if (config.post) config.post(state_of(UpdateState::Tag::NotInstalled));
    return;
  }
  std::unique_ptr<UpdateManager> manager = std::move(made).value();
  // Falls back to an empty path when the system gives no temporary folder.
  const std::filesystem::path temp = config.temp_folder ? *config.temp_folder : system_temp_folder().value_or(std::filesystem::path());
  // Through start_updates, a null `files` never gets here: its maker is replaced by one that
  // fails, so the return above is taken first.
  UpdateWork work{feed, *manager, commands, *flags, *config.files, temp};

  reporter.post(state_of(UpdateState::Tag::Idle));
  UpdateTimer::TimePoint deadline = timer->now() + config.first_check;
  for (;;) {
    const auto command = timer->wait(commands, deadline);
    if (command == UpdateCommand::Quit) return;
    // A CheckNow or an expired deadline falls through to a check. For example, CheckNow three
    // seconds into the ten-second first wait starts the check at once. An empty result before the
    // deadline can only mean the channel closed.
    if (!command && timer->now() < deadline) return;  // the channel closed

    reporter.post(state_of(UpdateState::Tag::Checking));
    auto checked = manager->check_for_updates(feed);
    std::optional<UpdateFailure> failure;
    std::optional<std::pair<ReleaseEntry, quelk::Version>> newer;
    if (!checked) {
      // When the check succeeds but yields no release, neither failure nor newer is set, and the
      // last branch below posts UpToDate or Ready.
      failure = from_framework(checked.error(), *shared, UpdateReason::Velopack);
    } else if (*checked) {
      const ReleaseEntry& release = **checked;
      if (const auto v = quelk::Version::parse(release.Version)) {
        newer.emplace(release, *v);
      } else {
        failure = UpdateFailure::make("the newest release of the list has the version " + release.Version +
                                          ", which is not three whole numbers",
                                      UpdateReason::ListUnreadable);
      }
    }
    // The next deadline counts from the check's end. A check ending at T brings the next one at T
    // plus the period, however long update_release takes.
    const UpdateTimer::TimePoint ended = timer->now();
    // Takes every command queued during the check, so CheckNow requests that arrived meanwhile
    // start no second check.
    if (drain_for_quit(commands)) return;
    const quelk::Version current =
        reporter.held && reporter.held_version > config.running ? reporter.held_version : config.running;
    if (failure) {
      reporter.fail("the check failed", *failure);
    } else if (newer && newer->second > current) {
      // The framework already waits with that version, so it is marked held without a download.
      if (framework_holds_version(*manager, newer->second)) {
        reporter.held = true;
        reporter.held_version = newer->second;
        reporter.post(state_of(UpdateState::Tag::Ready, newer->second));
      } else if (update_release(reporter, newer->first, newer->second, work)) {
        return;
      }
    } else {
      reporter.post(reporter.held ? state_of(UpdateState::Tag::Ready, reporter.held_version)
                                  : state_of(UpdateState::Tag::UpToDate));
    }
    deadline = ended + config.period;
  }
}

UpdatesService::~UpdatesService() { stop(); }

void UpdatesService::check_now() { commands_.send(UpdateCommand::CheckNow); }

bool UpdatesService::stop() {
  {
    std::lock_guard lock(mutex_);
    // Only the first call sends Quit and waits; later calls just return restart_taken().
    if (stopped_) return restart_taken();
    stopped_ = true;
  }
  commands_.send(UpdateCommand::Quit);
  // flags_ is empty when the thread could not start, since start_updates returns before setting
  // it.
  if (!flags_) return restart_taken();
  flags_->stop.store(true);
  std::uint8_t expected = UpdateFlags::kFree;
  const bool installing =
      !flags_->install.compare_exchange_strong(expected, UpdateFlags::kQuitting) && expected == UpdateFlags::kInstalling;
  const auto limit = installing ? stop_wait_installing_ : stop_wait_;
  // A thread that does not signal within the limit is detached, so program exit is not blocked.
  // Otherwise it has ended or is ending, and is joined.
  if (done_.valid() && !done_.recv_for(limit)) {
    if (log_)
      log_("the thread of the updates did not end within " + std::to_string(limit.count()) +
           " ms, and is left to end with the program");
    if (thread_) thread_->detach();
  } else if (thread_ && thread_->joinable()) {
    thread_->join();
  }
  return restart_taken();
}

UpdateState UpdatesService::state() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool UpdatesService::refused() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// Runs on the UI thread from the task posted by start_updates_for_app, before App receives the
// same state.
void UpdatesService::relay_update_state(const UpdateState& state) {
  std::lock_guard lock(mutex_);
  last_ = state;
}

std::shared_ptr<UpdatesService> start_updates(UpdatesConfig config) {
  std::shared_ptr<UpdatesService> service(new UpdatesService());
  service->log_ = config.log;
  service->stop_wait_ = config.stop_wait;
  service->stop_wait_installing_ = config.stop_wait_installing;
  service->last_ = state_of(UpdateState::Tag::Idle);
  auto [command_tx, command_rx] = quelk::channel<UpdateCommand>();
  auto [done_tx, done_rx] = quelk::channel<bool>();
  auto flags = std::make_shared<UpdateFlags>();
  if (!config.files) {
    // No signature checks means no updates: never take a package unchecked.
    config.make_manager = [] {
      return quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError>(
          quelk::err(FrameworkError{"the signature checks of this build are missing"}));
    };
  }
  auto log = config.log;
  auto rx = std::make_shared<quelk::Receiver<UpdateCommand>>(std::move(command_rx));
  auto started = quelk::spawn_thread("updates", [config = std::move(config), rx, flags, done = std::move(done_tx)]() mutable {
    // Built before run_updates, so its destructor signals done after the body returns.
    DoneSignal signal{done};
    run_updates(std::move(config), std::move(*rx), flags);
  });
  if (!started) {
    if (log) log("the thread of the updates could not be started: " + started.error().text());
    UpdateState failed;
    failed.tag = UpdateState::Tag::Failed;
    failed.reason = static_cast<std::uint16_t>(UpdateReason::NoThread);
    service->last_ = failed;
    // commands_, done_, flags_ and thread_ stay empty, so a later stop() returns right after
    // sending Quit.
    service->stopped_ = false;
    return service;
  }
  service->commands_ = command_tx;
  service->done_ = std::move(done_rx);
  service->flags_ = flags;
  service->thread_.emplace(std::move(started).value());
  return service;
}

std::shared_ptr<UpdatesService> start_updates_for_app(std::shared_ptr<AppPoster> poster, UpdatesConfig config) {
  auto slot = std::make_shared<std::weak_ptr<UpdatesService>>();
  auto ready = std::make_shared<std::mutex>();
  // Can run on the updates thread before start_updates returns. Reading the slot under `ready`
  // makes it wait until the slot is filled at the end of this function.
  config.post = [poster, slot, ready](const UpdateState& state) {
    // With no poster, states are dropped and the handle's last state stays Idle.
    if (!poster) return;
    std::weak_ptr<UpdatesService> weak;
    {
      std::lock_guard lock(*ready);
      weak = *slot;
    }
    // A weak pointer keeps queued tasks from holding the service alive; App still receives the
    // state after the service is gone.
    poster->post([state, weak](App& app, AppHandles&) {
      if (auto service = weak.lock()) service->relay_update_state(state);
      app.set_update_state(state);
    });
  };
  // Held across start_updates so that a post from the new thread cannot read the slot before it is
  // filled.
  std::lock_guard lock(*ready);
  auto service = start_updates(std::move(config));
  *slot = service;
  return service;
}

std::shared_ptr<UpdatesService> start_program_updates(std::shared_ptr<AppPoster> poster,
                                                      std::shared_ptr<quelk::FileChecks> files) {
  return start_updates_for_app(std::move(poster), program_updates_config(std::move(files)));
}

}  // namespace pelorin
