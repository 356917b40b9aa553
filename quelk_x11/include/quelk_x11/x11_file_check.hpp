#pragma once
// File checks on Linux: Linux programs carry no signatures.

#include <filesystem>

#include "quelk_sys/file_check.hpp"

namespace quelk::x11 {

// Every readable file is NotSigned; a file that cannot be opened is OpenForCheck with errno.
class UnsignedFileChecks final : public FileChecks {
 public:
  Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file) override;
  Result<Signature, FileCheckError> check_own_signature() override;
};

}  // namespace quelk::x11
