/*
 * Checks the names of one package's entries, one at a time in archive order, and gathers what a
 * check of the whole set needs. PackagePaths::add splits each name on "/" and holds every piece to
 * piece_fault. seen_ catches names that differ only in letter case. For names under the app
 * folder, add works out where each file lands once installed, records it in targets_, and records
 * every folder on the way in folders_. finish compares the two sets, so it is called only after
 * the last add.
 */
#include "updates/package_paths.hpp"

#include <algorithm>

namespace pelorin {

namespace {

bool is_plain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
         c == '_' || c == '-' || c == '+' || c == '(' || c == ')' || c == '[' || c == ']';
}

// Why a piece of a path between "/" is not one that every system unpacks under its own name, or
// nothing. ASCII only: the framework and the file systems would each map other letters their own way.
const char* piece_fault(std::string_view piece) {
  // An empty piece comes from "a//b", from a leading "/", or from the name "/". A folder's single
  // trailing "/" has already been stripped by add.
  if (piece.empty()) return "a piece between \"/\" is empty";
  if (piece.front() == ' ') return "a piece begins with a blank";
  if (piece.back() == '.' || piece.back() == ' ') return "a piece ends in a dot or a blank";
  if (is_reserved_name(piece)) return "a piece is the name of a device";
  for (const char c : piece)
    if (!is_plain_char(c)) return "it holds a character other than ASCII letters and digits, blank and . _ - + ( ) [ ]";
  return nullptr;
}

std::string with_text_replaced(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_reserved_name(std::string_view name) {
  // The stem is the name up to its first dot, with trailing blanks dropped and letters
  // upper-cased, so "con .txt" gives "CON". An empty name gives an empty stem, which is not
  // reserved.
  std::string stem(name.substr(0, std::min(name.find('.'), name.size())));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Only one digit may follow COM or LPT: "COM1" and "lpt9.log" are reserved, but "COM10" is not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

bool is_note_entry(std::string_view name) {
  if (name.ends_with('/')) return false;
  const std::string low = ascii_lower(name);
  // No "/": npos + 1 is 0, the whole name.
  const std::string_view own = std::string_view(low).substr(low.rfind('/') + 1);
  return low.ends_with(".nuspec") || own == kFrameworkNoteName;
}

std::optional<std::string> PackagePaths::add(const std::string& name) {
  const bool folder = name.ends_with('/');
  const std::string_view bare = std::string_view(name).substr(0, folder ? name.size() - 1 : name.size());
  for (std::size_t start = 0;;) {
    const std::size_t slash = bare.find('/', start);
    const std::size_t length = slash == std::string_view::npos ? std::string_view::npos : slash - start;
    if (const char* fault = piece_fault(bare.substr(start, length))) return std::string("is not plain: ") + fault;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const bool in_app = name.starts_with(kAppFolder) && name.size() > kAppFolder.size();
  const std::string rest = in_app ? name.substr(kAppFolder.size()) : std::string();
  const std::string low = ascii_lower(rest);
  if (in_app) {
    // The text "lib/" is matched anywhere in the lowered rest, not only as a whole piece. So
    // "lib/net/x.dll" is refused, and so is "mylib/a/b", because a "/" follows the match.
    if (const auto at = low.find("lib/"); at != std::string::npos && low.find('/', at + 4) != std::string::npos)
      return std::string("holds lib/<name>/ a second time");
    std::string_view unslashed = low;
    while (unslashed.ends_with('/')) unslashed.remove_suffix(1);
    if (unslashed.ends_with("__symlink")) return std::string("ends in __symlink, which Velopack makes a link of");
    // The comparison with kHelperName keeps letter case. Only "Squirrel.exe" directly in the app
    // folder passes; "squirrel.exe" and "tools/Squirrel.exe" are refused.
    if (!folder && low.ends_with("squirrel.exe") && rest != kHelperName)
      return std::string("ends in Squirrel.exe, and only lib/app/Squirrel.exe may");
  }
  if (!seen_.insert(ascii_lower(name)).second) return std::string("is in the package twice, in letters of either case");
  if (!in_app) return std::nullopt;
  // Where it lands: the helper becomes Update.exe beside the app's folder, and a stub the program it
  // starts there; every other file keeps its place.
  std::string target = low;
  if (!folder) {
    const std::string own = rest.substr(rest.rfind('/') == std::string::npos ? 0 : rest.rfind('/') + 1);
    if (rest == kHelperName) target = "../update.exe";
    else if (own.ends_with("_ExecutionStub.exe"))
      target = "../" + ascii_lower(with_text_replaced(own, "_ExecutionStub.exe", ".exe"));
    if (target == "../update.exe" && rest != kHelperName)
      return std::string("lands on Update.exe, where only the helper lands");
  }
  // Every prefix before a "/" becomes a folder, and emplace keeps the first entry that named it.
  // "x/y/z.dll" records "x" and "x/y".
  for (std::size_t i = target.find('/'); i != std::string::npos; i = target.find('/', i + 1))
    folders_.emplace(target.substr(0, i), name);
  // Two stubs "a/Foo_ExecutionStub.exe" and "b/Foo_ExecutionStub.exe" both land on "../foo.exe",
  // so the second is refused here.
  if (!folder && !targets_.insert(target).second)
    return std::string("lands on the name of another file of the package");
  return std::nullopt;
}

std::optional<PackagePaths::Fault> PackagePaths::finish() const {
  const std::string note(kFrameworkNoteName);
  // The framework writes sq.version into the app's folder at install, so no package folder may
  // take that name, even when the package has no such file.
  if (const auto it = folders_.find(note); it != folders_.end())
    return Fault{it->second, "the file " + note + " lands on the name of a folder of the package"};
  for (const std::string& target : targets_)
    if (const auto it = folders_.find(target); it != folders_.end())
      return Fault{it->second, "the file " + target + " lands on the name of a folder of the package"};
  return std::nullopt;
}

}  // namespace pelorin
