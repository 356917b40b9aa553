#pragma once
// Single-instance guards within one process: one namespace shared by every acquire of this object.
//
// The first acquire of an app id gets the guard; a later one while it is held finds another copy and,
// unless started at logon, calls the holder's second-launch callback (on the calling thread). Releasing
// the guard frees the id. `fail_next` makes the next acquire run unguarded, as when the system refuses
// the guard's objects.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "quelk_sys/instance.hpp"

namespace quelk::testing {

class FakeInstances final : public Instances, public std::enable_shared_from_this<FakeInstances> {
 public:
  static std::shared_ptr<FakeInstances> make();

  InstanceAcquire acquire(std::string_view app_id, bool at_login, std::function<void()> on_second_launch) override;

  void fail_next();
  // A holder without a second-launch waiter (its events could not be made).
  void no_waiter_next();
  bool held(std::string_view app_id) const;
  std::size_t signals() const;

  // Used by the guard.
  void release(const std::string& app_id, std::uint64_t token);

 private:
  FakeInstances() = default;
  struct Holder {
    std::uint64_t token;
    std::function<void()> on_second_launch;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Holder> holders_;
  std::uint64_t next_token_ = 0;
  bool fail_next_ = false;
  bool no_waiter_next_ = false;
  std::size_t signals_ = 0;
};

}  // namespace quelk::testing
