/*
 * Tests AnalyticsReporter and its helpers against a recording sink. Consent gates both reading the
 * installation file and sending, and errors go out once per kind and fault. The installation file
 * is read, created or moved aside. The first-open and uninstall events use a blocking send whose
 * answer decides what is written down. A factory given to the reporter hands out the sink and
 * records the id and installed flag it was asked for, and a random-source function supplies bytes
 * for a new id. prepare_event and profile_folder_text are checked for super properties, consent
 * and profile-path scrubbing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "quelk_core/atomic_write.hpp"
#include "usage/reporter.hpp"
#include "usage_test_folder.hpp"

namespace pelorin {
namespace {

using quelk::usage::AppError;
using quelk::usage::AppErrorKind;

// Records what reaches the analytics client.
struct RecordingSink final : UsageSink {
  void capture(const BuiltEvent& e) override {
    std::lock_guard l(m);
    captured.push_back(e);
  }
  // Returns the sink's takes flag, so each test chooses whether a first-open or uninstall event
  // counts as taken.
  bool capture_blocking(const BuiltEvent& e) override {
    std::lock_guard l(m);
    blocking.push_back(e);
    return takes;
  }
  // Keeps the cause text with the event, so tests can check which text was chosen and that its
  // properties match the plain captured event.
  void capture_exception(const quelk::usage::ErrorCause& cause, const BuiltEvent& e) override {
    std::lock_guard l(m);
    exceptions.emplace_back(cause.text, e);
  }
  void flush() override {}
  // Sends may come from the first-open thread or from a late uninstall send, so every member is
  // touched under this mutex.
  std::mutex m;
  bool takes = true;
  std::vector<BuiltEvent> captured;
  std::vector<BuiltEvent> blocking;
  std::vector<std::pair<std::string, BuiltEvent>> exceptions;
};

// These are the bytes the random source returns by default. kLaunchId is the id text the tests
// expect the reporter to make from them.
constexpr quelk::UuidBytes kLaunch = {0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46, 0x9f,
                                      0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};
constexpr const char* kLaunchId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class Reporter : public pelorin::testing::TestFolder {
 protected:
  // Builds a reporter on the folder's installation.json. The factory records the id and installed
  // flag it is called with and returns whatever sink the fixture holds at that moment, which may
  // be null. Passing nullopt for random makes the random source give no bytes.
  std::shared_ptr<AnalyticsReporter> make(bool consent, std::optional<quelk::UuidBytes> random = kLaunch) {
    return std::make_shared<AnalyticsReporter>(
        path(), true, consent,
        [this](const std::string& id, bool installed, ConsentFlag) {
          made_for = id;
          made_installed = installed;
          return sink;
        },
        [random] { return random; });
  }
  std::filesystem::path path() const { return dir / "installation.json"; }
  // value() throws if the file cannot be read, so it is only used where the file must exist.
  std::string file() const { return quelk::read_whole_file(path()).value(); }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::string made_for;
  bool made_installed = false;
};

TEST_F(Reporter, ConsentOffReadsNothingUntilTurnedOn) {
  auto r = make(false);
  r->send(AppLaunched{});
  // With consent off, neither a send nor an error report reads or creates the installation file.
  r->report_error(AppError::of(AppErrorKind::ClickFailed), std::nullopt);
  EXPECT_FALSE(r->client_filled());
  EXPECT_FALSE(std::filesystem::exists(path()));

  // Turning consent on fills the client: an unconfirmed new id is written, and the factory is
  // called with it.
  r->set_consent(true);
  ASSERT_TRUE(r->client_filled());
  EXPECT_EQ(file(), quelk::Installation::text(kLaunchId, false));
  EXPECT_EQ(made_for, kLaunchId);
  EXPECT_TRUE(made_installed);
  r->send(AppFirstOpen{});
  ASSERT_EQ(sink->captured.size(), 1u);
  EXPECT_EQ(sink->captured[0].distinct_id, kLaunchId);

  // After consent is withdrawn, further sends are dropped, so the count stays at one.
  r->set_consent(false);
  r->send(AppFirstOpen{});
  EXPECT_EQ(sink->captured.size(), 1u);
}

TEST_F(Reporter, ErrorsAreReportedOncePerKindAndFault) {
  struct Report {
    AppErrorKind kind;
    std::uint8_t fault;
    std::optional<std::string> cause;
    bool sent;
    std::string exception_text;
  };
  // The rows run in order against one reporter. A repeat of a kind and fault already sent is
  // dropped, even with a new cause. SharingFailed with faults 2, 4 and 255 counts as three
  // different errors. The exception text is the cause when one is given, and the kind's text
  // otherwise.
  const Report reports[] = {
      {AppErrorKind::ClickFailed, 255, std::nullopt, true, "click_failed"},
      {AppErrorKind::ClickFailed, 255, "again", false, ""},
      {AppErrorKind::SharingFailed, 2, "the library did not load", true, "the library did not load"},
      {AppErrorKind::SharingFailed, 4, std::nullopt, true, "sharing_failed"},
      {AppErrorKind::SharingFailed, 2, std::nullopt, false, ""},
      {AppErrorKind::UpdateFailed, 255, "no network", true, "no network"},
      {AppErrorKind::SharingFailed, 255, std::nullopt, true, "sharing_failed"},
      {AppErrorKind::SharingFailed, 255, std::nullopt, false, ""},
  };
  auto r = make(true);
  ASSERT_TRUE(r->client().has_value());
  std::size_t expected = 0;
  for (const auto& rep : reports) {
    AppError e = AppError::of(rep.kind);
    e.fault = rep.fault;
    r->report_error(e, rep.cause);
    if (rep.sent) ++expected;
    ASSERT_EQ(sink->captured.size(), expected);
    ASSERT_EQ(sink->exceptions.size(), expected);
    if (!rep.sent) continue;
    EXPECT_EQ(sink->captured.back().event, "app_error");
    EXPECT_EQ(sink->exceptions.back().first, rep.exception_text);
    // Each sent error goes out twice, as a plain app_error event and as an exception, both with
    // the same properties.
    EXPECT_EQ(sink->exceptions.back().second.properties, sink->captured.back().properties);
  }
}

TEST_F(Reporter, InstallationFileIsReadCreatedOrSetAside) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::string id;
    bool first_open_sent;
    bool set_aside;
  };
  const std::string upper = quelk::Installation::text("0F8FAD5B-D9CB-469F-A165-70867728950E", true);
  // An upper-case id is read back as the lower-case id and stays confirmed. Three kinds of file
  // are moved aside unchanged and replaced by a new unconfirmed id: a version-2 file, one whose
  // id's third group does not begin with 4, and one that is not JSON.
  const Case cases[] = {
      {"no file", std::nullopt, kLaunchId, false, false},
      {"confirmed", quelk::Installation::text("1b4e28ba-2fa1-41d2-883f-0016d3cca427", true),
       "1b4e28ba-2fa1-41d2-883f-0016d3cca427", true, false},
      {"upper case id", upper, kLaunchId, true, false},
      {"version 2", R"({"version": 2, "id": "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "first_open_sent": true})",
       kLaunchId, false, true},
      {"not version 4", R"({"version": 1, "id": "1b4e28ba-2fa1-11d2-883f-0016d3cca427", "first_open_sent": true})",
       kLaunchId, false, true},
      {"no json", "{", kLaunchId, false, true},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty folder, so a file written by the previous case cannot be
    // read.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (c.content) std::ofstream(path(), std::ios::binary) << *c.content;
    auto r = make(true);
    auto client = r->client();
    ASSERT_TRUE(client) << c.name;
    EXPECT_EQ(client->installation_id, c.id) << c.name;
    EXPECT_EQ(client->first_open_sent, c.first_open_sent) << c.name;
    const auto aside = dir / "installation.unreadable.json";
    EXPECT_EQ(std::filesystem::exists(aside), c.set_aside) << c.name;
    if (c.set_aside) {
      EXPECT_EQ(quelk::read_whole_file(aside).value(), *c.content) << c.name;
    }
    if (!c.content || c.set_aside) {
      EXPECT_EQ(file(), quelk::Installation::text(kLaunchId, false)) << c.name;
    }
  }
}

TEST_F(Reporter, AnInstallationFileThatCannotBeSetAsideSilencesTheLaunch) {
  std::ofstream(path(), std::ios::binary) << "not json";
  // A folder in the way of the set-aside name makes the move fail.
  std::filesystem::create_directories(dir / "installation.unreadable.json" / "occupied");
  auto r = make(true);
  ::testing::internal::CaptureStderr();
  // The launch gets no client, and the error names both the failed move and the unreadable file.
  // The file stays where it was, and later sends are dropped.
  EXPECT_FALSE(r->client());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no usage data are sent in this launch: the installation file: the installation file is "
                     "unreadable and cannot be set aside: the file holds no installation"),
            std::string::npos)
      << err;
  EXPECT_EQ(quelk::read_whole_file(path()).value(), "not json");
  r->send(AppFirstOpen{});
  EXPECT_TRUE(sink->captured.empty());
}

// Without random bytes a new installation would get an id of zeros that every such machine shares:
// no id is made and nothing is sent, and a file that holds an id of its own still serves.
TEST_F(Reporter, ARandomSourceThatFailsMakesNoId) {
  const std::string kept = quelk::Installation::text("1b4e28ba-2fa1-41d2-883f-0016d3cca427", true);
  const struct {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool client;
  } cases[] = {
      {"no file", std::nullopt, false},
      {"an unreadable file", "not json", false},
      {"a file with its id", kept, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (c.content) std::ofstream(path(), std::ios::binary) << *c.content;
    made_for.clear();
    // Each case gets a fresh reporter whose random source gives nothing. made_for is cleared first
    // so that any factory call would show.
    auto r = make(true, std::nullopt);
    ::testing::internal::CaptureStderr();
    const auto client = r->client();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.has_value(), c.client);
    if (c.client) {
      EXPECT_EQ(made_for, "1b4e28ba-2fa1-41d2-883f-0016d3cca427");
      EXPECT_TRUE(err.empty()) << err;
      continue;
    }
    EXPECT_EQ(err,
              "no usage data are sent in this launch: the installation file: no id can be made for it: the system's "
              "random source gave no bytes\n");
    EXPECT_TRUE(made_for.empty()) << "no client is made";
    // Nothing is written, nothing set aside.
    EXPECT_EQ(std::filesystem::exists(path()), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(file(), *c.content);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "installation.unreadable.json"));
    r->report_error(AppError::of(AppErrorKind::ClickFailed), std::nullopt);
    EXPECT_TRUE(sink->captured.empty());
  }
}

TEST_F(Reporter, NoSinkMeansSilence) {
  // The factory then returns null, which the reporter reports as no transport and treats as
  // silence.
  sink = nullptr;
  auto r = make(true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(r->client());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "no usage data are sent in this launch: no transport could be made"),
            std::string::npos);
  r->send(AppFirstOpen{});  // must not crash
}

TEST_F(Reporter, FirstOpenIsConfirmedBeforeItIsWrittenDown) {
  struct Case {
    const char* name;
    bool takes;
    bool consent_at_thread;
    std::size_t sends;
    bool marked;
  };
  // Three cases: a taken send marks the file confirmed, and a send that is not taken leaves the
  // file unconfirmed. If consent is withdrawn after the client is filled, no thread starts and
  // nothing is sent.
  const Case cases[] = {
      {"taken", true, true, 1, true},
      {"not taken", false, true, 1, false},
      {"consent withdrawn", true, false, 0, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path());
    // A new sink is set before make, because the factory hands out whichever sink the fixture
    // holds when it is called.
    sink = std::make_shared<RecordingSink>();
    sink->takes = c.takes;
    auto r = make(true);
    ASSERT_TRUE(r->client()) << c.name;
    // consent() gives the reporter's own flag, so storing false here withdraws consent after the
    // client was filled.
    r->consent()->store(c.consent_at_thread);
    // While consent is off no thread is started at all; the thread checks again for a late change.
    auto thread = c.consent_at_thread ? start_first_open(*r) : std::nullopt;
    if (thread) thread->join();
    EXPECT_EQ(sink->blocking.size(), c.sends) << c.name;
    if (c.sends) {
      EXPECT_EQ(sink->blocking[0].event, "app_first_open");
    }
    EXPECT_EQ(file(), quelk::Installation::text(kLaunchId, c.marked)) << c.name;
  }
  // A confirmed installation starts no thread.
  ASSERT_TRUE(quelk::Installation::write(path(), kLaunchId, true).ok());
  auto r = make(true);
  ASSERT_TRUE(r->client());
  EXPECT_FALSE(start_first_open(*r).has_value());
}

TEST(PrepareEvent, SuperPropertiesConsentAndProfileScrub) {
  const auto supers = super_properties("id-1", quelk::Version{6, 7, 5}, true);
  std::atomic<bool> consent{true};

  quelk::usage::Properties p = {{"channel", "beta"}, {"path", "c:\\users\\ann\\x.json"},
                                {"json", "C:\\\\Users\\\\Ann\\\\y"}, {"count", 3}};
  ASSERT_TRUE(prepare_event(p, supers, "C:\\Users\\Ann", consent));
  // The event's own properties come first. prepare_event then adds installation_id, the version as
  // dotted text, the installed flag, and $process_person_profile set to false.
  const quelk::usage::Properties expected = {{"channel", "beta"},
                                             {"path", "%USERPROFILE%\\x.json"},
                                             {"json", "%USERPROFILE%\\\\y"},
                                             {"count", 3},
                                             {"installation_id", "id-1"},
                                             {"app_version", "6.7.5"},
                                             {"installed", true},
                                             {"$process_person_profile", false}};
  EXPECT_EQ(p, expected);

  quelk::usage::Properties untouched = {{"path", "C:\\Users\\Ann"}};
  // An empty profile folder scrubs nothing.
  ASSERT_TRUE(prepare_event(untouched, supers, "", consent));
  EXPECT_EQ(untouched["path"], "C:\\Users\\Ann");

  consent = false;
  quelk::usage::Properties dropped = quelk::usage::Properties::object();
  // With consent off, prepare_event refuses the event.
  EXPECT_FALSE(prepare_event(dropped, supers, "", consent));
}

#ifndef _WIN32
// Outside Windows the profile folder is HOME when USERPROFILE is unset; a HOME that is empty or the
// root names no profile and scrubs nothing.
TEST(ProfileFolder, AnEmptyOrRootHomeScrubsNothing) {
  // HOME and USERPROFILE are saved first and restored after the cases, since setenv changes the
  // environment for the rest of the process.
  const char* saved_home = std::getenv("HOME");
  const std::string home = saved_home ? saved_home : "";
  const char* saved_profile = std::getenv("USERPROFILE");
  const std::string profile = saved_profile ? saved_profile : "";
  ::unsetenv("USERPROFILE");
  const struct {
    const char* home;
    std::string folder;
  } cases[] = {{"/home/ann", "/home/ann"}, {"/", ""}, {"", ""}, {"//", ""}};
  for (const auto& c : cases) {
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(profile_folder_text(), c.folder) << c.home;
  }
  if (saved_home) ::setenv("HOME", home.c_str(), 1); else ::unsetenv("HOME");
  if (saved_profile) ::setenv("USERPROFILE", profile.c_str(), 1);
  // What a root folder would have done to the texts of an event.
  const auto supers = super_properties("id-1", quelk::Version{6, 7, 5}, false);
  std::atomic<bool> consent{true};
  quelk::usage::Properties p = {{"path", "/tmp/a/b"}};
  // With an empty folder, a path under the root such as /tmp/a/b keeps its text, where a folder of
  // "/" would have rewritten it.
  ASSERT_TRUE(prepare_event(p, supers, "", consent));
  EXPECT_EQ(p["path"], "/tmp/a/b");
}
#endif

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

// Fixture with only the test folder. kLaunchId comes from the earlier part of this same unnamed
// namespace.
class Uninstall : public pelorin::testing::TestFolder {};

TEST_F(Uninstall, SentOnlyForAValidInstallationAndWaitedForAtMostTheLimit) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool takes;
    std::chrono::milliseconds answer_after;
    bool result;
    std::size_t sends;
  };
  const std::string valid = quelk::Installation::text(kLaunchId, true);
  // Each case runs with a 300 ms limit. A taken send gives true, and a refused send gives false
  // after one send. An answer after 800 ms gives false, though the send still lands. A missing
  // file, or one holding no valid installation, sends nothing.
  const Case cases[] = {
      {"taken", valid, true, std::chrono::milliseconds(0), true, 1},
      {"refused", valid, false, std::chrono::milliseconds(0), false, 1},
      {"too late", valid, true, std::chrono::milliseconds(800), false, 1},
      {"no file", std::nullopt, true, std::chrono::milliseconds(0), false, 0},
      {"unreadable file", "{}", true, std::chrono::milliseconds(0), false, 0},
  };
  for (const auto& c : cases) {
    // Each case uses its own subfolder, so files from other cases cannot be read.
    const auto path = dir / c.name / "installation.json";
    if (c.file) {
      ASSERT_TRUE(quelk::write_atomically(path, *c.file).ok());
    }
    auto sink = std::make_shared<RecordingSink>();
    sink->takes = c.takes;
    // Delays the blocking send to model a slow answer, and forwards everything to the recording
    // sink.
    struct SlowSink final : UsageSink {
      std::shared_ptr<RecordingSink> inner;
      std::chrono::milliseconds delay;
      void capture(const BuiltEvent& e) override { inner->capture(e); }
      bool capture_blocking(const BuiltEvent& e) override {
        std::this_thread::sleep_for(delay);
        return inner->capture_blocking(e);
      }
      void capture_exception(const quelk::usage::ErrorCause& c, const BuiltEvent& e) override {
        inner->capture_exception(c, e);
      }
      void flush() override {}
    };
    auto slow = std::make_shared<SlowSink>();
    slow->inner = sink;
    slow->delay = c.answer_after;
    bool consent_given = false;
    const bool result = report_uninstalled(
        path,
        [&](const std::string& id, bool installed, ConsentFlag consent) {
          EXPECT_EQ(id, kLaunchId);
          EXPECT_TRUE(installed);
          // Records the consent handed to the factory, which must be on for an uninstall send.
          consent_given = consent->load();
          return slow;
        },
        std::chrono::milliseconds(300));
    EXPECT_EQ(result, c.result) << c.name;
    std::this_thread::sleep_for(c.answer_after);  // let a late answer finish before the sink is checked
    // The lock guards the count against a send that may still be running on another thread.
    std::lock_guard l(sink->m);
    EXPECT_EQ(sink->blocking.size(), c.sends) << c.name;
    if (c.sends) {
      EXPECT_TRUE(consent_given);
      EXPECT_EQ(sink->blocking[0].event, "app_uninstalled");
    }
  }
}

}  // namespace
}  // namespace pelorin
