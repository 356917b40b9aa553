#pragma once
// The list of files that binds a release's folder to the release.
//
// A signature covers only program files, and any file signed by the publisher passes it, an older
// release's too; the program's folder also holds files that the program reads at run time (qt.conf,
// the QML modules' qmldir and .qml files), which would otherwise come unchecked with any package. The
// deploy step therefore signs the program files first and then writes the SHA-256 of every file of
// the folder as shipped, program files included, into a resource of a program file of its own,
// pelorin-files.dll, which carries the release's version and is signed last. A package's check reads
// the list from that file once its signature and version have passed, and every file of the package's
// program folder must then be listed with its hash, and every listed file be there. Only the list file
// itself and what the installer framework adds when it packs (its helper and its note sq.version,
// which keep checks of their own) are not listed.
//
// The list is UTF-8 text, one line per file ending in "\n": 64 lower-case hexadecimal digits of the
// file's SHA-256, two spaces, and the file's path relative to the program's folder with "/" between
// folders; no path twice (in either letter case), none with an empty, "." or ".." piece.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quelk_core/result.hpp"
#include "updates/failure.hpp"
#include "updates/package_paths.hpp"
#include "updates/zip.hpp"

namespace pelorin {

// The list is resource 1 of type RT_RCDATA.
inline constexpr std::uint32_t kFileListResourceType = 10;
inline constexpr std::uint32_t kFileListResourceId = 1;

// Path relative to the program's folder, and its SHA-256 as 64 lower-case hexadecimal digits.
using FileList = std::map<std::string, std::string>;

// The list of a text; the error names the line and what is wrong with it.
quelk::Result<FileList, std::string> parse_file_list(std::string_view text);

// The list that a program file carries in its resource; the error says why there is none.
quelk::Result<FileList, std::string> file_list_of(std::span<const std::uint8_t> program_file);

// Whether the list has to vouch for a file of the program's folder, given its path there: every file
// but the list file and what the installer framework's packer adds, its helper Squirrel.exe beside the
// program and its note sq.version (each has checks of its own). What a file begins with does not count:
// a "qmldir" that begins with "MZ" is read by the program all the same.
bool needs_listing(std::string_view path);

// The first difference between the list and the files found that it has to vouch for (path and
// SHA-256 as in the list), as text; `prefix` is put before each path and `list_name` names the list's
// file.
std::optional<std::string> file_list_difference(const FileList& list, const FileList& found, std::string_view prefix,
                                                std::string_view list_name);

// Every file of the package's program folder that has to be listed, hashed from the archive, against
// the list that the package's checked list file carries. A quit (`stop`) ends the hashing between two
// pieces of a file with UpdateFailure::quitting().
std::optional<UpdateFailure> check_listed_files(const ZipArchive& archive, const FileList& list,
                                                const std::atomic<bool>& stop);

}  // namespace pelorin
