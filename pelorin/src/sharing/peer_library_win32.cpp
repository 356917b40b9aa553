/*
 * Windows side of PeerLibrarySystem. hold opens the file for reading and shares it only with
 * readers, so it cannot be written, renamed or deleted while it is checked and loaded. load runs
 * LoadLibraryExW with the thread's error boxes off and a narrowed import search, then puts the
 * thread's old error mode back. Win32Library finds exports with GetProcAddress, and its module is
 * never freed.
 */
#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include "sharing/peer_library.hpp"

namespace pelorin {

namespace {

// SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX: no box asks the user about a missing disk or import.
constexpr DWORD kQuietErrorMode = 0x8001;
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32: the library's imports come only from
// its own folder and System32, never from the current folder or PATH.
constexpr DWORD kLoadFlags = 0x900;

class Win32Library final : public LoadedLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  // No FreeLibrary: see LoadedLibrary.
  void* find(const char* name) const override {
    const FARPROC address = GetProcAddress(module_, name);
    void* out = nullptr;
    // GetProcAddress gives a function pointer; memcpy moves its bits into a void* without casting
    // between function and object pointers, and the assert ensures the two sizes match.
    static_assert(sizeof out == sizeof address);
    std::memcpy(&out, &address, sizeof out);
    return out;
  }

 private:
  HMODULE module_;
};

class Win32Libraries final : public PeerLibrarySystem {
 public:
  quelk::Result<std::shared_ptr<void>, HoldFailure> hold(const std::filesystem::path& file) override {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      // A missing folder counts as not found as well as a missing file.
      return quelk::err(HoldFailure{e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND, e});
    }
    // The handle is closed when the last share of the returned pointer goes.
    return std::shared_ptr<void>(h, [](void* p) { CloseHandle(static_cast<HANDLE>(p)); });
  }

  quelk::Result<std::shared_ptr<LoadedLibrary>, std::uint32_t> load(const std::filesystem::path& file) override {
    DWORD old_mode = 0;
    // When the error mode cannot be set, the load is not tried at all and that call's error code
    // is returned.
    if (!SetThreadErrorMode(kQuietErrorMode, &old_mode)) return quelk::err(static_cast<std::uint32_t>(GetLastError()));
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, kLoadFlags);
    // The error code is read before SetThreadErrorMode runs again, since that call could overwrite
    // the thread's last error.
    const DWORD load_error = module == nullptr ? GetLastError() : 0;
    (void)SetThreadErrorMode(old_mode, nullptr);
    if (module == nullptr) return quelk::err(static_cast<std::uint32_t>(load_error));
    return std::shared_ptr<LoadedLibrary>(std::make_shared<Win32Library>(module));
  }
};

}  // namespace

std::shared_ptr<PeerLibrarySystem> native_peer_libraries() { return std::make_shared<Win32Libraries>(); }

}  // namespace pelorin
#endif
