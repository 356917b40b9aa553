#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "quelk_x11/x11_instance.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/x11-instance-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtime_ = tmpl;
  }
  void TearDown() override { fs::remove_all(runtime_); }

  bool wait_for(const std::atomic<int>& n, int value) {
    auto until = std::chrono::steady_clock::now() + 3s;
    while (n.load() < value && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return n.load() >= value;
  }

  // A second start in a process of its own: its exit code says what it found (0: another copy runs).
  int second_start(bool at_login) {
    pid_t pid = fork();
    if (pid == 0) {
      LockFileInstances instances(runtime_);
      auto r = instances.acquire("Vantorel.Pelorin", at_login, [] {});
      _exit(std::holds_alternative<AnotherCopyRuns>(r) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
  }

  fs::path runtime_;
};

TEST_F(InstanceTest, TheSecondStartWakesTheFirstAndEnds) {
  std::atomic<int> wakes{0};
  LockFileInstances instances(runtime_);
  auto first = instances.acquire("Vantorel.Pelorin", false, [&] { wakes++; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(first));
  EXPECT_TRUE(std::get<0>(first)->has_waiter());

  EXPECT_EQ(second_start(false), 0);
  EXPECT_TRUE(wait_for(wakes, 1));
  // several quick starts bring it forward at least once more
  for (int i = 0; i < 3; ++i) EXPECT_EQ(second_start(false), 0);
  EXPECT_TRUE(wait_for(wakes, 2));

  // the folder is private
  struct stat st {};
  ASSERT_EQ(stat((runtime_ / "Vantorel.Pelorin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceTest, AStartAtLogonEndsWithoutWaking) {
  std::atomic<int> wakes{0};
  LockFileInstances instances(runtime_);
  auto first = instances.acquire("Vantorel.Pelorin", false, [&] { wakes++; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(first));
  EXPECT_EQ(second_start(true), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(wakes.load(), 0);
}

TEST_F(InstanceTest, ReleasingTheGuardLetsTheNextCopyRunAndEndsTheWaiterAtOnce) {
  LockFileInstances instances(runtime_);
  {
    auto first = instances.acquire("Vantorel.Pelorin", false, [] {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(first));
    auto before = std::chrono::steady_clock::now();
    first = RunUnguarded{};
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  }
  EXPECT_FALSE(fs::exists(runtime_ / "Vantorel.Pelorin" / "second-launch"));
  EXPECT_EQ(second_start(false), 3);  // it became the first copy itself
  auto again = instances.acquire("Vantorel.Pelorin", false, [] {});
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(again));
}

TEST_F(InstanceTest, AFolderOthersCanEnterOrALinkLeavesTheCopyUnguarded) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& dir);
  } cases[] = {
      {"open to others", [](const fs::path& d) { fs::create_directory(d); chmod(d.c_str(), 0755); }},
      {"a link", [](const fs::path& d) {
         fs::create_directory(d.string() + ".target");
         chmod((d.string() + ".target").c_str(), 0700);
         fs::create_directory_symlink(d.string() + ".target", d);
       }},
      {"a file", [](const fs::path& d) { std::fclose(std::fopen(d.c_str(), "w")); }},
  };
  for (const auto& c : cases) {
    fs::path base = runtime_ / c.name;
    fs::create_directories(base);
    c.prepare(base / "Vantorel.Pelorin");
    LockFileInstances instances(base);
    auto r = instances.acquire("Vantorel.Pelorin", false, [] {});
    EXPECT_TRUE(std::holds_alternative<RunUnguarded>(r)) << c.name;
  }
  // a runtime folder that others may write in, without the sticky bit
  fs::path shared = runtime_ / "shared";
  fs::create_directory(shared);
  chmod(shared.c_str(), 0777);
  EXPECT_TRUE(std::holds_alternative<RunUnguarded>(LockFileInstances(shared).acquire("Vantorel.Pelorin", false, [] {})));
  chmod(shared.c_str(), 01777);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(
      LockFileInstances(shared).acquire("Vantorel.Pelorin", false, [] {})));

  LockFileInstances instances(runtime_);
  for (const char* id : {"..", "a/b", ""}) {
    EXPECT_TRUE(std::holds_alternative<RunUnguarded>(instances.acquire(id, false, [] {}))) << id;
  }
}

}  // namespace
}  // namespace quelk::x11
