/*
 * Decides whether another file's signature comes from the same publisher as the running program's,
 * and words file-check failures for the log. same_publisher sorts the program's own signature
 * three ways. An unsigned program matches nothing unless allow_unsigned_program_to_accept_files
 * has switched that on for the whole process. An Untrusted one matches nothing. A Signed one
 * matches by certificate hash or by names. FileCheckError::text uses the order of its reasons in
 * the enum to tell signature failures from failures to read the file.
 */
#include "quelk_sys/file_check.hpp"

#include <atomic>

#include "quelk_core/log.hpp"
#include "quelk_sys/system_text.hpp"

namespace quelk {

namespace {
// Read and written atomically, so the switch may be flipped from any thread while checks run on
// others.
std::atomic<bool> unsigned_program_accepts_files{false};
}  // namespace

void allow_unsigned_program_to_accept_files(bool allowed) noexcept {
  unsigned_program_accepts_files.store(allowed);
}

bool same_publisher(const Signature& own, const Signature& other) {
  if (std::holds_alternative<NotSigned>(own)) {
    // Accepting every file here would let anyone's library or package pass as ours.
    if (unsigned_program_accepts_files.load()) return true;
    log_line("no file counts as from the publisher of this program: the running program is not signed");
    return false;
  }
  if (std::holds_alternative<Untrusted>(own)) return false;
  const Signer& mine = std::get<Signed>(own).signer;
  const Signed* theirs = std::get_if<Signed>(&other);
  if (mine.untrusted_root) {
    // A certificate under an untrusted root proves nothing by its names: only the very same
    // certificate counts.
    return theirs != nullptr && theirs->signer.certificate_sha256 == mine.certificate_sha256;
  }
  if (theirs == nullptr || theirs->signer.untrusted_root) return false;
  // With both names empty, any other nameless certificate under a trusted root would match, so a
  // nameless signer matches nothing.
  if (mine.common_name.empty() && mine.organisation.empty()) return false;
  return theirs->signer.common_name == mine.common_name && theirs->signer.organisation == mine.organisation;
}

std::string reason_text(FileCheckError::Reason reason) {
  using R = FileCheckError::Reason;
  switch (reason) {
    case R::NoOwnPath: return "the path of the running program could not be found";
    case R::OpenForCheck: return "the file could not be opened";
    case R::NoFullPath: return "the full path of the file could not be worked out";
    case R::NoQuestion: return "the question to " + std::string(system_name()) + " could not be put together";
    case R::NoSigner: return std::string(system_name()) + " verified a signature and named no signer";
    case R::NoName: return "a name on the certificate of the signer could not be read";
    case R::NoHash: return "the certificate of the signer could not be hashed";
    case R::Open: return "the file could not be opened";
    case R::Read: return "the file could not be read";
    case R::TooLarge: return "the file is larger than a program file of the app may be";
    case R::NoMemory: return "there is no memory to read the file into";
  }
  return "an unknown reason";
}

std::string FileCheckError::text() const {
  // Relies on the enum order: every reason up to NoHash is a failure to read the signature, and
  // the rest are failures to read the file itself. So OpenForCheck and Open share a reason text
  // yet get different openings.
  const bool signature = static_cast<std::uint8_t>(reason) <= static_cast<std::uint8_t>(Reason::NoHash);
  std::string out = signature ? "the signature of the file was not read" : "the program file was not read";
  out += ": ";
  out += reason_text(reason);
  out += error_code_ending(code);
  return out;
}

}  // namespace quelk
