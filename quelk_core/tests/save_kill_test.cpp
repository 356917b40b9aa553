// A save killed at any moment leaves settings.json and recording.json as the old record or the new
// one, never a torn file: a child process saves two records in turn, and is killed (SIGKILL) while it
// writes, while it flushes to the disk and while it renames, a few hundred times. The same watch on a
// save's calls shows that it flushes the folder after the rename, so that the new name outlasts a
// power cut.
#ifndef _WIN32

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_core/settings.hpp"
#include "records_fixture.hpp"

namespace {

// Where the saving child is, in memory shared with the test: the calls below report their phase.
enum Phase : int { kBetween = 0, kWriting = 1, kFlushing = 2, kRenaming = 3 };
std::atomic<int>* g_phase = nullptr;

void set_phase(int phase) {
  if (g_phase) g_phase->store(phase, std::memory_order_release);
}

// The flushes and renames of a save, in order, while a test watches them.
std::vector<std::string>* g_calls = nullptr;

void note_call(std::string call) {
  if (g_calls) g_calls->push_back(std::move(call));
}

template <class F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The saves' own flush and rename calls, seen on their way to the C library.
extern "C" int fsync(int fd) {
  static const auto real = next_symbol<int (*)(int)>("fsync");
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // The folder's flush ends the rename.
    note_call("flush the folder " + std::to_string(st.st_ino));
    const int r = real(fd);
    set_phase(kWriting);  // the next file's write follows
    return r;
  }
  note_call("flush the file");
  set_phase(kFlushing);
  const int r = real(fd);
  set_phase(kRenaming);  // the rename follows at once
  return r;
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next_symbol<int (*)(const char*, const char*)>("rename");
  note_call(std::string("rename to ") + to);
  set_phase(kRenaming);
  return real(from, to);
}

namespace quelk {
namespace {

struct Version {
  Settings settings;
  std::string settings_text;
  Recording recording;
  std::string recording_text;
};

// Large enough that writing it takes a while: the kills then find the write under way.
Version make_version(std::uint32_t millis, std::size_t steps, std::int32_t shift) {
  Settings s;
  s.click.interval = Interval{0, 0, 0, millis};
  std::vector<Step> all;
  all.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    const auto action = static_cast<StepAction>(i % 3);
    all.push_back(Step{std::chrono::milliseconds(static_cast<std::int64_t>(i)), action, MouseButton::Left,
                       static_cast<std::int32_t>(i % 1920) + shift, static_cast<std::int32_t>(i % 1080)});
  }
  auto recording = Recording::check(std::move(all), true);
  EXPECT_TRUE(recording);
  auto settings_text = settings_to_json(s);
  auto recording_text = stored_recording_text(*recording);
  EXPECT_TRUE(settings_text && recording_text);
  return {s, *settings_text, *recording, *recording_text};
}

class SaveKilled : public testing_support::RecordsFolder {
 protected:
  void SetUp() override {
    RecordsFolder::SetUp();
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    g_phase = new (shared) std::atomic<int>(kBetween);
  }
  void TearDown() override {
    munmap(g_phase, sizeof(std::atomic<int>));
    g_phase = nullptr;
    RecordsFolder::TearDown();
  }

  // Saves both files of `a`, then of `b`, and so on until it is killed; `recording_first` says
  // which file each round begins with (the kills land in the first one's save).
  [[noreturn]] void save_forever(const Version& a, const Version& b, bool recording_first) {
    for (bool first = true;; first = !first) {
      const Version& v = first ? a : b;
      for (int file = 0; file < 2; ++file) {
        set_phase(kWriting);
        if ((file == 0) == recording_first) {
          (void)write_stored_recording(at("recording.json"), v.recording);
        } else {
          (void)save_settings_file(at("settings.json"), v.settings);
        }
      }
      set_phase(kBetween);
    }
  }
};

TEST_F(SaveKilled, LeavesTheOldOrTheNewFileNeverATornOne) {
  using namespace std::chrono;
  const Version a = make_version(111, 12000, 0);
  const Version b = make_version(222, 8000, 7);
  ASSERT_TRUE(save_settings_file(at("settings.json"), a.settings));
  ASSERT_TRUE(write_stored_recording(at("recording.json"), a.recording));

  constexpr int kTrials = 300;
  std::array<int, 4> killed_in{};
  std::array<bool, 2> settings_read{}, recording_read{};  // a, b
  std::mt19937 random(12345);
  for (int trial = 0; trial < kTrials; ++trial) {
    g_phase->store(kBetween);
    const int target = kWriting + trial % 3;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(a, b, trial / 3 % 2 == 1);

    // Kill once the child is in the phase this trial aims at, a little later at random; give up
    // waiting after a while and kill wherever it is. The rename follows the flush within
    // microseconds: only that wait spins.
    const auto limit = steady_clock::now() + seconds(2);
    const int wait_for = target == kRenaming ? kFlushing : target;
    while (g_phase->load(std::memory_order_acquire) < wait_for && steady_clock::now() < limit) {
      std::this_thread::sleep_for(microseconds(50));
    }
    while (g_phase->load(std::memory_order_acquire) != target && steady_clock::now() < limit) {
    }
    const int seen = g_phase->load(std::memory_order_acquire);
    const auto jitter = microseconds(std::uniform_int_distribution<int>(0, target == kWriting ? 800 : 30)(random));
    const auto until = steady_clock::now() + jitter;
    while (steady_clock::now() < until) {
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ++killed_in[static_cast<std::size_t>(seen)];

    const std::string settings = read(at("settings.json"));
    const std::string recording = read(at("recording.json"));
    ASSERT_TRUE(settings == a.settings_text || settings == b.settings_text)
        << "trial " << trial << ": settings.json is torn (" << settings.size() << " bytes)";
    ASSERT_TRUE(recording == a.recording_text || recording == b.recording_text)
        << "trial " << trial << ": recording.json is torn (" << recording.size() << " bytes)";
    // ... and the program's own readers take it. The same bytes read the same way, so each version
    // of each file is read once: reading it after every kill made the sanitizer build's run ten
    // times as long, nearly all of it in the unoptimised JSON reader.
    const Version& s = settings == a.settings_text ? a : b;
    if (!settings_read[&s == &b]) {
      settings_read[&s == &b] = true;
      auto loaded = load_settings_text(settings);
      ASSERT_EQ(loaded.kind, SettingsLoad::Kind::Loaded);
      EXPECT_TRUE(loaded.settings == s.settings);
    }
    const Version& r = recording == a.recording_text ? a : b;
    if (!recording_read[&r == &b]) {
      recording_read[&r == &b] = true;
      auto stored = load_stored_recording(at("recording.json"));
      ASSERT_TRUE(stored && *stored);
      EXPECT_TRUE(**stored == r.recording);
    }
  }
  EXPECT_GT(killed_in[kWriting], 0);
  EXPECT_GT(killed_in[kFlushing], 0);
  EXPECT_GT(killed_in[kRenaming], 0);
  std::printf("kills while writing %d, flushing %d, renaming %d, elsewhere %d\n", killed_in[kWriting],
              killed_in[kFlushing], killed_in[kRenaming], killed_in[kBetween]);

  // A temporary file left by a kill does not stand in the way of the next save.
  ASSERT_TRUE(save_settings_file(at("settings.json"), b.settings));
  ASSERT_TRUE(write_stored_recording(at("recording.json"), b.recording));
  EXPECT_EQ(read(at("settings.json")), b.settings_text);
  EXPECT_EQ(read(at("recording.json")), b.recording_text);
}

using SaveFlush = testing_support::RecordsFolder;

// The rename lives in the folder's entries: without their flush a power cut can bring back the old
// file, or no file at all, after the save said it was done.
TEST_F(SaveFlush, FlushesTheFolderAfterTheRename) {
  struct stat folder {};
  ASSERT_EQ(::stat(root_.c_str(), &folder), 0);
  std::vector<std::string> calls;
  g_calls = &calls;
  const auto saved = save_settings_file(at("settings.json"), Settings{});
  g_calls = nullptr;
  ASSERT_TRUE(saved);
  EXPECT_THAT(calls, testing::ElementsAre("flush the file", "rename to " + at("settings.json").string(),
                                          "flush the folder " + std::to_string(folder.st_ino)));
}

}  // namespace
}  // namespace quelk

#endif  // _WIN32
