#pragma once
// The update service as the controller sees it: the state shown in the box about the app and the
// handle of the thread "updates".

#include <cstdint>
#include <functional>
#include <string>

#include "quelk_core/version.hpp"

namespace pelorin {

struct UpdateState {
  enum class Tag : std::uint8_t {
    NotInstalled = 0,  // not installed with the setup file: no updates
    Idle = 1,
    Checking = 2,
    UpToDate = 3,
    Downloading = 4,  // `version`
    Ready = 5,        // `version`
    Failed = 6,       // the failure's fields
  };
  Tag tag = Tag::NotInstalled;
  quelk::Version version;
  bool has_os_code = false;
  std::uint32_t os_code = 0;
  std::uint16_t reason = 0;       // the updater's reason code
  std::uint16_t http_status = 0;  // with reason 9
  std::string detail;
};

// The failure reason that only says the program is quitting: never reported as an error.
inline constexpr std::uint16_t kUpdateReasonStopped = 17;

class UpdatesThread {
 public:
  virtual ~UpdatesThread() = default;
  // Asks for a check now; no answer.
  virtual void check_now() {}
  // Tells the thread to stop and waits for it within its limits; true when a downloaded update waits
  // to be applied at exit. Stopping again only answers again.
  virtual bool stop() { return false; }
  // The state the handle last took from the thread.
  virtual UpdateState state() const { return {}; }
  // Set when the installer framework refused to keep the ready update, so a restart would lose it.
  virtual bool refused() const { return false; }

  // "Restart now" is taken once a run: true the first time only.
  bool take_restart() {
    if (restart_taken_) return false;
    restart_taken_ = true;
    return true;
  }
  // What "Restart now" runs: the program quits and hands the ready update over at exit.
  std::function<void()> quit_request;

 protected:
  // Whether "Restart now" was taken: the answer of stop().
  bool restart_taken() const { return restart_taken_; }

 private:
  bool restart_taken_ = false;
};

}  // namespace pelorin
