/*
 * POSIX side of PeerLibrarySystem. hold opens the library read-only and close-on-exec, keeping the
 * descriptor in a shared_ptr that closes it when the last share goes. load maps it with dlopen,
 * binding every symbol at once, and DlLibrary finds exports with dlsym.
 */
#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sharing/peer_library.hpp"

namespace pelorin {

namespace {

class DlLibrary final : public LoadedLibrary {
 public:
  explicit DlLibrary(void* handle) : handle_(handle) {}
  // No dlclose: see LoadedLibrary.
  void* find(const char* name) const override {
    (void)dlerror();
    // dlerror is cleared first, so a later dlerror call reports only this lookup; a null address
    // is passed on as not exported.
    return dlsym(handle_, name);
  }

 private:
  void* handle_;
};

class PosixLibraries final : public PeerLibrarySystem {
 public:
  quelk::Result<std::shared_ptr<void>, HoldFailure> hold(const std::filesystem::path& file) override {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      // ENOENT and ENOTDIR count as not found; any other errno, such as EACCES, is a failure
      // carrying that code.
      return quelk::err(HoldFailure{e == ENOENT || e == ENOTDIR, static_cast<std::uint32_t>(e)});
    }
    return std::shared_ptr<void>(new int(fd), [](void* p) {
      auto* held = static_cast<int*>(p);
      ::close(*held);
      delete held;
    });
  }

  quelk::Result<std::shared_ptr<LoadedLibrary>, std::uint32_t> load(const std::filesystem::path& file) override {
    // errno is zeroed first, so a failure that sets no errno gives code 0 rather than a stale
    // value.
    errno = 0;
    // RTLD_NOW makes an unresolved symbol fail the load here rather than at its first call;
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlopen names its failure only in words; errno holds the cause of a failed open or map, if any.
      const int e = errno;
      return quelk::err(static_cast<std::uint32_t>(e));
    }
    return std::shared_ptr<LoadedLibrary>(std::make_shared<DlLibrary>(handle));
  }
};

}  // namespace

std::shared_ptr<PeerLibrarySystem> native_peer_libraries() { return std::make_shared<PosixLibraries>(); }

}  // namespace pelorin
#endif
