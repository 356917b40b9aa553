#pragma once
// What the updater proves about a release before it fetches it and about a package before the
// installer framework may keep it: the release entry of the feed, the package's file name, and the
// whole "-full.nupkg" package in memory (its archive layout, every entry's name, place and size, and
// its note). The check hands back the program files that the update then unpacks to read their
// signatures and marks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_core/version.hpp"
#include "updates/failure.hpp"
#include "updates/package_paths.hpp"
#include "updates/zip.hpp"

namespace pelorin {

// One release of the feed, in the form the installer framework takes and hands back.
struct ReleaseEntry {
  std::string PackageId;
  std::string Version;
  std::string Type;
  std::string FileName;
  std::string SHA1;
  std::string SHA256;
  std::string NotesMarkdown;
  std::string NotesHtml;
  std::uint64_t Size = 0;
  bool operator==(const ReleaseEntry&) const = default;
};

inline constexpr std::string_view kProgramFileName = "pelorin.exe";
inline constexpr std::string_view kMainProgramPath = "lib/app/pelorin.exe";
inline constexpr std::uint64_t kMaxPackageSize = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kUnpackBudget = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxNoteSize = 1048576;
// The processor architecture that a package's note may name: the one this program is built for,
// taken from the compiler's target so that every build host gives the same. A package built for
// another one could not run here.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kProgramArchitecture = "x64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view kProgramArchitecture = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kProgramArchitecture = "arm64";
#else
#error "the updater knows no package architecture for this target"
#endif
// The version of the installer framework's client that the program carries; a package's helper
// gives it as its file version, followed by 0.
inline constexpr std::string_view kFrameworkClientVersion = "1.2.161";

// The note's name: the application id followed by ".nuspec".
std::string note_name();

struct ProgramFile {
  std::string name;       // in the package
  std::string extension;  // ".exe" or ".dll"
  std::uint64_t index = 0;
  bool helper = false;
  bool main = false;
  bool operator==(const ProgramFile&) const = default;
};

bool check_release_entry(const ReleaseEntry& entry);
bool is_plain_package_name(std::string_view name);
std::optional<std::string> program_extension(std::string_view name);

// Opens the package's bytes as a zip archive; "the package is no zip file that can be read: {}".
quelk::Result<ZipArchive, UpdateFailure> open_package(std::string_view bytes);

// Reads an entry to its end, one piece of at most `chunk`'s size at a time, and hands each piece to
// `take`. Before each read it looks at `stop`: a quit ends the read at once with
// UpdateFailure::quitting(), however much of the entry is left (an entry may unpack into hundreds of
// MiB, or run for as long without yielding a byte: each read uses at most kZipReadInput packed
// bytes). A fault of the data fails with `unreadable` followed by the reader's text; a failure that
// `take` gives ends the read with it.
std::optional<UpdateFailure> read_entry_pieces(
    ZipEntryReader& reader, std::span<std::uint8_t> chunk, const std::atomic<bool>& stop, std::string_view unreadable,
    const std::function<std::optional<UpdateFailure>(std::string_view piece)>& take);

// The whole package check: the program files, helper first, then in archive order.
quelk::Result<std::vector<ProgramFile>, UpdateFailure> check_package(std::string_view bytes,
                                                                     const quelk::Version& version,
                                                                     const std::atomic<bool>& stop);

// The rules of one note (the package's ".nuspec" or an "sq.version"); the failure text begins with
// the note's name.
std::optional<std::string> check_note(std::string_view entry_name, std::string_view data,
                                      const quelk::Version& version);

bool is_utf8(std::string_view text);

}  // namespace pelorin
