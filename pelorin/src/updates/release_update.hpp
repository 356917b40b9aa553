#pragma once
// The update of one release on the thread "updates": download the package, prove that it is the
// maker's and fits the program, and have the installer framework keep it for the next start. Nothing
// from the package runs: program files are unpacked into the temporary folder only to read their
// signatures, versions and marks, and are deleted at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quelk_core/channel.hpp"
#include "quelk_core/version.hpp"
#include "quelk_sys/file_check.hpp"
#include "quelk_sys/pe_file.hpp"
#include "updates/failure.hpp"
#include "updates/feed.hpp"
#include "updates/framework.hpp"

namespace pelorin {

enum class UpdateCommand : std::uint8_t { CheckNow = 0, Quit = 1 };

// What the handle and the thread share: the transfer stop flag and the install flag.
struct UpdateFlags {
  static constexpr std::uint8_t kFree = 0, kInstalling = 1, kQuitting = 2;
  std::atomic<bool> stop{false};
  std::atomic<std::uint8_t> install{kFree};
  bool enter_install() {
    std::uint8_t expected = kFree;
    return install.compare_exchange_strong(expected, kInstalling);
  }
  void leave_install() {
    std::uint8_t expected = kInstalling;
    install.compare_exchange_strong(expected, kFree);
  }
};

// Everything one update uses besides the reporter.
struct UpdateWork {
  FeedSource& feed;
  UpdateManager& manager;
  const quelk::Receiver<UpdateCommand>& commands;
  UpdateFlags& flags;
  quelk::FileChecks& files;
  std::filesystem::path temp_folder;
};

// Takes every waiting command; true when one of them was Quit.
bool drain_for_quit(const quelk::Receiver<UpdateCommand>& commands);

// "{}.{}.{}.{}" or "no file version".
std::string file_version_text(const std::optional<quelk::FileVersion>& version);

// True when the thread must end (Quit came); every failure is reported inside.
bool update_release(UpdateReporter& reporter, const ReleaseEntry& release, const quelk::Version& version,
                    UpdateWork& work);

// Whether the framework's waiting package is of this version and the one the program kept (its record
// names it).
bool framework_holds_version(UpdateManager& manager, const quelk::Version& version);

}  // namespace pelorin
