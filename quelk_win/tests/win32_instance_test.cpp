#include "quelk_win/win32_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace quelk::win {
namespace {

using namespace std::chrono_literals;

// Exit codes of the second copy this test program starts of itself.
constexpr DWORD kChildGuarded = 40;
constexpr DWORD kChildAnotherCopyRuns = 41;
constexpr DWORD kChildUnguarded = 42;

// Run before main: when started as a second copy ("--instance-child=<id>" and optionally
// "--at-login"), acquire the guard like the program's entry does and end with the outcome.
const bool g_child_ran = [] {
  const auto id = testing::child_role_argument(L"instance-child");
  if (!id) return false;
  const bool at_login = std::wstring(GetCommandLineW()).find(L"--at-login") != std::wstring::npos;
  DWORD code = kChildGuarded;
  {
    Win32Instances instances;
    auto acquired = instances.acquire(std::string(id->begin(), id->end()), at_login, [] {});
    if (std::holds_alternative<AnotherCopyRuns>(acquired)) code = kChildAnotherCopyRuns;
    if (std::holds_alternative<RunUnguarded>(acquired)) code = kChildUnguarded;
  }  // a guard is released here, so its waiter thread has ended before the process does
  std::_Exit(static_cast<int>(code));
}();

std::string unique_id(const char* what) {
  return "Vantorel.PelorinTest." + std::string(what) + "." + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(GetTickCount64());
}

HANDLE start_child(const std::string& id, bool at_login) {
  return testing::start_self(L"--instance-child=" + std::wstring(id.begin(), id.end()) +
                             (at_login ? L" --at-login" : L""));
}

using testing::finish_child;

DWORD run_child(const std::string& id, bool at_login) { return finish_child(start_child(id, at_login)); }

// Counts the calls of a second-launch callback.
struct Launches {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::function<void()> callback() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        ++count;
      }
      changed.notify_all();
    };
  }
  int wait_for_at_least(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return count >= n; });
    return count;
  }
};

std::unique_ptr<InstanceGuard> take_guard(InstanceAcquire acquired) {
  auto* guard = std::get_if<std::unique_ptr<InstanceGuard>>(&acquired);
  return guard ? std::move(*guard) : nullptr;
}

TEST(InstanceNames, LiveInTheLogonsLocalNamespace) {
  EXPECT_EQ(instance_mutex_name("Vantorel.Pelorin"), L"Local\\Vantorel.Pelorin.instance");
  EXPECT_EQ(second_launch_event_name("Vantorel.Pelorin"), L"Local\\Vantorel.Pelorin.second-launch");
}

TEST(InstanceGuard, SecondCopyInAnotherProcessEndsAndWakesTheFirstUnlessStartedAtLogin) {
  struct Case {
    const char* name;
    bool at_login;
    int launches;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      {"started by the user", false, 1, 5000ms},
      // A copy already running stays in the tray when the startup entry starts another.
      {"started at login", true, 0, 500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = unique_id("second");
    Launches launches;
    Win32Instances instances;
    auto guard = take_guard(instances.acquire(id, false, launches.callback()));
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(guard->has_waiter());

    EXPECT_EQ(run_child(id, c.at_login), kChildAnotherCopyRuns);
    EXPECT_EQ(launches.wait_for_at_least(1, c.wait), c.launches);
  }
}

TEST(InstanceGuard, ThreeQuickSecondLaunchesBringTheFirstForwardAtLeastOnce) {
  const std::string id = unique_id("three");
  Launches launches;
  Win32Instances instances;
  auto guard = take_guard(instances.acquire(id, false, launches.callback()));
  ASSERT_NE(guard, nullptr);

  HANDLE children[3] = {start_child(id, false), start_child(id, false), start_child(id, false)};
  for (HANDLE child : children) EXPECT_EQ(finish_child(child), kChildAnotherCopyRuns);
  const int seen = launches.wait_for_at_least(1, 5s);
  EXPECT_GE(seen, 1);
  EXPECT_LE(seen, 3);
}

TEST(InstanceGuard, ReleasingFreesTheNameAndEndsTheWaiterAtOnce) {
  const std::string id = unique_id("release");
  Win32Instances instances;
  auto guard = take_guard(instances.acquire(id, false, [] {}));
  ASSERT_NE(guard, nullptr);
  ASSERT_TRUE(guard->has_waiter());

  // The waiter blocks in its wait; the stop event ends it without the 2-second limit.
  const auto before = std::chrono::steady_clock::now();
  guard.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);

  EXPECT_EQ(run_child(id, false), kChildGuarded);
}

TEST(InstanceGuard, ReleasedFromInsideItsOwnCallback) {
  // The callback runs on the waiter thread; dropping the guard there must not wait for itself.
  const std::string id = unique_id("inside");
  Win32Instances instances;
  std::unique_ptr<InstanceGuard> guard;
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  guard = take_guard(instances.acquire(id, false, [&] {
    std::unique_ptr<InstanceGuard> mine;
    {
      std::lock_guard lock(mutex);
      mine = std::move(guard);
    }
    mine.reset();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    released.notify_all();
  }));
  ASSERT_NE(guard, nullptr);

  EXPECT_EQ(run_child(id, false), kChildAnotherCopyRuns);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(released.wait_for(lock, 5s, [&] { return done; }));
  lock.unlock();
  EXPECT_EQ(run_child(id, false), kChildGuarded);
}

TEST(InstanceGuard, SameProcessSecondAcquireFindsTheFirst) {
  const std::string id = unique_id("same");
  Launches launches;
  Win32Instances instances;
  auto first = take_guard(instances.acquire(id, false, launches.callback()));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(std::holds_alternative<AnotherCopyRuns>(instances.acquire(id, false, [] {})));
  EXPECT_EQ(launches.wait_for_at_least(1, 5s), 1);
}

TEST(InstanceGuard, NameTakenByAnotherKindOfObjectRunsUnguarded) {
  // CreateMutexW fails with ERROR_INVALID_HANDLE when the name belongs to an event: not another copy,
  // so this copy runs without the guard.
  const std::string id = unique_id("unguarded");
  HANDLE squatter = CreateEventW(nullptr, FALSE, FALSE, instance_mutex_name(id).c_str());
  ASSERT_NE(squatter, nullptr);
  Win32Instances instances;
  EXPECT_TRUE(std::holds_alternative<RunUnguarded>(instances.acquire(id, false, [] {})));
  CloseHandle(squatter);
  // Nothing was left behind: the next copy is the first.
  EXPECT_EQ(run_child(id, false), kChildGuarded);
}

TEST(InstanceGuardDeathTest, AppIdWithABackslashStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Win32Instances instances;
  EXPECT_DEATH(instances.acquire("Vantorel\\Pelorin", false, [] {}),
               "an app id cannot hold a backslash or a NUL character: Vantorel\\\\Pelorin");
}

}  // namespace
}  // namespace quelk::win
