#pragma once
// One copy of the program per logon, and the second launch that brings the first copy forward.
//
// The program's entry acquires the guard before anything else of the run and keeps it to the very end.
// The first copy holds the guard and waits (thread "second-launch") for later starts; a second copy
// finds the guard held, signals the first one (unless it was started at logon) and ends with code 0.
// When the guard cannot be made for another reason the copy runs unguarded.
//
// On Windows: a named mutex and event in the logon's namespace ("Local\<id>.instance" and
// "Local\<id>.second-launch"); on Linux: a lock file and a Unix socket in the user's runtime folder,
// the peer's user checked.
//
// Fakes: quelk_sys_testing's FakeInstances.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace quelk {

// Held for the whole run; destroying it releases the guard: it stops the waiter (waiting at most 2
// seconds for it, never when called on the waiter itself), then frees the guard.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // Whether a second launch can reach this copy (the waiter runs).
  virtual bool has_waiter() const = 0;
};

struct AnotherCopyRuns {};
struct RunUnguarded {};

using InstanceAcquire = std::variant<std::unique_ptr<InstanceGuard>, AnotherCopyRuns, RunUnguarded>;

// Fails (stops the program) with "an app id cannot hold a backslash or a NUL character: " + the id.
void check_app_id(std::string_view app_id);

class Instances {
 public:
  virtual ~Instances() = default;
  // `app_id` must pass check_app_id. `on_second_launch` runs on the waiter thread at each second launch
  // (several quick ones may merge into one call); it should only post to the UI thread. When another
  // copy runs and `at_login` is false, that copy is allowed to take the foreground and is signalled.
  virtual InstanceAcquire acquire(std::string_view app_id, bool at_login,
                                  std::function<void()> on_second_launch) = 0;
};

}  // namespace quelk
