/*
 * Tests update_release end to end over an installation folder. A feed entry's package is fetched
 * through FeedSource, checked for size, SHA-256, form, program-file versions and marks, signatures
 * and the file list, and then kept in root/packages with a record. States go to the reporter as
 * Downloading, Ready or Failed, with a log line for each failure. In the ReleaseUpdate fixture,
 * offer writes a package into the feed folder and builds an entry that matches it. run builds the
 * UpdateWork from the feed, the located installation, the command receiver, the flags, the
 * scripted checks and a tmp folder. The scripted checks answer signature queries by file extension
 * and record each path they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "updates/files.hpp"
#include "updates/release_update.hpp"
#include "updates_support.hpp"

namespace pelorin {
namespace {

using Tag = UpdateState::Tag;
using testing::package_items;
using testing::ScriptedChecks;
using testing::item_named;
using testing::ZipItem;

using testing::kV;
using testing::kVersion;
using testing::kFile;

class ReleaseUpdate : public testing::InstallationFolder {
 protected:

  // Puts the package in the feed folder and gives its release entry (size and checksum as given).
  ReleaseEntry offer(const std::string& bytes) {
    // The entry's size and checksum are taken from these exact bytes; tests then change entry
    // fields to make them disagree.
    testing::write_file(dir / "feed" / kFile, bytes);
    ReleaseEntry e;
    e.PackageId = "Vantorel.Pelorin";
    e.Version = kV;
    e.Type = "Full";
    e.FileName = kFile;
    e.SHA256 = sha256_hex(bytes);
    e.Size = bytes.size();
    return e;
  }

  bool run(const ReleaseEntry& entry) { return run(entry, FolderOrigin{dir / "feed"}); }
  bool run(const ReleaseEntry& entry, FeedOrigin origin) {
    // The installation is found from root/current, where the manager that update_release works on
    // lives.
    auto manager = locate_installation(root / "current");
    EXPECT_TRUE(manager.ok());
    FeedSource feed(std::move(origin), shared);
    // The command receiver is taken here, so tests can queue commands on commands.first before
    // running.
    UpdateWork work{feed, **manager, commands.second, flags, checks, dir / "tmp"};
    // The tests expect true only when a Quit command ended the work, and false otherwise.
    return update_release(reporter, entry, kVersion, work);
  }

  // With nothing posted, last() gives a default UpdateState.
  UpdateState last() const { return posted.empty() ? UpdateState{} : posted.back(); }
  std::string last_line() const { return lines.empty() ? "" : lines.back(); }
  bool kept() const { return std::filesystem::exists(root / "packages" / kFile); }
  std::size_t files_in(const std::filesystem::path& folder) const {
    std::size_t n = 0;
    // Counts only the folder's direct entries.
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  }

  std::shared_ptr<UpdateShared> shared = std::make_shared<UpdateShared>();
  std::pair<quelk::Sender<UpdateCommand>, quelk::Receiver<UpdateCommand>> commands = quelk::channel<UpdateCommand>();
  UpdateFlags flags;
  ScriptedChecks checks;
  std::vector<UpdateState> posted;
  std::vector<std::string> lines;
  // posted and lines collect every state and log line. reporter.held also tells whether a package
  // is held as kept.
  UpdateReporter reporter{[this](const UpdateState& s) { posted.push_back(s); },
                          [this](std::string_view l) { lines.emplace_back(l); }};
};

TEST_F(ReleaseUpdate, KeepsAPackageThatPassesEveryCheck) {
  ReleaseEntry entry = offer(testing::good_package(kV));
  // The checksum is given in lower case and still matches.
  entry.SHA256 = ascii_lower(entry.SHA256);
  EXPECT_FALSE(run(entry));
  ASSERT_EQ(posted.size(), 2u) << last_line();
  EXPECT_EQ(posted[0].tag, Tag::Downloading);
  EXPECT_EQ(posted[1].tag, Tag::Ready);
  EXPECT_EQ(posted[1].version, kVersion);
  EXPECT_TRUE(reporter.held);
  EXPECT_TRUE(kept());
  // The three entries are the package, the lock's file and the record.
  EXPECT_EQ(files_in(root / "packages"), 3u) << "no partial file stays; the lock's file does, unlocked, and the record";
  const auto record = read_kept_record(root / "packages");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->file_name, kFile);
  EXPECT_EQ(record->size, entry.Size);
  EXPECT_EQ(record->sha256, entry.SHA256);
  // The lock can be taken again, so the run released it.
  EXPECT_TRUE(FileLock::try_lock(root / "packages" / ".velopack_lock").ok());
  EXPECT_EQ(files_in(dir / "tmp"), 0u) << "unpacked program files are deleted";
  EXPECT_EQ(flags.install.load(), UpdateFlags::kFree);
  EXPECT_TRUE(lines.empty());

  // Kept already: the framework answers at once and nothing is written again.
  posted.clear();
  // A second run with the same entry reports Ready again.
  EXPECT_FALSE(run(entry));
  EXPECT_EQ(last().tag, Tag::Ready);
}

TEST_F(ReleaseUpdate, RefusesDownloadsThatDifferFromTheList) {
  const std::string bytes = testing::good_package(kV);
  ReleaseEntry longer = offer(bytes);
  // One byte more than the real size: the download is fully read and then refused for its size.
  longer.Size += 1;
  run(longer);
  EXPECT_EQ(last_line(), "update: the download failed: " + kFile + " has " + std::to_string(bytes.size()) +
                             " bytes, and the list gives it " + std::to_string(bytes.size() + 1));
  EXPECT_EQ(last().reason, 11);

  ReleaseEntry shorter = offer(bytes);
  // One byte fewer trips the fetch's size limit instead, so the text differs while the reason
  // stays 11.
  shorter.Size -= 1;
  run(shorter);
  EXPECT_NE(last_line().find("is longer than the"), std::string::npos) << last_line();
  EXPECT_EQ(last().reason, 11);

  ReleaseEntry other = offer(bytes);
  other.SHA256 = std::string(64, '0');
  run(other);
  EXPECT_EQ(last_line(), "update: the download failed: " + kFile + " has the SHA-256 checksum " + sha256_hex(bytes) +
                             ", and the list gives it " + std::string(64, '0'));

  ReleaseEntry delta = offer(bytes);
  // Only a "Full" entry is taken; a "Delta" entry is refused with reason 12, and nothing is kept.
  delta.Type = "Delta";
  run(delta);
  EXPECT_EQ(last_line(), "update: the download failed: the list does not offer " + kFile + " as a package that the app takes");
  EXPECT_EQ(last().reason, 12);
  EXPECT_FALSE(kept());
}

TEST_F(ReleaseUpdate, ProgramFilesOfTheWrongKindAreRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<ZipItem>&)> change;
    bool own_signed;
    std::string text;
  };
  // Indexes: 6 is the main program, 7 the helper, 9 helper.dll. The helper must give file version
  // 1.2.161.0. The library with the mark is caught only in a signed run, where libraries are
  // unpacked and looked at.
  const Case cases[] = {
      {"main program of another version",
       [](auto& i) { i[6].data = testing::program_file(quelk::FileVersion{6, 8, 0, 1}, true); }, false,
       "lib/app/pelorin.exe gives 6.8.0.1, and the list offers the version 6.8.0"},
      {"main program without a version", [](auto& i) { i[6].data = testing::program_file(std::nullopt, true); }, false,
       "lib/app/pelorin.exe gives no file version, and the list offers the version 6.8.0"},
      {"main program without the mark", [](auto& i) { i[6].data = testing::main_program(kV, false); }, false,
       "lib/app/pelorin.exe does not hold the mark of the main program of the app"},
      {"helper of another version",
       [](auto& i) { i[7].data = testing::program_file(quelk::FileVersion{1, 2, 160, 0}, false); }, false,
       "lib/app/Squirrel.exe gives 1.2.160.0, and the helper of a package has to give the file version 1.2.161.0"},
      {"library with the mark", [](auto& i) { i[9].data = testing::main_program(kV, true); }, true,
       "lib/app/helper.dll holds the mark of the main program of the app, and is not the main program"},
  };
  for (const Case& c : cases) {
    auto items = package_items(kV);
    c.change(items);
    // The scripted checks are shared across cases, so they are reset each time.
    checks.own = c.own_signed ? testing::signed_by("Vantorel") : quelk::Signature{quelk::NotSigned{}};
    checks.by_extension.clear();
    if (c.own_signed) {
      checks.by_extension.emplace(".exe", testing::signed_by("Vantorel"));
      checks.by_extension.emplace(".dll", testing::signed_by("Vantorel"));
    }
    EXPECT_FALSE(run(offer(testing::build_zip(items))));
    EXPECT_EQ(last_line(), "update: the package was refused: " + c.text) << c.name;
    EXPECT_EQ(last().tag, Tag::Failed) << c.name;
    EXPECT_EQ(last().reason, 12) << c.name;
    EXPECT_EQ(files_in(dir / "tmp"), 0u) << c.name;
    EXPECT_FALSE(kept()) << c.name;
  }
}

TEST_F(ReleaseUpdate, AnUnsignedProgramOnlyLooksAtTheMainProgramTheHelperAndTheList) {
  auto items = package_items(kV);
  items[9].data = testing::main_program(kV, true);  // a library with the mark, never unpacked here
  // relist rewrites the file list to match the changed items, so only the mark is out of place. An
  // unsigned program never asks for a signature, does not look at the library, and keeps the
  // package.
  testing::relist(items);
  EXPECT_FALSE(run(offer(testing::build_zip(items))));
  EXPECT_EQ(last().tag, Tag::Ready) << last_line();
  EXPECT_TRUE(checks.checked.empty()) << "no signature is asked for";
}

TEST_F(ReleaseUpdate, PublisherChecks) {
  const std::string bytes = testing::good_package(kV);
  const std::string refused = "update: the package was refused: version 6.8.0 is not signed by this publisher";

  // With unsigned programs not allowed, an unsigned run refuses the release with reason 14.
  quelk::allow_unsigned_program_to_accept_files(false);
  run(offer(bytes));
  EXPECT_EQ(last_line(), refused) << "an unsigned program takes no package outside a test build";
  EXPECT_EQ(last().reason, 14);

  checks.own = testing::signed_by("Vantorel");
  checks.by_extension.emplace(".exe", testing::signed_by("Vantorel"));
  // The .dll is signed by another publisher, so the package is refused. Every file that was
  // checked sat in tmp, under a name built from the package id and this process's id, and tmp is
  // empty afterwards.
  checks.by_extension.emplace(".dll", testing::signed_by("Somebody else"));
  run(offer(bytes));
  EXPECT_EQ(last_line(), refused);
  EXPECT_EQ(files_in(dir / "tmp"), 0u);
  for (const auto& path : checks.checked) {
    EXPECT_EQ(path.parent_path(), dir / "tmp");
    EXPECT_EQ(path.filename().string().rfind("Vantorel.Pelorin.update-" + std::to_string(current_process_id()) + "-", 0), 0u);
  }

  checks.by_extension.insert_or_assign(".dll", testing::signed_by("Vantorel"));
  lines.clear();
  run(offer(bytes));
  EXPECT_EQ(last().tag, Tag::Ready) << last_line();
  // checked keeps growing across runs. The refused run checked 3 files before stopping at the
  // library of another publisher, and this run checks all 4, so 3 + 4 = 7.
  EXPECT_EQ(checks.checked.size(), 3u + 4u)
      << "a signed program checks program files up to the first of another publisher, and then every one";

  // The program's own signature check fails with NoOwnPath. Reason 13 follows, with no OS code.
  // The kept package is removed and held reset so the run is not answered as already kept.
  checks.own = quelk::err(quelk::FileCheckError{quelk::FileCheckError::Reason::NoOwnPath, 3});
  reporter.held = false;
  std::filesystem::remove(root / "packages" / kFile);
  run(offer(bytes));
  EXPECT_EQ(last().reason, 13) << last_line();
  EXPECT_TRUE(last().has_os_code == false);
}

// The list file binds every other file of the program's folder to the release: a package whose qt.conf,
// QML files or program files were altered, added or left out is refused, as is one that carries an
// older release's list with that release's files, in a signed program and in an unsigned test build
// alike.
TEST_F(ReleaseUpdate, EveryOtherFileOfTheAppIsVouchedForByTheListFile) {
  using Items = std::vector<ZipItem>;
  // The digests are lower-case hex, the form the list uses. The list file is the last item, which
  // is why pop_back and back() reach it.
  const auto genuine = package_items(kV);
  const auto digest = [](const std::string& data) { return ascii_lower(sha256_hex(data)); };
  const auto genuine_digest = [&](std::string_view name) { return digest(item_named(genuine, name).data); };
  const std::string shared_plugins = "[Paths]\nPrefix = .\nPlugins = //fileserver/share/plugins\n";
  const std::string other_qmldir = "module QtQuick.Shapes\nplugin evil\n";
  const std::string list_of = ", and the list of lib/app/pelorin-files.dll gives it ";
  struct Case {
    const char* name;
    std::function<void(Items&)> change;
    std::string text;  // empty: the package is kept
  };
  const Case cases[] = {
      {"qt.conf changed", [&](Items& i) { item_named(i, "lib/app/qt.conf").data = shared_plugins; },
       "lib/app/qt.conf has the SHA-256 checksum " + digest(shared_plugins) + list_of +
           genuine_digest("lib/app/qt.conf")},
      {"a qmldir changed", [&](Items& i) { item_named(i, "lib/app/qml/QtQuick/Shapes/qmldir").data = other_qmldir; },
       "lib/app/qml/QtQuick/Shapes/qmldir has the SHA-256 checksum " + digest(other_qmldir) + list_of +
           genuine_digest("lib/app/qml/QtQuick/Shapes/qmldir")},
      {"an extra .qml", [](Items& i) { i.push_back({"lib/app/qml/QtQuick/Shapes/Extra.qml", "import QtQuick\nItem {}\n"}); },
       "lib/app/qml/QtQuick/Shapes/Extra.qml is not in the list of files of lib/app/pelorin-files.dll"},
      {"an unlisted file", [](Items& i) { i.push_back({"lib/app/plugins/platforms/notes", "x"}); },
       "lib/app/plugins/platforms/notes is not in the list of files of lib/app/pelorin-files.dll"},
      {"a listed file left out",
       [](Items& i) { std::erase_if(i, [](const ZipItem& item) { return item.name == "lib/app/qt.conf"; }); },
       "lib/app/pelorin-files.dll lists lib/app/qt.conf, and it is not there"},
      {"no list", [](Items& i) { i.pop_back(); },
       "the package holds no lib/app/pelorin-files.dll, which vouches for the other files of the app"},
      {"a list file without its list",
       [](Items& i) { i.back().data = testing::program_file(quelk::FileVersion{6, 8, 0, 0}, false); },
       "lib/app/pelorin-files.dll: it carries no list of files"},
      {"a list that cannot be read",
       [&](Items& i) { i.back().data = testing::file_list_program(testing::file_list_text(genuine) + "00  x\n"); },
       "lib/app/pelorin-files.dll: its list of files cannot be read: line 7 does not begin with 64 lower-case "
       "hexadecimal digits and two spaces"},
      {"an older release's list with its files",
       [&](Items& i) {
         item_named(i, "lib/app/qt.conf").data = shared_plugins;
         // Relisting under 6.7.9 makes the list match the altered qt.conf. It is still refused,
         // because the list file's version is not the offered 6.8.0.
         testing::relist(i, "6.7.9");
       },
       "lib/app/pelorin-files.dll gives 6.7.9.0, and the list offers the version 6.8.0"},
      {"a list file without a version",
       [&](Items& i) { i.back().data = testing::file_list_program(testing::file_list_text(i), std::nullopt); },
       "lib/app/pelorin-files.dll gives no file version, and the list offers the version 6.8.0"},
      {"another program file of the publisher",
       [&](Items& i) { item_named(i, "lib/app/helper.dll").data = testing::program_file(quelk::FileVersion{0, 9, 0, 0}, false); },
       "lib/app/helper.dll has the SHA-256 checksum " +
           digest(testing::program_file(quelk::FileVersion{0, 9, 0, 0}, false)) + list_of +
           genuine_digest("lib/app/helper.dll")},
      {"a qmldir that begins with MZ, not listed",
       [](Items& i) { i.push_back({"lib/app/qml/QtQuick/Extra/qmldir", "MZmodule QtQuick.Extra\n"}); },
       "lib/app/qml/QtQuick/Extra/qmldir is not in the list of files of lib/app/pelorin-files.dll"},
      {"a qtlogging.ini that begins with MZ, not listed",
       [](Items& i) { i.push_back({"lib/app/qtlogging.ini", "MZ[Rules]\n"}); },
       "lib/app/qtlogging.ini is not in the list of files of lib/app/pelorin-files.dll"},
      {"files that begin with MZ, listed",
       [](Items& i) {
         // The swap keeps the list file last before relisting.
         i.push_back({"lib/app/qml/QtQuick/Extra/qmldir", "MZmodule QtQuick.Extra\n"});
         std::swap(i[i.size() - 1], i[i.size() - 2]);
         testing::relist(i);
       },
       ""},
      {"the genuine set", [](Items&) {}, ""},
  };
  // Every case runs once with signed checks and once as an unsigned test build. The kept package
  // and held flag are reset each time, so every run takes the full path.
  for (const bool own_signed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (own_signed ? ", signed" : ", unsigned test build"));
      std::filesystem::remove(root / "packages" / kFile);
      reporter.held = false;
      lines.clear();
      checks.own = own_signed ? testing::signed_by("Vantorel") : quelk::Signature{quelk::NotSigned{}};
      checks.by_extension.clear();
      if (own_signed) {
        checks.by_extension.emplace(".exe", testing::signed_by("Vantorel"));
        checks.by_extension.emplace(".dll", testing::signed_by("Vantorel"));
      }
      Items items = genuine;
      c.change(items);
      EXPECT_FALSE(run(offer(testing::build_zip(items))));
      if (c.text.empty()) {
        EXPECT_EQ(last().tag, Tag::Ready) << last_line();
        EXPECT_TRUE(kept());
        continue;
      }
      EXPECT_EQ(last_line(), "update: the package was refused: " + c.text);
      EXPECT_EQ(last().tag, Tag::Failed);
      EXPECT_EQ(last().reason, 12);
      EXPECT_FALSE(kept());
      EXPECT_EQ(files_in(dir / "tmp"), 0u);
    }
  }
}

// Whether this process still holds the file open in a way that keeps others from writing it.
bool held_against_writers(const std::filesystem::path& file) {
#ifdef _WIN32
  // The open asks for write access while allowing every kind of sharing. It fails with a sharing
  // violation only if another open handle denies write sharing.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
#else
  // No share modes here: the file is at least still open in this process.
  std::error_code ec;
  // A canonical path is compared with each link in /proc/self/fd. If listing the folder fails, ec
  // is set and the loop finds nothing, so the answer is false.
  const auto target = std::filesystem::canonical(file, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == target) return true;
  return false;
#endif
}

// An unpacked program file stays open, shared for reading only, while its signature, version and mark
// are read.
TEST_F(ReleaseUpdate, AnUnpackedProgramFileStaysOpenWhileItIsChecked) {
  checks.own = testing::signed_by("Vantorel");
  checks.by_extension.emplace(".exe", testing::signed_by("Vantorel"));
  checks.by_extension.emplace(".dll", testing::signed_by("Vantorel"));
  std::vector<std::pair<std::string, bool>> held;
  // during_check runs while each program file is checked, and all 4 must be held then.
  checks.during_check = [&](const std::filesystem::path& file) {
    held.emplace_back(path_text(file.filename()), held_against_writers(file));
  };
  EXPECT_FALSE(run(offer(testing::good_package(kV))));
  EXPECT_EQ(last().tag, Tag::Ready) << last_line();
  ASSERT_EQ(held.size(), 4u);
  for (const auto& [name, yes] : held) EXPECT_TRUE(yes) << name;
  EXPECT_EQ(files_in(dir / "tmp"), 0u);
}

TEST_F(ReleaseUpdate, QuitDuringTheChecksEndsWithoutAReport) {
  // CheckNow and then Quit are queued before the run starts. The run returns true, posts no line
  // and keeps nothing.
  commands.first.send(UpdateCommand::CheckNow);
  commands.first.send(UpdateCommand::Quit);
  EXPECT_TRUE(run(offer(testing::good_package(kV))));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(kept());
}

TEST_F(ReleaseUpdate, AStopBeforeTheInstallSectionsIsTheAppQuitting) {
  // kQuitting on the install flag refuses the package with reason 17. A set stop flag instead
  // fails the download itself, and the text names the file's path.
  flags.install = UpdateFlags::kQuitting;
  EXPECT_FALSE(run(offer(testing::good_package(kV))));
  EXPECT_EQ(last_line(), "update: the package was refused: the app is quitting");
  EXPECT_EQ(last().reason, 17);

  flags.install = UpdateFlags::kFree;
  flags.stop = true;
  run(offer(testing::good_package(kV)));
  EXPECT_EQ(last_line(), "update: the download failed: " + path_text(dir / "feed" / kFile) + ": the app is quitting");
}

// A quit that comes once the list file is checked, the last step before the listed files are hashed,
// ends the hash pass: the package is refused as the app quitting and not kept.
TEST_F(ReleaseUpdate, AQuitBeforeTheListedFilesAreHashedEndsTheHashPass) {
  const auto items = package_items(kV);
  checks.own = testing::signed_by("Vantorel");
  checks.by_extension.emplace(".exe", testing::signed_by("Vantorel"));
  checks.by_extension.emplace(".dll", testing::signed_by("Vantorel"));
  // Unpacked files end in "-<index>.dll"; the list file is item 14 of the 15, so "-14.dll" picks
  // it out.
  const std::string list_file = "-" + std::to_string(items.size() - 1) + ".dll";
  ASSERT_EQ(items.back().name, kFileListPath);
  checks.during_check = [&](const std::filesystem::path& file) {
    if (path_text(file.filename()).ends_with(list_file)) flags.stop = true;
  };
  EXPECT_FALSE(run(offer(testing::build_zip(items))));
  EXPECT_TRUE(flags.stop) << "the list file was checked";
  EXPECT_EQ(last_line(), "update: the package was refused: the app is quitting");
  EXPECT_EQ(last().reason, 17);
  EXPECT_FALSE(kept());
  EXPECT_EQ(files_in(dir / "tmp"), 0u);
}

// A quit while one program file is checked leaves the rest of the package's program files unpacked.
TEST_F(ReleaseUpdate, AQuitWhileProgramFilesAreCheckedUnpacksNoMore) {
  checks.own = testing::signed_by("Vantorel");
  checks.by_extension.emplace(".exe", testing::signed_by("Vantorel"));
  checks.by_extension.emplace(".dll", testing::signed_by("Vantorel"));
  int checked = 0;
  checks.during_check = [&](const std::filesystem::path&) {
    ++checked;
    // The stop is set during the first check, so only one file is checked and tmp is left empty.
    flags.stop = true;
  };
  EXPECT_FALSE(run(offer(testing::good_package(kV))));
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(last_line(), "update: the package was refused: the app is quitting");
  EXPECT_FALSE(kept());
  EXPECT_EQ(files_in(dir / "tmp"), 0u);
}

TEST_F(ReleaseUpdate, AFailedKeepLeavesNothingBehind) {
  // Another holder keeps the framework's lock through all four attempts.
  std::filesystem::create_directories(root / "packages");
  // The test holds the lock itself. The keep fails with reason 15, only the lock's file stays in
  // packages, the held package is emptied and the install flag returns to kFree.
  auto held = FileLock::try_lock(root / "packages" / ".velopack_lock");
  ASSERT_TRUE(held.ok());
  run(offer(testing::good_package(kV)));
  EXPECT_EQ(last().tag, Tag::Failed);
  EXPECT_EQ(last().reason, 15);
  EXPECT_NE(last_line().find("update: the package could not be kept: the lock file"), std::string::npos) << last_line();
  EXPECT_EQ(files_in(root / "packages"), 1u);
  EXPECT_FALSE(shared->held) << "the held package is emptied";
  EXPECT_EQ(flags.install.load(), UpdateFlags::kFree);
}

TEST_F(ReleaseUpdate, AFailedKeepWhileAnOlderVersionWaitsShowsIt) {
  // 6.7.9 waits from an earlier run.
  testing::keep_package(root / "packages", "Vantorel.Pelorin-6.7.9-full.nupkg", testing::good_package("6.7.9"));
  // 6.7.9 is held as kept. A failed keep of 6.8.0 then reports Ready with 6.7.9, and held stays
  // true.
  reporter.held = true;
  reporter.held_version = {6, 7, 9};
  auto held = FileLock::try_lock(root / "packages" / ".velopack_lock");
  ASSERT_TRUE(held.ok());
  run(offer(testing::good_package(kV)));
  EXPECT_EQ(last().tag, Tag::Ready);
  EXPECT_EQ(last().version, (quelk::Version{6, 7, 9}));
  EXPECT_TRUE(reporter.held);
}

TEST_F(ReleaseUpdate, ALockFileLeftByACrashDoesNotBlockTheKeep) {
  // The file of a lock whose holder died: nobody holds the lock itself.
  testing::write_file(root / "packages" / ".velopack_lock", "4242");
  run(offer(testing::good_package(kV)));
  EXPECT_EQ(last().tag, Tag::Ready) << last_line();
  EXPECT_TRUE(kept());
}

TEST_F(ReleaseUpdate, AKeptFileCountsOnlyWhenItIsThePackageOfTheList) {
  const std::string good = testing::good_package(kV);
  const struct {
    const char* name;
    std::string present;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"same size, other bytes", std::string(good.size(), 'x')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // A file already at the package's path that does not match the entry is replaced by a fresh
    // fetch of the good bytes.
    testing::write_file(root / "packages" / kFile, c.present);
    posted.clear();
    run(offer(good));
    EXPECT_EQ(last().tag, Tag::Ready) << c.name << ": " << last_line();
    auto kept_bytes = read_file_limited(root / "packages" / kFile, 1u << 26);
    ASSERT_TRUE(kept_bytes.ok()) << c.name;
    EXPECT_EQ(*kept_bytes, good) << c.name << ": the package is fetched again";
  }
}

// The maker's website as an agent that counts what is asked of it and has no package to give.
class CountingAgent final : public net::HttpAgent {
 public:
  quelk::Result<net::HttpAnswer, net::CallFailure> send(const net::HttpRequest&, const net::BodySink&) override {
    ++requests;
    // Every request counts and fails as HTTP 404.
    return quelk::err(net::CallFailure{{"the server answered with the status 404", std::nullopt,
                                        net::TransferReason::HttpStatus, 404}});
  }
  int requests = 0;
};

// An unsigned program refuses a release before it fetches anything; a signed one (or an unsigned test
// build, which lets itself through) goes on to the download.
TEST_F(ReleaseUpdate, AnUnsignedProgramFetchesNoPackage) {
  const struct {
    const char* name;
    quelk::Signature own;
    bool unsigned_allowed;
    int fetches;
    std::string line;
  } cases[] = {
      {"unsigned", quelk::Signature{quelk::NotSigned{}}, false, 0,
       "update: the package was refused: version 6.8.0 is not signed by this publisher"},
      {"unsigned test build", quelk::Signature{quelk::NotSigned{}}, true, 1,
       "update: the download failed: https://pelorin.example/download/" + kFile +
           " was not read: the server answered with the status 404"},
      {"signed", testing::signed_by("Vantorel"), false, 1,
       "update: the download failed: https://pelorin.example/download/" + kFile +
           " was not read: the server answered with the status 404"},
  };
  const ReleaseEntry entry = offer(testing::good_package(kV));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unsigned-allowed switch is global, so each case sets it. No fetch gives reason 14, and a
    // failed fetch gives 9.
    quelk::allow_unsigned_program_to_accept_files(c.unsigned_allowed);
    checks.own = c.own;
    lines.clear();
    auto agent = std::make_shared<CountingAgent>();
    EXPECT_FALSE(run(entry, WebsiteOrigin{"https://pelorin.example/download", agent}));
    EXPECT_EQ(agent->requests, c.fetches);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    EXPECT_EQ(last().tag, Tag::Failed);
    EXPECT_EQ(last().reason, c.fetches == 0 ? 14 : 9);
  }
}

}  // namespace
}  // namespace pelorin
