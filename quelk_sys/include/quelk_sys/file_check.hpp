#pragma once
// Signatures of program and library files, checked before the program loads the Bandwidth Sharing
// partner's library or hands a downloaded update over.
//
// `FileChecks::check_signature` asks the system's trust services (Windows: Authenticode); a file that
// is merely unsigned or untrusted is a result, not an error. Linux has no such signatures: its backend
// answers NotSigned for every readable file. `same_publisher` compares the running program's signature
// with another file's. The PE readers of pe_file.hpp give the file version and the main-program mark.
//
// Fakes: quelk_sys_testing's FakeFileChecks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "quelk_core/result.hpp"

namespace quelk {

struct Signer {
  std::string common_name;   // the certificate's attribute 2.5.4.3
  std::string organisation;  // 2.5.4.10
  std::array<std::uint8_t, 32> certificate_sha256{};
  bool untrusted_root = false;  // verified, but the chain ends in a root the system does not trust
  friend bool operator==(const Signer&, const Signer&) = default;
};

struct NotSigned {
  friend bool operator==(const NotSigned&, const NotSigned&) = default;
};
struct Signed {
  Signer signer;
  friend bool operator==(const Signed&, const Signed&) = default;
};
// A signature exists and the system did not accept it.
struct Untrusted {
  friend bool operator==(const Untrusted&, const Untrusted&) = default;
};
using Signature = std::variant<NotSigned, Signed, Untrusted>;

// Whether `other` comes from the publisher of the running program (`own`): an unsigned program accepts
// no file (it proves nothing about who made either) and writes one log line saying why, unless a test
// build allowed it with `allow_unsigned_program_to_accept_files`; an untrusted one none; one signed under an untrusted root only files signed with the very
// same certificate; one signed under a trusted root files signed under a trusted root with equal common
// name and organisation (never when both of its own are empty).
bool same_publisher(const Signature& own, const Signature& other);

// Lets an unsigned running program accept every file as from its own publisher. Only test programs,
// which are never signed, turn this on; the program itself never does.
void allow_unsigned_program_to_accept_files(bool allowed) noexcept;

// Text: the heading ("the signature of the file was not read" for reasons 0 to 6, "the program file was
// not read" for 7 to 10), ": ", the reason's text, error_code_ending(code).
struct FileCheckError {
  enum class Reason : std::uint8_t {
    NoOwnPath = 0,      // "the path of the running program could not be found"
    OpenForCheck = 1,   // "the file could not be opened"
    NoFullPath = 2,     // "the full path of the file could not be worked out"
    NoQuestion = 3,     // "the question to Windows could not be put together"
    NoSigner = 4,       // "Windows verified a signature and named no signer"
    NoName = 5,         // "a name on the certificate of the signer could not be read"
    NoHash = 6,         // "the certificate of the signer could not be hashed"
    Open = 7,           // "the file could not be opened"
    Read = 8,           // "the file could not be read"
    TooLarge = 9,       // "the file is larger than a program file of the app may be"
    NoMemory = 10,      // "there is no memory to read the file into"
  };
  Reason reason = Reason::Open;
  std::uint32_t code = 0;

  std::string text() const;
  friend bool operator==(const FileCheckError&, const FileCheckError&) = default;
};
std::string reason_text(FileCheckError::Reason reason);

class FileChecks {
 public:
  virtual ~FileChecks() = default;
  virtual Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file) = 0;
  // The running program's own file; NoOwnPath when its path cannot be had.
  virtual Result<Signature, FileCheckError> check_own_signature() = 0;
};

}  // namespace quelk
