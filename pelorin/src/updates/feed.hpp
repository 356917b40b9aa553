#pragma once
// The program's own update source, handed to the installer framework: the release feed
// releases.win.json (from the maker's website, or from a folder in test builds) and the file of one
// package, written only from bytes that have already passed their checks.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/https.hpp"
#include "quelk_core/result.hpp"
#include "updates/failure.hpp"
#include "updates/release.hpp"

namespace pelorin {

inline constexpr std::string_view kFeedFileName = "releases.win.json";
inline constexpr std::uint64_t kMaxFeedSize = 1048576;
inline constexpr std::uint64_t kFeedTimeLimitSeconds = 60;
inline constexpr std::uint64_t kPackageTimeLimitSeconds = 900;

// An error of the installer framework: its text, and whether it only says that this copy is not an
// installation.
struct FrameworkError {
  std::string text;
  bool not_installed = false;
};

struct FailureDetails {
  std::optional<std::uint32_t> os_code;
  std::uint16_t reason = 0;
  std::uint16_t http_status = 0;
};

struct HeldPackage {
  std::string file_name;
  std::string bytes;
};

// Shared by the thread "updates" and the feed source; each lock only moves or copies a record.
struct UpdateShared {
  std::mutex mutex;
  std::optional<HeldPackage> held;
  std::optional<std::filesystem::path> written;
  std::optional<FailureDetails> last_failure;

  void store_failure(const UpdateFailure& failure);
  // The path last written, with the held package emptied.
  std::optional<std::filesystem::path> take_written_path();
};

// A framework error as an update failure: the stored details when a failure of the feed source caused
// it, else the caller's default reason.
UpdateFailure from_framework(const FrameworkError& error, UpdateShared& shared, UpdateReason default_reason);

struct WebsiteOrigin {
  std::string base;  // the HTTPS address of the folder that holds the feed
  std::shared_ptr<net::HttpAgent> agent;
};
struct FolderOrigin {
  std::filesystem::path folder;
};
using FeedOrigin = std::variant<WebsiteOrigin, FolderOrigin>;

// The feed text as release entries (every entry, checked or not); the reader's refusal as text.
quelk::Result<std::vector<ReleaseEntry>, std::string> parse_feed(std::string_view text);

class FeedSource {
 public:
  FeedSource(FeedOrigin origin, std::shared_ptr<UpdateShared> shared)
      : origin_(std::move(origin)), shared_(std::move(shared)) {}

  // The releases that pass the release entry checks, in feed order.
  quelk::Result<std::vector<ReleaseEntry>, FrameworkError> get_feed();
  // Writes the held package of that file name to `path`; it is moved out of the shared record.
  quelk::Status<FrameworkError> provide_package(const ReleaseEntry& entry, const std::filesystem::path& path);

  // One file of the origin: the feed or a package.
  quelk::Result<std::string, UpdateFailure> fetch(std::string_view file_name, std::uint64_t limit,
                                                  std::uint64_t time_limit_seconds, const std::atomic<bool>& stop);

  UpdateShared& shared() { return *shared_; }

 private:
  FeedOrigin origin_;
  std::shared_ptr<UpdateShared> shared_;
};

}  // namespace pelorin
