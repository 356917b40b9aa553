#pragma once
// Signature checks answered from a table: a path gives its scripted signature or error; any other path
// is NotSigned.

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "quelk_sys/file_check.hpp"

namespace quelk::testing {

class FakeFileChecks final : public FileChecks {
 public:
  Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file) override;
  Result<Signature, FileCheckError> check_own_signature() override;

  void set(const std::filesystem::path& file, Result<Signature, FileCheckError> answer);
  void set_own(Result<Signature, FileCheckError> answer);
  std::vector<std::filesystem::path> checked() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Result<Signature, FileCheckError>> answers_;
  Result<Signature, FileCheckError> own_ = Signature{NotSigned{}};
  std::vector<std::filesystem::path> checked_;
};

}  // namespace quelk::testing
