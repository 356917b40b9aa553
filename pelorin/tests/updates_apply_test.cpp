/*
 * Tests for handing a downloaded package to the installer framework's Update.exe: the argument
 * list for each mode, how those arguments are quoted into one Windows command line, and
 * apply_downloaded_update against a scratch installation. The HandOver fixture installs version
 * 6.7.5 in a temporary folder and routes program starts into a RecordingStarter and log lines into
 * a vector. Each test then checks which program would have run with which arguments, what was
 * logged, and which version the attempt file records. The cases cover handing each version over
 * once except at exit, failures that are logged while the start goes on, and the rule that only a
 * package whose kept record matches its name, size and SHA-256 is handed over.
 */
#include <gtest/gtest.h>

#include "quelk_core/version.hpp"
#include "updates/apply.hpp"
#include "updates/files.hpp"
#include "updates/sha256.hpp"
#include "updates_support.hpp"
#include "usage_test_folder.hpp"

namespace pelorin {
namespace {

using Args = std::vector<std::string>;

// AtLogin differs from the other two modes by adding --silent after --waitPid and passing "--"
// "--startup" at the end for the restarted program; AtStart and AtExit give the same list.
TEST(UpdateExeArguments, EachModeInOrder) {
  const std::filesystem::path package = path_of("C:/r/packages/P-6.8.0-full.nupkg");
  const std::string p = path_text(package);
  struct Case {
    HandOverMode mode;
    Args args;
  };
  const Case cases[] = {
      {HandOverMode::AtStart, {"apply", "--package", p, "--waitPid", "4242", "--root", "C:/r", "--packageDir", "C:/r/packages"}},
      {HandOverMode::AtLogin,
       {"apply", "--package", p, "--waitPid", "4242", "--silent", "--root", "C:/r", "--packageDir", "C:/r/packages", "--", "--startup"}},
      {HandOverMode::AtExit, {"apply", "--package", p, "--waitPid", "4242", "--root", "C:/r", "--packageDir", "C:/r/packages"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(update_exe_arguments(c.mode, package, 4242, "C:/r", "C:/r/packages"), c.args) << static_cast<int>(c.mode);
}

// Expected quoting: plain arguments stay bare even with a trailing backslash, an empty argument
// becomes "", an inner quote becomes \", and in a quoted argument a trailing backslash is doubled
// before the closing quote so that the quote is not escaped.
TEST(UpdateExeArguments, WindowsCommandLineQuotesEachArgument) {
  EXPECT_EQ(windows_command_line("U.exe", {"apply", "a b", "", "x\"y", "end\\", "c:\\p q\\"}),
            L"U.exe apply \"a b\" \"\" \"x\\\"y\" end\\ \"c:\\p q\\\\\"");
}

class HandOver : public testing::TestFolder {
 protected:
  // The installation starts at 6.7.5, the version that counts as running; packages are compared
  // against it.
  void SetUp() override {
    TestFolder::SetUp();
    root = dir / "install";
    testing::make_installation(root, "6.7.5");
    attempt = dir / "update-attempt.txt";
    // The manager is built at each call, so a test can swap make_manager to point at a missing
    // installation.
    deps.make_manager = [this] { return locate_installation(root / "current"); };
    deps.starter = starter;
    // This id becomes the --waitPid value in the expected arguments.
    deps.process_id = 77;
    deps.log = [this](std::string_view l) { lines.emplace_back(l); };
  }
  // A package kept as the updater keeps one: the file and its record.
  void wait_package(const std::string& version) {
    // Writes both the package file and the record that names it, as a download that passed its
    // checks leaves them.
    testing::keep_package(root / "packages", "Vantorel.Pelorin-" + version + "-full.nupkg", testing::good_package(version));
  }
  std::filesystem::path root, attempt;
  std::shared_ptr<testing::RecordingStarter> starter = std::make_shared<testing::RecordingStarter>();
  HandOverDeps deps;
  std::vector<std::string> lines;
};

// Three quiet refusals: no package at all, a package no newer than 6.7.5, and no installation.
// None starts anything, logs anything or writes the attempt file.
TEST_F(HandOver, NothingWaitsOrNotInstalled) {
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtStart, attempt, deps));
  wait_package("6.7.5");  // not newer than what runs
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtStart, attempt, deps));
  deps.make_manager = [] { return locate_installation("/nowhere/current"); };
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtExit, attempt, deps));
  EXPECT_TRUE(starter->calls.empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(std::filesystem::exists(attempt));
}

TEST_F(HandOver, AStartHandsAVersionOverOnce) {
  wait_package("6.8.0");
  EXPECT_TRUE(apply_downloaded_update(HandOverMode::AtStart, attempt, deps));
  ASSERT_EQ(starter->calls.size(), 1u);
  EXPECT_EQ(starter->calls[0].first, root / "Update.exe");
  // The program is Update.exe in the installation root, with process id 77 and the root and
  // packages folders as arguments.
  EXPECT_EQ(starter->calls[0].second,
            update_exe_arguments(HandOverMode::AtStart, root / "packages" / "Vantorel.Pelorin-6.8.0-full.nupkg", 77, root,
                                 root / "packages"));
  // The attempt file records the handed-over version; this record is what later refuses that
  // version at start or login.
  EXPECT_EQ(quelk::read_version_file(attempt), (quelk::Version{6, 8, 0}));

  // The installation failed and the program started again: not handed over a second time.
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtLogin, attempt, deps));
  EXPECT_EQ(starter->calls.size(), 1u);
  // "Restart now" always tries.
  EXPECT_TRUE(apply_downloaded_update(HandOverMode::AtExit, attempt, deps));
  EXPECT_EQ(starter->calls.size(), 2u);

  // A newer version waits: handed over with the restart argument after a start at login.
  wait_package("6.9.0");
  // 6.9.0 is newer than the recorded 6.8.0, so the login start hands it over even though an
  // attempt was already recorded.
  EXPECT_TRUE(apply_downloaded_update(HandOverMode::AtLogin, attempt, deps));
  ASSERT_EQ(starter->calls.size(), 3u);
  EXPECT_EQ(starter->calls[2].second.back(), "--startup");
  EXPECT_EQ(quelk::read_version_file(attempt), (quelk::Version{6, 9, 0}));
  EXPECT_TRUE(lines.empty());
}

TEST_F(HandOver, FailuresAreLoggedAndTheStartGoesOn) {
  wait_package("6.8.0");
  // The starter still records the call when it refuses, so the later check counts this attempt as
  // one.
  starter->refuse = true;
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtStart, attempt, deps));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "the update to version 6.8.0 was not applied: the program could not be started");

  lines.clear();
  starter->refuse = false;
  // A folder where the file should be.
  const auto unwritable = dir / "update-attempt-folder";
  // A non-empty folder sits where the attempt file should go, so the file cannot be written.
  std::filesystem::create_directories(unwritable / "inside");
  EXPECT_FALSE(apply_downloaded_update(HandOverMode::AtStart, unwritable, deps));
  ASSERT_EQ(lines.size(), 1u);
  // Only the prefix is fixed; the rest of the line is the system's error text.
  EXPECT_EQ(lines[0].rfind("the update to version 6.8.0 could not be written down in " + path_text(unwritable) +
                               " as handed over: ",
                           0),
            0u);
  EXPECT_EQ(starter->calls.size(), 1u) << "only the refused start";
  // At exit the hand-over goes on without the file.
  EXPECT_TRUE(apply_downloaded_update(HandOverMode::AtExit, unwritable, deps));
}

// Only the package that was checked and kept goes to Update.exe, checked again when it is taken; the
// waiting package is chosen by the version in its file name.
TEST_F(HandOver, OnlyThePackageItsRecordNamesIsHandedOver) {
  const std::string kept = "Vantorel.Pelorin-6.8.0-full.nupkg";
  const std::string bytes = testing::good_package("6.8.0");
  const KeptRecord record{kept, bytes.size(), sha256_hex(bytes)};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // in the packages folder
    std::optional<KeptRecord> record;
    std::optional<std::string> handed;  // the package file Update.exe gets
    std::string line;                   // the log line, when one is written
    bool forgotten = false;             // the package and its record are deleted
  };
  std::string other = bytes;
  // Flipping one bit keeps the size equal, so the check must fail on the checksum rather than on
  // the size.
  other[other.size() / 2] ^= 0x01;
  const std::string digest = sha256_hex(bytes);
  const Case cases[] = {
      {"the record matches", {{kept, bytes}}, record, kept, ""},
      {"chosen by name: no package is read to find it", {{kept, "not a zip"}},
       KeptRecord{kept, 9, sha256_hex("not a zip")}, kept, ""},
      {"the same name with other bytes", {{kept, other}}, record, std::nullopt,
       "the update to version 6.8.0 was not applied: " + kept + " has the SHA-256 checksum " + sha256_hex(other) +
           ", and its record gives it " + digest + "; it is deleted, and the next check fetches it again",
       true},
      {"the same name, one byte more", {{kept, bytes + "x"}}, record, std::nullopt,
       "the update to version 6.8.0 was not applied: " + kept + " has " + std::to_string(bytes.size() + 1) +
           " bytes, and its record gives it " + std::to_string(bytes.size()) +
           "; it is deleted, and the next check fetches it again",
       true},
      {"no record", {{kept, bytes}}, std::nullopt, std::nullopt,
       "the update to version 6.8.0 was not applied: no record of a checked package names " + kept},
      {"a newer file beside the kept one", {{kept, bytes}, {"Vantorel.Pelorin-6.9.0-full.nupkg", bytes}}, record,
       std::nullopt,
       "the update to version 6.9.0 was not applied: no record of a checked package names Vantorel.Pelorin-6.9.0-full.nupkg"},
      {"an older version than the one that runs", {{"Vantorel.Pelorin-6.7.4-full.nupkg", bytes}},
       KeptRecord{"Vantorel.Pelorin-6.7.4-full.nupkg", bytes.size(), digest}, std::nullopt, ""},
  };
  // Every case runs in both modes with the same expected result, so the package checks do not
  // depend on the mode.
  for (const HandOverMode mode : {HandOverMode::AtStart, HandOverMode::AtExit}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == HandOverMode::AtExit ? ", at exit" : ", at start"));
      // The packages folder, attempt file, calls and log lines are reset so that no case sees what
      // the one before it left behind.
      std::filesystem::remove_all(root / "packages");
      std::filesystem::create_directories(root / "packages");
      std::filesystem::remove(attempt);
      for (const auto& [name, data] : c.files) testing::write_file(root / "packages" / name, data);
      if (c.record) {
        ASSERT_TRUE(write_kept_record(root / "packages", *c.record));
      }
      starter->calls.clear();
      lines.clear();
      EXPECT_EQ(apply_downloaded_update(mode, attempt, deps), c.handed.has_value());
      if (c.handed) {
        ASSERT_EQ(starter->calls.size(), 1u);
        // Index 2 is the value after --package in the argument list.
        EXPECT_EQ(starter->calls[0].second.at(2), path_text(root / "packages" / *c.handed));
        EXPECT_EQ(quelk::read_version_file(attempt), (quelk::Version{6, 8, 0}));
      } else {
        EXPECT_TRUE(starter->calls.empty());
        // Not counted as handed over: a later start may take the package once it is the one kept.
        EXPECT_FALSE(std::filesystem::exists(attempt));
      }
      EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
      // Only a file whose record names it and whose bytes changed is deleted; any other stays.
      for (const auto& [name, data] : c.files)
        EXPECT_EQ(std::filesystem::exists(root / "packages" / name), !(c.forgotten && name == kept)) << name;
      // The record file stays unless the case deleted the mismatched package along with it.
      EXPECT_EQ(std::filesystem::exists(root / "packages" / std::string(kKeptRecordName)),
                c.record.has_value() && !c.forgotten);
    }
  }
}

// The id and the "full" suffix match without regard to case, a pre-release tag stays in the
// version, and a delta package, a two-part version, another id, a missing hyphen or an empty
// version give no version.
TEST(PackageName, TheVersionInAFullPackagesName) {
  const struct {
    const char* name;
    std::optional<std::string> version;
  } cases[] = {
      {"Vantorel.Pelorin-6.8.0-full.nupkg", "6.8.0"},
      {"vantorel.pelorin-6.10.2-FULL.nupkg", "6.10.2"},
      {"Vantorel.Pelorin-6.8.0-beta.1-full.nupkg", "6.8.0-beta.1"},
      {"Vantorel.Pelorin-6.8.0-delta.nupkg", std::nullopt},
      {"Vantorel.Pelorin-6.8-full.nupkg", std::nullopt},
      {"Other.App-6.8.0-full.nupkg", std::nullopt},
      {"Vantorel.Pelorin6.8.0-full.nupkg", std::nullopt},
      {"Vantorel.Pelorin--full.nupkg", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version_in_package_name(c.name, "Vantorel.Pelorin"), c.version) << c.name;
}

}  // namespace
}  // namespace pelorin
