#pragma once
// The startup entry over the user's registry: the Run value that Windows starts at logon and Task
// Manager's switch for it, both named after the application id under HKEY_CURRENT_USER.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quelk_sys/startup_entry.hpp"

namespace quelk::win {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// What reading one registry value gave.
struct RegistryValue {
  enum class Kind : std::uint8_t { Data, NotFound, OtherType, Failed };
  Kind kind = Kind::NotFound;
  std::vector<std::uint8_t> bytes;  // Data
  DWORD code = 0;                   // Failed: the Windows error code
};

// RegGetValueW under HKEY_CURRENT_USER with the given RRF_RT_* flags: asks for the size, then reads.
RegistryValue read_user_registry_value(const std::wstring& key, const std::wstring& name, DWORD flags);
// RegSetKeyValueW under HKEY_CURRENT_USER; the Windows status.
LSTATUS set_user_registry_value(const std::wstring& key, const std::wstring& name, DWORD type,
                                std::span<const std::uint8_t> data);
// RegDeleteKeyValueW under HKEY_CURRENT_USER; a value (or key) that does not exist counts as deleted.
LSTATUS delete_user_registry_value(const std::wstring& key, const std::wstring& name);

// The command held by the bytes of a REG_SZ value: the text before the final NUL when the bytes are
// whole UTF-16 units ending with exactly one NUL and are valid UTF-16; an empty text otherwise.
std::string command_from_value(std::span<const std::uint8_t> bytes);

class Win32StartupEntry final : public StartupEntry {
 public:
  // The program's entry: the Run and StartupApproved keys and the application id as the value name.
  Win32StartupEntry();
  // Other keys and name, so that tests work beside the real entry.
  Win32StartupEntry(std::wstring run_key, std::wstring approved_key, std::wstring value_name);

  Result<StartupState, StartupError> read() override;
  Status<StartupError> write_command(std::string_view command) override;
  Status<StartupError> write_switch_on() override;
  Status<StartupError> remove() override;

 private:
  std::wstring run_key_;
  std::wstring approved_key_;
  std::wstring name_;
};

}  // namespace quelk::win
