/*
 * Turns the text of a release's list of files into a map and checks a package's program folder
 * against it. parse_file_list validates each line and refuses a path given twice in any letter
 * case; file_list_of takes that text from a program file's resource. check_listed_files hashes
 * each archive entry of the program folder that needs_listing says must be vouched for. It then
 * hands both maps to file_list_difference, whose first difference becomes a Package failure.
 */
#include "updates/file_list.hpp"

#include <set>
#include <vector>

#include "quelk_sys/pe_file.hpp"
#include "updates/release.hpp"
#include "updates/sha256.hpp"

namespace pelorin {

using quelk::err;

namespace {

bool is_lower_hex(std::string_view text) {
  // Exactly 64 characters, and upper-case digits such as "A" are refused.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A path of the program's folder as the list may give it: relative, "/" between folders, and no
// piece that is empty, "." or "..", holds a "\" or a control character.
bool is_listed_path(std::string_view path) {
  // Walks the pieces between slashes; a path that is empty, starts or ends with "/", or holds "//"
  // yields an empty piece and is refused.
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    for (const char c : piece)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

quelk::Result<FileList, std::string> parse_file_list(std::string_view text) {
  if (!is_utf8(text)) return err(std::string("the list is not text in UTF-8"));
  // Since every non-empty text ends in "\n", each find below succeeds and end is never npos; an
  // empty text gives an empty list.
  if (!text.empty() && !text.ends_with('\n')) return err(std::string("the list does not end in a line break"));
  FileList list;
  std::set<std::string> lower;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::string where = "line " + std::to_string(++number) + " ";
    // 66 is the 64 digits and the two spaces; a line of exactly 66 characters leaves an empty
    // path, which is_listed_path refuses.
    if (line.size() < 66 || !is_lower_hex(line.substr(0, 64)) || line.substr(64, 2) != "  ")
      return err(where + "does not begin with 64 lower-case hexadecimal digits and two spaces");
    const std::string_view path = line.substr(66);
    if (!is_listed_path(path)) return err(where + "gives a path that is not a plain path inside the folder");
    // Duplicates are caught on the lower-cased path, so "A.dll" after "a.dll" is refused while the
    // map keys keep their letter case.
    if (!lower.insert(ascii_lower(path)).second) return err(where + "gives a path a second time");
    list.emplace(std::string(path), std::string(line.substr(0, 64)));
  }
  return list;
}

quelk::Result<FileList, std::string> file_list_of(std::span<const std::uint8_t> program_file) {
  const auto data = quelk::resource_data(program_file, kFileListResourceType, kFileListResourceId);
  if (!data) return err(std::string("it carries no list of files"));
  auto list = parse_file_list(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!list) return err("its list of files cannot be read: " + list.error());
  return list;
}

bool needs_listing(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view own = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The list and helper names must equal the whole path, so they are skipped only at the folder's
  // top; the note name is matched on the last piece, in any letter case and in any folder.
  return path != kFileListName && path != kHelperName && ascii_lower(own) != kFrameworkNoteName;
}

std::optional<std::string> file_list_difference(const FileList& list, const FileList& found, std::string_view prefix,
                                                std::string_view list_name) {
  const std::string p(prefix), name(list_name);
  // Files found are checked first, so an unlisted or changed file is reported before a missing
  // one; within each pass the maps' sorted path order decides which comes first.
  for (const auto& [path, digest] : found) {
    const auto listed = list.find(path);
    if (listed == list.end()) return p + path + " is not in the list of files of " + name;
    if (listed->second != digest)
      return p + path + " has the SHA-256 checksum " + digest + ", and the list of " + name + " gives it " + listed->second;
  }
  for (const auto& [path, digest] : list)
    if (!found.contains(path)) return name + " lists " + p + path + ", and it is not there";
  return std::nullopt;
}

std::optional<UpdateFailure> check_listed_files(const ZipArchive& archive, const FileList& list,
                                                const std::atomic<bool>& stop) {
  auto refused = [](std::string text) { return UpdateFailure::make(std::move(text), UpdateReason::Package); };
  FileList found;
  std::vector<std::uint8_t> chunk(65536);
  for (std::size_t index = 0; index < archive.size(); ++index) {
    const std::string& name = archive.info(index).name;
    // Folder entries (names ending in "/") and entries outside the program folder are not hashed.
    if (!name.starts_with(kAppFolder) || name.ends_with('/')) continue;
    const std::string_view rest = std::string_view(name).substr(kAppFolder.size());
    if (!needs_listing(rest)) continue;
    const std::string unreadable = name + " of the package was not read for its check: ";
    auto reader = archive.entry(index);
    if (!reader) return refused(unreadable + reader.error().text);
    Sha256 digest;
    if (auto failed = read_entry_pieces(*reader, chunk, stop, unreadable, [&](std::string_view piece) {
          digest.update(piece);
          return std::optional<UpdateFailure>();
        }))
      return failed;
    found.emplace(std::string(rest), ascii_lower(sha256_hex(digest.finish())));
  }
  if (auto difference = file_list_difference(list, found, kAppFolder, kFileListPath)) return refused(*difference);
  return std::nullopt;
}

}  // namespace pelorin
