#pragma once
// Our layer over the outside installer framework: the update manager that checks the feed, keeps a
// package in the installation's packages folder and finds the package that waits for the next start;
// the framework's own reading of a package note; and the start of its Update.exe.
//
// An installation has the framework's layout: the root folder holds Update.exe, the program's folder
// "current" (with the installed note "sq.version") and the folder "packages". A copy that does not
// lie in such a layout is not installed: on Linux no copy ever is.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_core/result.hpp"
#include "updates/feed.hpp"
#include "updates/release.hpp"

namespace pelorin {

// The values of a package note as the framework reads them (leniently: unknown elements are skipped,
// text is trimmed).
struct FrameworkNote {
  std::optional<std::string> id, version, main_exe, title, authors, shortcut_aumid, shortcut_locations,
      runtime_dependencies, channel, os, machine_architecture, os_min_version, splash_progress_color;
};
quelk::Result<FrameworkNote, std::string> read_framework_note(std::string_view text);
// The framework knows the shortcut places Desktop and StartMenuRoot; empty pieces are skipped.
bool shortcut_places_known(std::string_view list);
// The application user model id that the framework gives the program's shortcuts: "velopack." and the
// app id.
std::string shortcut_app_id();

// A semantic version as the framework orders releases: three numbers and an optional pre-release
// (build data is ignored).
struct SemVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  static std::optional<SemVersion> parse(std::string_view text);
};
int compare(const SemVersion& a, const SemVersion& b);

// What the program checked of the package that it had the framework keep: the file name, size and
// SHA-256 that the release list gave. It lies beside the package in the packages folder, and only a
// package that still matches it is handed to Update.exe, which runs what the package holds.
struct KeptRecord {
  std::string file_name;
  std::uint64_t size = 0;
  std::string sha256;  // 64 hexadecimal digits
};
inline constexpr std::string_view kKeptRecordName = "kept-package.json";
quelk::Status<std::string> write_kept_record(const std::filesystem::path& packages_folder, const KeptRecord& record);
// None when the file is missing or not a record.
std::optional<KeptRecord> read_kept_record(const std::filesystem::path& packages_folder);

// The version in the file name of a full package, "<id>-<version>-full.nupkg" (the id in any letter
// case); none for any other name.
std::optional<std::string> version_in_package_name(std::string_view file_name, std::string_view id);

// Why the waiting package's file is not the package its record names (reads and hashes the whole file);
// none when it is. `changed`: the record names the file, and its bytes are not the ones it gives.
struct KeptMismatch {
  std::string text;
  bool changed = false;
};
std::optional<KeptMismatch> kept_package_mismatch(const std::filesystem::path& packages_folder,
                                                  const std::string& file_name);
// Deletes a kept package and its record; the error's text when either is left.
quelk::Status<std::string> forget_kept_package(const std::filesystem::path& packages_folder,
                                               const std::string& file_name);

class UpdateManager {
 public:
  virtual ~UpdateManager() = default;
  // The newest full release of the feed when it is newer than the installed version.
  virtual quelk::Result<std::optional<ReleaseEntry>, FrameworkError> check_for_updates(FeedSource& feed) = 0;
  // The newest full package in the packages folder that is newer than the installed version, by the
  // version in its file name. Its SHA256 is that of the kept record when the record names this file
  // with its present size, else empty (the file is not a package that the program kept).
  virtual std::optional<ReleaseEntry> waiting_package() = 0;
  // Keeps the release's package in the packages folder, written by the feed source, with its record.
  virtual quelk::Status<FrameworkError> download_release(const ReleaseEntry& release, FeedSource& feed) = 0;
  virtual std::filesystem::path root_folder() const = 0;
  virtual std::filesystem::path packages_folder() const = 0;
  virtual std::filesystem::path update_exe() const = 0;
};

using ManagerMaker = std::function<quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError>()>;

// The installation around a program folder (the folder of the running program file).
quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError> locate_installation(
    const std::filesystem::path& program_folder);

// This build's maker: the installation around the running program on Windows; on Linux always "not
// installed".
ManagerMaker system_update_manager();

// Starts a program with an argument list; never through a shell.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // The system's error text when it did not start.
  virtual quelk::Status<std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
};
std::shared_ptr<ProcessStarter> system_process_starter();

// The Windows command line of an argument list, each argument quoted so that the program's own
// parser gives back exactly the list.
std::wstring windows_command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace pelorin
