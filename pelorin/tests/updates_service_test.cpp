/*
 * Tests the updates service's background thread against a fake clock, so that a day-long schedule
 * runs in milliseconds. FakeTimer records the deadline of each wait the service makes. It ends a
 * wait when the test moves the clock to that deadline or when a command is queued. The fixture
 * collects every posted state and log line under one mutex and condition variable, so a test can
 * block until an expected tag appears. The tests cover the check schedule, downloading and keeping
 * a release, a kept package that changed on disk, failed checks, a copy that is not installed, and
 * a stop that times out.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "quelk_core/atomic_write.hpp"
#include "updates/apply.hpp"
#include "updates/files.hpp"
#include "updates/service.hpp"
#include "updates_support.hpp"

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using Tag = UpdateState::Tag;

// Virtual time: a wait ends when the test moves the clock past its deadline or a command comes.
class FakeTimer final : public UpdateTimer {
 public:
  // Locked because the service thread and the test thread both read the clock.
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // A queued command is checked before the deadline, so it ends the wait even when the clock has
  // already passed the deadline; otherwise the loop polls every 2 ms, which is how it notices
  // advance(), since advance() never notifies.
  std::optional<UpdateCommand> wait(const quelk::Receiver<UpdateCommand>& commands, TimePoint deadline) override {
    {
      std::lock_guard lock(mutex_);
      // Kept as an offset from the clock's zero point, where now_ starts, so a value of 10s means
      // ten seconds after the fake start.
      deadlines_.push_back(deadline - TimePoint{});
    }
    // Wakes a test blocked in deadlines(), which waits for the new entry.
    changed_.notify_all();
    for (;;) {
      if (auto c = commands.try_recv()) return c;
      std::unique_lock lock(mutex_);
      if (now_ >= deadline) return std::nullopt;
      changed_.wait_for(lock, 2ms);
    }
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  // The deadlines of the waits so far, once there are `n` of them.
  std::vector<std::chrono::nanoseconds> deadlines(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The limit is ten seconds of real time; on timeout the list is returned with fewer than `n`
    // entries.
    changed_.wait_for(lock, 10s, [&] { return deadlines_.size() >= n; });
    return deadlines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::vector<std::chrono::nanoseconds> deadlines_;
};

class UpdatesThreadTest : public testing::InstallationFolder {
 protected:
  void SetUp() override {
    InstallationFolder::SetUp();
    // Running 6.7.5, so an offered 6.7.5 is up to date and 6.8.0 is newer.
    config.running = {6, 7, 5};
    config.feed_folder = dir / "feed";
    config.make_manager = [this] { return locate_installation(root / "current"); };
    config.files = std::make_shared<testing::ScriptedChecks>();
    config.temp_folder = dir / "tmp";
    config.timer = timer;
    // Called on the service thread; it appends under the fixture mutex and wakes tags_until().
    config.post = [this](const UpdateState& s) {
      std::lock_guard lock(mutex);
      posted.push_back(s);
      changed.notify_all();
    };
    config.log = [this](std::string_view l) {
      std::lock_guard lock(mutex);
      lines.emplace_back(l);
    };
  }
  void TearDown() override {
    // Stops the thread before the base class removes the folders it may still be using.
    if (service) service->stop();
    InstallationFolder::TearDown();
  }
  // Puts a package for `version` in the feed folder, and a release list naming it that is built
  // from the same bytes.
  void offer(const std::string& version) {
    const std::string bytes = testing::good_package(version);
    const std::string name = "Vantorel.Pelorin-" + version + "-full.nupkg";
    testing::write_file(dir / "feed" / name, bytes);
    testing::write_file(dir / "feed" / "releases.win.json", testing::feed_for(version, name, bytes));
  }
  // The tags posted so far, once the last one is `until` (or after ten seconds).
  std::vector<Tag> tags_until(Tag until, std::size_t count = 1) {
    std::unique_lock lock(mutex);
    // Counts occurrences of `until`, so a count of 2 waits for its second appearance rather than
    // the first.
    changed.wait_for(lock, 10s, [&] {
      std::size_t seen = 0;
      for (const auto& s : posted) seen += s.tag == until;
      return seen >= count;
    });
    std::vector<Tag> out;
    for (const auto& s : posted) out.push_back(s.tag);
    return out;
  }

  std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();
  UpdatesConfig config;
  std::shared_ptr<UpdatesService> service;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<UpdateState> posted;
  std::vector<std::string> lines;
};

TEST_F(UpdatesThreadTest, ChecksTenSecondsAfterTheStartAndThenDaily) {
  offer("6.7.5");
  service = start_updates(config);
  EXPECT_EQ(service->state().tag, Tag::Idle);
  // The first wait ends ten seconds of fake time after the start, since the clock starts at zero.
  EXPECT_EQ(timer->deadlines(1).front(), 10s);
  // The wait returns only once now >= deadline, so the deadline is reached only with the second
  // step, at exactly 10 s.
  timer->advance(9999ms);
  timer->advance(1ms);
  EXPECT_EQ(tags_until(Tag::UpToDate), (std::vector<Tag>{Tag::Idle, Tag::Checking, Tag::UpToDate}));
  // The fake clock stood still during the check, so the check ended at 10 s and the next deadline
  // is 10 s + 24 h.
  EXPECT_EQ(timer->deadlines(2)[1], 10s + 24h) << "a day after the end of the check";

  // Asked for: at once, and the next one a day after it.
  timer->advance(5h);
  // Asked for at fake time 10 s + 5 h; the next deadline then counts from that check, not from the
  // old schedule.
  service->check_now();
  // Five tags: Idle, Checking, UpToDate, then Checking and UpToDate again.
  EXPECT_EQ(tags_until(Tag::UpToDate, 2).size(), 5u);
  EXPECT_EQ(timer->deadlines(3)[2], 10s + 5h + 24h);
  EXPECT_FALSE(service->stop());
  EXPECT_TRUE(service->refused()) << "no restart once stopped";
}

TEST_F(UpdatesThreadTest, DownloadsANewerReleaseAndKeepsIt) {
  offer("6.8.0");
  service = start_updates(config);
  // Waits until the service is inside its first wait; that deadline is computed from now(), so
  // moving the clock earlier would push it further out.
  timer->deadlines(1);
  timer->advance(10s);
  EXPECT_EQ(tags_until(Tag::Ready),
            (std::vector<Tag>{Tag::Idle, Tag::Checking, Tag::Downloading, Tag::Ready}));
  EXPECT_EQ(posted.back().version, (quelk::Version{6, 8, 0}));
  // The downloaded package is kept in the installation's packages folder.
  EXPECT_TRUE(std::filesystem::exists(root / "packages" / "Vantorel.Pelorin-6.8.0-full.nupkg"));

  // The next check finds the same release kept: Ready at once, nothing downloaded.
  service->check_now();
  tags_until(Tag::Checking, 2);
  const auto tags = tags_until(Tag::Ready, 2);
  EXPECT_EQ(tags.back(), Tag::Ready);
  // Only the first check downloaded; the second found the kept package.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), Tag::Downloading), 1);
}

// A kept package whose bytes changed on disk but not its size: the hand-over refuses it and lets it
// go, so the next check fetches it again instead of counting it as kept for ever.
TEST_F(UpdatesThreadTest, AKeptPackageThatChangedOnDiskIsFetchedAgainAfterTheHandOver) {
  offer("6.8.0");
  const std::string name = "Vantorel.Pelorin-6.8.0-full.nupkg";
  const std::string good = testing::good_package("6.8.0");
  testing::keep_package(root / "packages", name, good);
  std::string changed = good;
  // Flips one bit in the middle byte, so the size stays the same but the bytes differ.
  changed[changed.size() / 2] ^= 0x01;
  testing::write_file(root / "packages" / name, changed);

  HandOverDeps deps;
  deps.make_manager = config.make_manager;
  auto starter = std::make_shared<testing::RecordingStarter>();
  deps.starter = starter;
  std::vector<std::string> hand_over_lines;
  deps.log = [&](std::string_view l) { hand_over_lines.emplace_back(l); };
  // The start-time hand-over refuses the changed package, starts nothing, and logs a single line
  // saying the package was deleted.
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtStart, dir / "update-attempt.txt", deps));
  EXPECT_TRUE(starter->calls.empty());
  ASSERT_EQ(hand_over_lines.size(), 1u);
  EXPECT_NE(hand_over_lines[0].find("; it is deleted, and the next check fetches it again"), std::string::npos)
      << hand_over_lines[0];

  service = start_updates(config);
  service->check_now();
  EXPECT_EQ(tags_until(Tag::Ready), (std::vector<Tag>{Tag::Idle, Tag::Checking, Tag::Downloading, Tag::Ready}));
  service->stop();
  // The fresh download replaced the file with the good bytes.
  EXPECT_EQ(quelk::read_whole_file(root / "packages" / name).value(), good);
  EXPECT_TRUE(lines.empty()) << lines.front();

  // And it is handed over at the next start.
  EXPECT_TRUE(apply_downloaded_update(HandOverMode::AtStart, dir / "update-attempt.txt", deps));
  EXPECT_EQ(starter->calls.size(), 1u);
}

TEST_F(UpdatesThreadTest, AFailedCheckIsLoggedAndShown) {
  // Nothing is offered, so the release list does not exist and reading it fails.
  service = start_updates(config);
  service->check_now();
  EXPECT_EQ(tags_until(Tag::Failed), (std::vector<Tag>{Tag::Idle, Tag::Checking, Tag::Failed}));
  EXPECT_EQ(posted.back().reason, static_cast<std::uint16_t>(UpdateReason::Connection));
  service->stop();
  ASSERT_EQ(lines.size(), 1u);
  // rfind at position 0 is a prefix test; the text after the path is not checked.
  EXPECT_EQ(lines[0].rfind("update: the check failed: " + path_text(dir / "feed" / "releases.win.json") + " was not read: ", 0), 0u)
      << lines[0];
}

TEST_F(UpdatesThreadTest, ANewestReleaseWithoutThreeNumbers) {
  const std::string bytes = testing::good_package("6.8.0");
  // The newest entry's version has a suffix, so it is not three whole numbers and the list counts
  // as unreadable.
  testing::write_file(dir / "feed" / "releases.win.json", testing::feed_for("6.8.0-beta", "P-full.nupkg", bytes));
  service = start_updates(config);
  service->check_now();
  tags_until(Tag::Failed);
  service->stop();
  EXPECT_EQ(posted.back().reason, static_cast<std::uint16_t>(UpdateReason::ListUnreadable));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "update: the check failed: the newest release of the list has the version 6.8.0-beta, which is not three whole numbers");
}

TEST_F(UpdatesThreadTest, ACopyThatIsNotInstalledNeverChecks) {
  // Nothing exists at this path, so only NotInstalled is posted, and nothing is logged.
  config.make_manager = [] { return locate_installation("/nowhere/current"); };
  service = start_updates(config);
  EXPECT_EQ(tags_until(Tag::NotInstalled), (std::vector<Tag>{Tag::NotInstalled}));
  EXPECT_FALSE(service->stop());
  EXPECT_TRUE(lines.empty());
}

// A manager whose check or keep takes as long as the test wants.
class SlowManager final : public UpdateManager {
 public:
  explicit SlowManager(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
  quelk::Result<std::optional<ReleaseEntry>, FrameworkError> check_for_updates(FeedSource&) override {
    while (!*release_) std::this_thread::sleep_for(5ms);
    return std::optional<ReleaseEntry>();
  }
  std::optional<ReleaseEntry> waiting_package() override { return std::nullopt; }
  quelk::Status<FrameworkError> download_release(const ReleaseEntry&, FeedSource&) override { return quelk::Unit{}; }
  std::filesystem::path root_folder() const override { return {}; }
  std::filesystem::path packages_folder() const override { return {}; }
  std::filesystem::path update_exe() const override { return {}; }

 private:
  std::shared_ptr<std::atomic<bool>> release_;
};

TEST_F(UpdatesThreadTest, AThreadThatDoesNotEndInTimeIsLeft) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  config.make_manager = [release] {
    return quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError>(std::unique_ptr<UpdateManager>(std::make_unique<SlowManager>(release)));
  };
  // Stop gives up waiting for the thread after 100 ms.
  config.stop_wait = 100ms;
  service = start_updates(config);
  service->check_now();
  // The thread is now blocked inside the slow check, so it cannot see a stop command.
  tags_until(Tag::Checking);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(service->stop());
  // Stop returned only after the full stop_wait had passed.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
  {
    // Locked because the service thread may still write log lines.
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "the thread of the updates did not end within 100 ms, and is left to end with the program");
  }
  EXPECT_FALSE(service->stop()) << "a second stop only answers";
  *release = true;
  // Let the left thread see its Quit before the fixture's folders go.
  std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace pelorin
