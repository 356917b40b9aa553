/*
 * Reads, writes and removes the current user's start-at-login entry. The entry is two values with
 * the same name under two keys: a REG_SZ command under the run key and a REG_BINARY switch under
 * the approved key. The free helpers wrap HKEY_CURRENT_USER reads, writes and deletes.
 * read_user_registry_value sorts each read into data, not found, other type or failure, and
 * Win32StartupEntry::read maps those kinds onto a StartupState. The command is stored as
 * little-endian UTF-16 ending in a terminator: write_command builds that form and
 * command_from_value checks it.
 */
#include "quelk_win/win32_startup_entry.hpp"

#include <array>

#include "win32_text.hpp"

namespace quelk::win {
namespace {

// Accepts a high surrogate only when a low one follows, and rejects a low surrogate standing
// alone. For example, D83D DE00 passes as one pair, while D83D 0041 and a lone DE00 both fail.
bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::uint16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size()) return false;
      const auto next = static_cast<std::uint16_t>(text[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Puts the failing step and the Win32 code into one error value; the DWORD is carried unchanged as
// a 32-bit number.
StartupError startup_failure(StartupError::Operation operation, DWORD code) {
  return StartupError{operation, static_cast<std::uint32_t>(code)};
}

}  // namespace

RegistryValue read_user_registry_value(const std::wstring& key, const std::wstring& name, DWORD flags) {
  RegistryValue out;
  // The value may grow between asking for its size and reading it; a few rounds settle that.
  for (int round = 0; round < 4; ++round) {
    DWORD size = 0;
    // The first call passes no buffer, so RegGetValueW only reports the size in bytes, including
    // any terminator.
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, nullptr, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      out.bytes.assign(size, 0);
      status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, nullptr,
                            out.bytes.empty() ? nullptr : out.bytes.data(), &size);
      // The value grew after its size was taken, so the next round asks for the size again.
      if (status == ERROR_MORE_DATA) continue;
      if (status == ERROR_SUCCESS) {
        // The second read can write fewer bytes than the first call announced, so the buffer is
        // trimmed to what was written.
        out.bytes.resize(size);
        out.kind = RegistryValue::Kind::Data;
        return out;
      }
    }
    // Reached when either call fails with anything but ERROR_MORE_DATA; only a general failure
    // keeps its code.
    out.bytes.clear();
    if (status == ERROR_FILE_NOT_FOUND) {
      out.kind = RegistryValue::Kind::NotFound;
    } else if (status == ERROR_UNSUPPORTED_TYPE) {
      out.kind = RegistryValue::Kind::OtherType;
    } else {
      out.kind = RegistryValue::Kind::Failed;
      out.code = static_cast<DWORD>(status);
    }
    return out;
  }
  // All four rounds ended in ERROR_MORE_DATA, so the read is reported as failed with that code.
  out.bytes.clear();
  out.kind = RegistryValue::Kind::Failed;
  out.code = ERROR_MORE_DATA;
  return out;
}

LSTATUS set_user_registry_value(const std::wstring& key, const std::wstring& name, DWORD type,
                                std::span<const std::uint8_t> data) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type, data.data(),
                         static_cast<DWORD>(data.size()));
}

LSTATUS delete_user_registry_value(const std::wstring& key, const std::wstring& name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
  // A value that is already missing counts as deleted, so removing twice succeeds both times.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::string command_from_value(std::span<const std::uint8_t> bytes) {
  // Odd or too-short data is rejected: for example, three bytes cannot form whole UTF-16 units.
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return {};
  std::wstring units(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Units are little-endian byte pairs: bytes 41 00 42 00 00 00 give L"AB" followed by a
    // terminator.
    units[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  // The last unit must be the terminator; dropping it leaves the text itself.
  if (units.back() != L'\0') return {};
  units.pop_back();
  // Text with an inner NUL or a broken surrogate becomes an empty string, which read reports as a
  // present but empty command.
  if (units.find(L'\0') != std::wstring::npos || !is_valid_utf16(units)) return {};
  return utf16_to_utf8(units);
}

// Uses kRunKey and kStartupApprovedKey as the keys and the UTF-16 form of kAppId as the value
// name; the second constructor accepts any keys and name.
Win32StartupEntry::Win32StartupEntry()
    : Win32StartupEntry(kRunKey, kStartupApprovedKey, utf8_to_utf16(kAppId)) {}

Win32StartupEntry::Win32StartupEntry(std::wstring run_key, std::wstring approved_key, std::wstring value_name)
    : run_key_(std::move(run_key)), approved_key_(std::move(approved_key)), name_(std::move(value_name)) {}

Result<StartupState, StartupError> Win32StartupEntry::read() {
  StartupState state;
  const RegistryValue command = read_user_registry_value(run_key_, name_, RRF_RT_REG_SZ | RRF_NOEXPAND);
  switch (command.kind) {
    case RegistryValue::Kind::Failed: return err(startup_failure(StartupError::Operation::ReadCommand, command.code));
    case RegistryValue::Kind::NotFound: break;
    // A value of some other type counts as a command that is present but empty, unlike NotFound,
    // which leaves the command as StartupState starts it.
    case RegistryValue::Kind::OtherType: state.command = std::string(); break;
    case RegistryValue::Kind::Data: state.command = command_from_value(command.bytes); break;
  }
  // The switch is read only after the command read has succeeded or found nothing; a failed
  // command read returns first.
  const RegistryValue approved = read_user_registry_value(approved_key_, name_, RRF_RT_REG_BINARY);
  switch (approved.kind) {
    case RegistryValue::Kind::Failed: return err(startup_failure(StartupError::Operation::ReadSwitch, approved.code));
    case RegistryValue::Kind::NotFound: state.startup_switch = StartupSwitch::Absent; break;
    case RegistryValue::Kind::OtherType: state.startup_switch = StartupSwitch::Off; break;
    case RegistryValue::Kind::Data:
      // The binary data is handed over byte for byte as a string_view, so no text conversion
      // happens.
      state.startup_switch = startup_switch_from_bytes(
          std::string_view(reinterpret_cast<const char*>(approved.bytes.data()), approved.bytes.size()));
      break;
  }
  return state;
}

Status<StartupError> Win32StartupEntry::write_command(std::string_view command) {
  const std::wstring wide = utf8_to_utf16(command);
  std::vector<std::uint8_t> bytes;
  // Two bytes for each unit plus two for the terminator; for example, "ab" becomes the six bytes
  // 61 00 62 00 00 00.
  bytes.reserve((wide.size() + 1) * 2);
  for (wchar_t unit : wide) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  const LSTATUS status = set_user_registry_value(run_key_, name_, REG_SZ, bytes);
  if (status != ERROR_SUCCESS) return err(startup_failure(StartupError::Operation::WriteCommand, status));
  return ok_unit();
}

Status<StartupError> Win32StartupEntry::write_switch_on() {
  // Task Manager's own form of "enabled": 2 followed by eleven zero bytes.
  std::array<std::uint8_t, 12> on{};
  on[0] = 2;
  const LSTATUS status = set_user_registry_value(approved_key_, name_, REG_BINARY, on);
  if (status != ERROR_SUCCESS) return err(startup_failure(StartupError::Operation::WriteSwitch, status));
  return ok_unit();
}

Status<StartupError> Win32StartupEntry::remove() {
  // The command is deleted first. If that fails, the switch is left untouched and the error names
  // the command step.
  LSTATUS status = delete_user_registry_value(run_key_, name_);
  if (status != ERROR_SUCCESS) return err(startup_failure(StartupError::Operation::DeleteCommand, status));
  status = delete_user_registry_value(approved_key_, name_);
  if (status != ERROR_SUCCESS) return err(startup_failure(StartupError::Operation::DeleteSwitch, status));
  return ok_unit();
}

}  // namespace quelk::win
