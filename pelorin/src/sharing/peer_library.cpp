/*
 * Places the Peer SDK's library in the program's folder, or gives its bare file name when that
 * folder is unknown.
 */
#include "sharing/peer_library.hpp"

#include "install/layout.hpp"

namespace pelorin {

std::filesystem::path peer_library_path() {
  const std::filesystem::path name{std::string(kPeerLibraryFileName)};
  if (auto folder = program_folder()) return *folder / name;
  return name;
}

}  // namespace pelorin
