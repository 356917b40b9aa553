#pragma once
// Starting this test program again as a second process, for the tests that need another process:
// the child recognises its role from its command line before main runs and ends on its own.

#include <windows.h>

#include <optional>
#include <string>

namespace quelk::win::testing {

// The text after "--<role>=" on this process's command line, up to the next blank; none when absent.
inline std::optional<std::wstring> child_role_argument(const std::wstring& role) {
  const std::wstring line = GetCommandLineW();
  const std::wstring flag = L"--" + role + L"=";
  const auto at = line.find(flag);
  if (at == std::wstring::npos) return std::nullopt;
  std::wstring rest = line.substr(at + flag.size());
  return rest.substr(0, rest.find(L' '));
}

// Starts this program with `arguments`; the process handle, or null.
inline HANDLE start_self(const std::wstring& arguments) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits (at most 30 seconds) for the child and gives its exit code; 0xFFFFFFFF when there is none.
inline DWORD finish_child(HANDLE process) {
  if (!process) return 0xFFFFFFFF;
  WaitForSingleObject(process, 30000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

}  // namespace quelk::win::testing
