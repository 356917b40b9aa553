/*
 * Checks the signature of a program file through WinVerifyTrust and reads program files into
 * memory under a size limit. check_signature opens the file, resolves its full path, runs a verify
 * pass and maps the answer through trust_verdict. For a trusted or untrusted-root verdict it reads
 * the first signer's certificate (common name, organisation, SHA-256 of its encoding) from the
 * verify state, and a close pass then frees that state. read_program_file supplies the bytes that
 * the mark and version checks parse.
 */
#include "quelk_win/win32_file_check.hpp"

#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "win32_text.hpp"

namespace quelk::win {
namespace {

using Reason = FileCheckError::Reason;

// The code is 0 where no Windows error applies.
FileCheckError fail(Reason reason, DWORD code = 0) { return FileCheckError{reason, static_cast<std::uint32_t>(code)}; }

// Closes a file handle when it leaves scope.
struct FileHandle {
  // INVALID_HANDLE_VALUE, not null, marks "no handle", because CreateFileW reports failure that
  // way.
  HANDLE h = INVALID_HANDLE_VALUE;
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Two calls: the first asks for the length counting the final NUL, the second fills it. The text
// is refused unless the second count matches, ends in NUL, holds no inner NUL and has no lone
// surrogate, so the UTF-8 conversion gets whole text. Example: a name "Ab" gives length 3, then
// "Ab\0", which is trimmed to "Ab".
Result<std::string, FileCheckError> certificate_name(PCCERT_CONTEXT cert, const char* oid) {
  // CertGetNameStringW takes the attribute OID through a non-const void pointer.
  void* type = const_cast<char*>(oid);
  const DWORD length = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
  if (length == 0) return err(fail(Reason::NoName));
  std::wstring text(length, L'\0');
  const DWORD written = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, type, text.data(), length);
  if (written != length || text.back() != L'\0') return err(fail(Reason::NoName));
  text.pop_back();
  if (text.find(L'\0') != std::wstring::npos) return err(fail(Reason::NoName));
  // A high surrogate directly followed by a low one is stepped over as a pair; any other surrogate
  // unit fails.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(text[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && static_cast<std::uint16_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<std::uint16_t>(text[i + 1]) <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return err(fail(Reason::NoName));
    }
  }
  return utf16_to_utf8(text);
}

// Hashes the whole encoded certificate. An empty encoding, or an output size other than 32, is
// refused.
Result<std::array<std::uint8_t, 32>, FileCheckError> certificate_sha256(PCCERT_CONTEXT cert) {
  std::array<std::uint8_t, 32> hash{};
  if (cert->pbCertEncoded == nullptr || cert->cbCertEncoded == 0) return err(fail(Reason::NoHash));
  DWORD size = static_cast<DWORD>(hash.size());
  if (!CryptHashCertificate2(L"SHA256", 0, nullptr, cert->pbCertEncoded, cert->cbCertEncoded, hash.data(), &size)) {
    return err(fail(Reason::NoHash, GetLastError()));
  }
  if (size != hash.size()) return err(fail(Reason::NoHash));
  return hash;
}

// Follows the verify state to signer 0 and certificate 0 of its chain; any missing link gives
// NoSigner. This must run before the close pass frees the state.
Result<Signature, FileCheckError> read_signer(HANDLE state, bool untrusted_root) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (cert == nullptr || cert->pCert == nullptr) return err(fail(Reason::NoSigner));
  Signer s;
  s.untrusted_root = untrusted_root;
  auto cn = certificate_name(cert->pCert, szOID_COMMON_NAME);
  if (!cn) return err(cn.error());
  s.common_name = std::move(*cn);
  auto org = certificate_name(cert->pCert, szOID_ORGANIZATION_NAME);
  if (!org) return err(org.error());
  s.organisation = std::move(*org);
  auto hash = certificate_sha256(cert->pCert);
  if (!hash) return err(hash.error());
  s.certificate_sha256 = *hash;
  return Signature{Signed{std::move(s)}};
}

// Empty paths and paths with an inner NUL are refused.
Result<std::wstring, FileCheckError> full_path(const std::filesystem::path& file) {
  const std::wstring& given = file.native();
  if (given.empty() || given.find(L'\0') != std::wstring::npos) return err(fail(Reason::NoFullPath));
  std::wstring out(MAX_PATH, L'\0');
  // GetFullPathNameW returns the length without the NUL when the buffer is big enough, and the
  // needed size with the NUL when it is not. Example: a 260-unit buffer and a 300-unit path give
  // 301; the second round then returns 300 and keeps it. After four rounds the function gives up.
  for (int round = 0; round < 4; ++round) {
    const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return err(fail(Reason::NoFullPath, GetLastError()));
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.assign(n, L'\0');  // n counts the NUL when the buffer was too small
  }
  return err(fail(Reason::NoFullPath));
}

}  // namespace

// A zero result is Trusted, and any result not listed is Untrusted.
TrustVerdict trust_verdict(LONG result, DWORD last_error) noexcept {
  switch (static_cast<HRESULT>(result)) {
    case 0: return TrustVerdict::Trusted;
    case CERT_E_UNTRUSTEDROOT: return TrustVerdict::UntrustedRoot;
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return TrustVerdict::NotSigned;
    // TRUST_E_NOSIGNATURE means NotSigned only when the last error also names a missing signature,
    // an unknown subject form or an unknown provider.
    case TRUST_E_NOSIGNATURE: {
      const auto e = static_cast<HRESULT>(last_error);
      return e == TRUST_E_NOSIGNATURE || e == TRUST_E_SUBJECT_FORM_UNKNOWN || e == TRUST_E_PROVIDER_UNKNOWN
                 ? TrustVerdict::NotSigned
                 : TrustVerdict::Untrusted;
    }
    default: return TrustVerdict::Untrusted;
  }
}

// The handle stays open for the whole check, and WinVerifyTrust gets both the handle and the full
// path.
Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file) {
  FileHandle handle;
  handle.h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle.h == INVALID_HANDLE_VALUE) return err(fail(Reason::OpenForCheck, GetLastError()));
  auto path = full_path(file);
  if (!path) return err(path.error());

  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof(info);
  info.pcwszFilePath = path->c_str();
  info.hFile = handle.h;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // Revocation is not checked and URL retrieval is limited to the cache.
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

  // Cleared so that last_error, which trust_verdict reads, comes from this call alone.
  SetLastError(0);
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const DWORD last_error = GetLastError();

  // This default stands for the Untrusted verdict.
  Result<Signature, FileCheckError> outcome = Signature{Untrusted{}};
  switch (trust_verdict(result, last_error)) {
    case TrustVerdict::Trusted: outcome = read_signer(data.hWVTStateData, false); break;
    case TrustVerdict::UntrustedRoot: outcome = read_signer(data.hWVTStateData, true); break;
    case TrustVerdict::NotSigned: outcome = Signature{NotSigned{}}; break;
    case TrustVerdict::Untrusted: break;
  }

  // The close pass runs for every verdict. It runs after read_signer has copied what it needs.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return outcome;
}

// The buffer starts at MAX_PATH and doubles while it is at most 65536 units: 260, 520, and so on
// up to 33280, which is eight tries. Then ERROR_INSUFFICIENT_BUFFER is returned.
Result<std::filesystem::path, DWORD> own_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768 * 2) {
    // A result below the buffer size counts as whole only if GetLastError does not report
    // ERROR_INSUFFICIENT_BUFFER. Clearing it first means a leftover code cannot be misread.
    SetLastError(0);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return err(GetLastError());
    if (n < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.assign(buffer.size() * 2, L'\0');
  }
  return err(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

Result<Signature, FileCheckError> check_own_signature() {
  auto own = own_program_path();
  if (!own) return err(fail(Reason::NoOwnPath, own.error()));
  return check_signature(*own);
}

// The size is checked against the limit before anything is read. With share mode FILE_SHARE_READ
// only, the open fails if the file is already open for writing, and while it stays open other
// handles cannot write. A file that shrank is trimmed by the final resize.
Result<std::vector<std::uint8_t>, FileCheckError> read_program_file(const std::filesystem::path& file,
                                                                    std::uint64_t limit) {
  FileHandle handle;
  handle.h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle.h == INVALID_HANDLE_VALUE) return err(fail(Reason::Open, GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.h, &size)) return err(fail(Reason::Read, GetLastError()));
  if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > limit) return err(fail(Reason::TooLarge));

  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return err(fail(Reason::NoMemory));
  }
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      // The file may have grown since its size was read: read on to its end, still within the limit.
      if (bytes.size() >= limit) {
        std::uint8_t probe = 0;
        DWORD got = 0;
        if (!ReadFile(handle.h, &probe, 1, &got, nullptr)) return err(fail(Reason::Read, GetLastError()));
        if (got == 0) break;
        return err(fail(Reason::TooLarge));
      }
      try {
        // Grows in 64 KiB steps, capped at the limit.
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes.size() + 65536)));
      } catch (const std::bad_alloc&) {
        return err(fail(Reason::NoMemory));
      }
    }
    // Each read takes at most 1 MiB, which keeps the count within a DWORD.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(handle.h, bytes.data() + filled, want, &got, nullptr)) return err(fail(Reason::Read, GetLastError()));
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

Result<bool, FileCheckError> holds_main_program_mark(const std::filesystem::path& file) {
  auto bytes = read_program_file(file);
  if (!bytes) return err(bytes.error());
  return holds_main_program_mark_in(*bytes);
}

Result<std::optional<FileVersion>, FileCheckError> read_file_version(const std::filesystem::path& file) {
  auto bytes = read_program_file(file);
  if (!bytes) return err(bytes.error());
  return file_version_of(*bytes);
}

Result<Signature, FileCheckError> Win32FileChecks::check_signature(const std::filesystem::path& file) {
  return win::check_signature(file);
}

Result<Signature, FileCheckError> Win32FileChecks::check_own_signature() { return win::check_own_signature(); }

}  // namespace quelk::win
