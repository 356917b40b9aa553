#include "quelk_x11/x11_file_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quelk::x11 {

Result<Signature, FileCheckError> UnsignedFileChecks::check_signature(const std::filesystem::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(FileCheckError{FileCheckError::Reason::OpenForCheck, static_cast<std::uint32_t>(errno)});
  close(fd);
  return Signature{NotSigned{}};
}

Result<Signature, FileCheckError> UnsignedFileChecks::check_own_signature() {
  std::error_code ec;
  auto own = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(FileCheckError{FileCheckError::Reason::NoOwnPath, static_cast<std::uint32_t>(ec.value())});
  return check_signature(own);
}

}  // namespace quelk::x11
