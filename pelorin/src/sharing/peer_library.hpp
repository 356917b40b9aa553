#pragma once
// The system calls behind the loading of the Peer SDK's library: holding the file while it is checked,
// loading it, finding its functions. Windows: CreateFileW, SetThreadErrorMode, LoadLibraryExW and
// GetProcAddress. Linux: open, dlopen and dlsym.
//
// The library's file name is "peer_ffi.dll" on Windows. Linux keeps the same base name with its own
// suffix, "peer_ffi.so" (no "lib" prefix: the file is opened by its full path, never looked up by the
// linker's naming rules).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "quelk_core/result.hpp"

namespace pelorin {

#ifdef _WIN32
inline constexpr std::string_view kPeerLibraryFileName = "peer_ffi.dll";
#else
inline constexpr std::string_view kPeerLibraryFileName = "peer_ffi.so";
#endif

// The library beside the running program file; a bare file name (which the loader refuses as not a full
// path) when the program's folder cannot be had.
std::filesystem::path peer_library_path();

// Why the file could not be held open.
struct HoldFailure {
  bool not_found = false;  // the file (or its folder) is not there
  std::uint32_t code = 0;  // the system's error code
};

// A loaded library. Loaded libraries are never unloaded: the SDK may still call back into the program,
// and the program may still call its functions, until the process ends.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;
  // The address of the export named `name` (a NUL-terminated name), or null.
  virtual void* find(const char* name) const = 0;
};

class PeerLibrarySystem {
 public:
  virtual ~PeerLibrarySystem() = default;
  // Opens the file for reading; while the returned object lives, others may read the file but not write,
  // rename or delete it (Windows; Linux has no such lock, and the open file only keeps its inode).
  virtual quelk::Result<std::shared_ptr<void>, HoldFailure> hold(const std::filesystem::path& file) = 0;
  // Loads the library at its full path with system error boxes off and its own imports looked for only in
  // its own folder and the system folder (Windows). The system's error code when it fails.
  virtual quelk::Result<std::shared_ptr<LoadedLibrary>, std::uint32_t> load(const std::filesystem::path& file) = 0;
};

// The calls of this system.
std::shared_ptr<PeerLibrarySystem> native_peer_libraries();

}  // namespace pelorin
