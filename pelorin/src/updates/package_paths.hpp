#pragma once
// The rules that a package's check holds the names of the package's entries to, and the names that the
// program's folder in a package always holds. The release's tools refuse a folder by the same rules
// before they list and sign it (pelorin/win/release_paths.cpp, run by scripts/write-file-list), so
// this part needs nothing but the standard library: the deploy step builds that checker from these
// sources alone.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pelorin {

inline constexpr std::string_view kAppFolder = "lib/app/";
// The installer framework's helper, which its packer puts beside the program with its note sq.version.
inline constexpr std::string_view kHelperName = "Squirrel.exe";
inline constexpr std::string_view kFrameworkNoteName = "sq.version";
// The list of files that binds a release's folder to the release (updates/file_list.hpp).
inline constexpr std::string_view kFileListName = "pelorin-files.dll";
inline constexpr std::string_view kFileListPath = "lib/app/pelorin-files.dll";

// The text with the ASCII letters A to Z in lower case.
std::string ascii_lower(std::string_view text);
// Whether Windows gives the name to a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with any extension).
bool is_reserved_name(std::string_view name);
// Whether the package check reads the entry as a note of the installer framework and holds it to a
// note's rules: a file whose name ends in ".nuspec", or one named sq.version, in any folder and in
// letters of either case.
bool is_note_entry(std::string_view name);

// The names of one package's entries, taken in the archive's order. These rules take in those of the
// list's reader (updates/file_list.cpp): a path that the package check takes, the list takes too.
class PackagePaths {
 public:
  // What is wrong with the next entry's name, in the words that follow "the path NAME"; nothing when
  // the name passes.
  std::optional<std::string> add(const std::string& name);

  // A fault between entries, found once every name is in: a file lands on the name of a folder.
  struct Fault {
    std::string name;  // the first entry inside that folder
    std::string text;  // the whole text, which names the file
  };
  std::optional<Fault> finish() const;

 private:
  std::unordered_set<std::string> seen_;
  // Where each file of the app's folder lands once installed.
  std::unordered_set<std::string> targets_;
  // Each folder that the app's files land in or below, and the first entry that made it one.
  std::unordered_map<std::string, std::string> folders_;
};

}  // namespace pelorin
