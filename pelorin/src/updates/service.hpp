#pragma once
// The update service: the thread "updates" and its handle. The thread finds the installation, checks
// the release feed ten seconds after it starts and then a day after each check (or when asked), and
// has a newer release downloaded, checked and kept for the next start. Its states go to the UI
// thread through a callback.
//
// The program starts it with `start_program_updates(poster, files)` from the start-up task, keeps the
// handle in ShellState::updates (which also gives App its `updates` service), and main calls stop()
// after the event loop; true from stop() means "Restart now" was chosen and the kept package is to be
// handed over at exit (apply_update_at_exit, apply.hpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch.hpp"
#include "net/https.hpp"
#include "quelk_core/channel.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_core/version.hpp"
#include "quelk_sys/file_check.hpp"
#include "services/updates.hpp"
#include "updates/framework.hpp"
#include "updates/release_update.hpp"

namespace pelorin {

// The thread's clock and its wait on the command channel (a fake in tests).
class UpdateTimer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~UpdateTimer() = default;
  virtual TimePoint now() = 0;
  // The next command, or none once the deadline has passed (or the channel closed).
  virtual std::optional<UpdateCommand> wait(const quelk::Receiver<UpdateCommand>& commands, TimePoint deadline) = 0;
};
std::shared_ptr<UpdateTimer> steady_update_timer();

struct UpdatesConfig {
  quelk::Version running;
  // The website's folder that holds the feed and the packages; with `feed_folder` a folder of this
  // computer takes its place (test builds).
  std::string feed_address;
  std::optional<std::filesystem::path> feed_folder;
  // Makes the HTTPS agent on the thread; none: the program's agent.
  std::function<std::shared_ptr<net::HttpAgent>()> make_agent;
  ManagerMaker make_manager;
  std::shared_ptr<quelk::FileChecks> files;
  // None: the system's temporary folder.
  std::optional<std::filesystem::path> temp_folder;
  std::function<void(const UpdateState&)> post;
  std::function<void(std::string_view)> log;
  std::shared_ptr<UpdateTimer> timer;
  std::chrono::milliseconds first_check{std::chrono::seconds(10)};
  std::chrono::milliseconds period{std::chrono::hours(24)};
  std::chrono::milliseconds stop_wait{500};
  std::chrono::milliseconds stop_wait_installing{30000};
};

// The program's settings: the running version, the maker's website, the installation around the
// running program, the system's temporary folder, standard error.
UpdatesConfig program_updates_config(std::shared_ptr<quelk::FileChecks> files);

class UpdatesService final : public UpdatesThread {
 public:
  ~UpdatesService() override;
  void check_now() override;
  bool stop() override;
  UpdateState state() const override;
  // True once stopped: "Restart now" is then refused.
  bool refused() const override;
  // UI thread: the state as it arrives there, before App takes it.
  void relay_update_state(const UpdateState& state);

 private:
  friend std::shared_ptr<UpdatesService> start_updates(UpdatesConfig config);
  UpdatesService() = default;
  quelk::Sender<UpdateCommand> commands_;
  quelk::Receiver<bool> done_;
  std::shared_ptr<UpdateFlags> flags_;
  std::function<void(std::string_view)> log_;
  std::chrono::milliseconds stop_wait_{500};
  std::chrono::milliseconds stop_wait_installing_{30000};
  mutable std::mutex mutex_;
  UpdateState last_;
  bool stopped_ = false;
  std::optional<quelk::ThreadHandle> thread_;
};

// Starts the thread "updates". When it cannot start, the handle's state is Failed with the reason
// no_thread (and the log says why).
std::shared_ptr<UpdatesService> start_updates(UpdatesConfig config);

// The same with the states posted to the UI thread: there the handle's last state is copied, then
// App::set_update_state runs.
std::shared_ptr<UpdatesService> start_updates_for_app(std::shared_ptr<AppPoster> poster, UpdatesConfig config);

// start_updates_for_app with program_updates_config.
std::shared_ptr<UpdatesService> start_program_updates(std::shared_ptr<AppPoster> poster,
                                                      std::shared_ptr<quelk::FileChecks> files);

// The body of the thread "updates".
void run_updates(UpdatesConfig config, quelk::Receiver<UpdateCommand> commands, std::shared_ptr<UpdateFlags> flags);

}  // namespace pelorin
