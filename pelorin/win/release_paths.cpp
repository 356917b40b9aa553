// Holds a deployed program's folder to the package check's rules on names, before a release lists and
// signs it: a path that the check refuses would make a release that every client refuses.
//   pelorin-release-paths <PATHS   (each path relative to the folder, "/" between folders, a folder's
//                                   with "/" after it, ended by NUL)
// Writes, for each path refused, the path and the reason (each ended by NUL) and exits with 1; 0 when
// every path passes. The paths are taken as the package's lib/app/ holds them, beside what the package
// always holds there: the list file and the installer framework's helper and note (a file of the
// folder by one of those names is the one that the package holds). Any other file that the package
// check would read as a note is refused: whether it passes a note's rules is for the check's reader of
// notes to say, which this checker does not carry, and only the framework's packer writes a note.
// scripts/write-file-list runs it; scripts/windows-program builds it from these sources alone.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "updates/package_paths.hpp"

namespace {

void say(const std::string& path, const std::string& why) {
  std::cout << path << '\0' << why << '\0';
}

}  // namespace

int main(int argc, char**) {
  using namespace pelorin;
  if (argc != 1) {
    std::fputs("usage: pelorin-release-paths <PATHS (NUL after each)\n", stderr);
    return 2;
  }
  const std::string app(kAppFolder);
  PackagePaths paths;
  for (const std::string_view own : {kFileListName, kHelperName, kFrameworkNoteName}) paths.add(app + std::string(own));
  bool refused = false;
  std::string path;
  while (std::getline(std::cin, path, '\0')) {
    if (path == kFileListName || path == kHelperName || path == kFrameworkNoteName) continue;
    const std::string entry = app + path;
    std::optional<std::string> problem = paths.add(entry);
    if (!problem && is_note_entry(entry))
      problem = "is one that the package check reads as a note of the installer framework, which only its packer "
                "writes";
    if (problem) {
      say(path, "the path " + *problem);
      refused = true;
    }
  }
  if (std::cin.bad()) {
    std::fputs("pelorin-release-paths: the paths could not be read\n", stderr);
    return 2;
  }
  if (!refused) {
    if (auto fault = paths.finish()) {
      say(fault->name.substr(app.size()), fault->text);
      refused = true;
    }
  }
  if (!std::cout.flush()) {
    std::fputs("pelorin-release-paths: the refusals could not be written\n", stderr);
    return 2;
  }
  return refused ? 1 : 0;
}
