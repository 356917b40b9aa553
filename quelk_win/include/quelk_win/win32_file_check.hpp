#pragma once
// Authenticode signatures through Windows' trust services, and the reading of program files for the
// PE readers (quelk_sys/pe_file.hpp) within the size that a program file of the app may have.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_sys/file_check.hpp"
#include "quelk_sys/pe_file.hpp"

namespace quelk::win {

// What a WinVerifyTrust result means for the file.
enum class TrustVerdict : std::uint8_t {
  Trusted,         // read the signer; its root is trusted
  UntrustedRoot,   // read the signer; the chain ends in a root that Windows does not trust
  NotSigned,
  Untrusted,
};
// `last_error` is GetLastError right after the call; it tells a file without a signature from one whose
// signature could not be read.
TrustVerdict trust_verdict(LONG result, DWORD last_error) noexcept;

Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file);
// The running program's own file; NoOwnPath with the Windows error code when its path cannot be had.
Result<Signature, FileCheckError> check_own_signature();
// The path Windows gives for the running program's file.
Result<std::filesystem::path, DWORD> own_program_path();

// The whole file, refused unread above `limit` bytes (reasons Open, Read, TooLarge, NoMemory).
Result<std::vector<std::uint8_t>, FileCheckError> read_program_file(const std::filesystem::path& file,
                                                                    std::uint64_t limit = kMaxProgramFileSize);
// Whether the main-program mark lies inside a section of the file; false for a file that is no
// program file.
Result<bool, FileCheckError> holds_main_program_mark(const std::filesystem::path& file);
// The file version from the file's version resource, or none.
Result<std::optional<FileVersion>, FileCheckError> read_file_version(const std::filesystem::path& file);

class Win32FileChecks final : public FileChecks {
 public:
  Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file) override;
  Result<Signature, FileCheckError> check_own_signature() override;
};

}  // namespace quelk::win
