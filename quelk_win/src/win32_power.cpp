#include "quelk_win/win32_power.hpp"

#include <powrprof.h>

namespace quelk::win {

namespace {

// EWX_* and the planned-shutdown reason as the request table fixes them.
constexpr UINT kLogOff = 0;
constexpr UINT kPowerOff = 8;
constexpr DWORD kReasonPlanned = 0x80000000u;

BOOL real_open_process_token(HANDLE process, DWORD access, PHANDLE token) {
  return OpenProcessToken(process, access, token);
}
BOOL real_lookup_privilege_value(LPCWSTR system, LPCWSTR name, PLUID luid) {
  return LookupPrivilegeValueW(system, name, luid);
}
BOOL real_adjust_token_privileges(HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES state, DWORD length,
                                  PTOKEN_PRIVILEGES previous, PDWORD return_length) {
  return AdjustTokenPrivileges(token, disable_all, state, length, previous, return_length);
}
BOOL real_close_handle(HANDLE handle) { return CloseHandle(handle); }
DWORD real_get_last_error() { return GetLastError(); }
BOOL real_lock_work_station() { return LockWorkStation(); }
BOOL real_exit_windows_ex(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }
BOOLEAN real_set_suspend_state(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeup_events_disabled) {
  return SetSuspendState(hibernate, force, wakeup_events_disabled);
}

PowerError power_failure(PowerStage stage, DWORD code) { return PowerError{static_cast<std::uint32_t>(code), stage}; }

Status<PowerError> enable_shutdown_privilege(const PowerCalls& calls) {
  HANDLE token = nullptr;
  if (!calls.open_process_token(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    return err(power_failure(PowerStage::OpenToken, calls.get_last_error()));
  }
  TOKEN_PRIVILEGES privileges{};
  if (!calls.lookup_privilege_value(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    DWORD code = calls.get_last_error();
    calls.close_handle(token);
    return err(power_failure(PowerStage::LookUpPrivilege, code));
  }
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL adjusted = calls.adjust_token_privileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // Success is not enough: an account without the privilege gets ERROR_NOT_ALL_ASSIGNED with a
  // successful call, so the code is read in both cases.
  DWORD code = calls.get_last_error();
  calls.close_handle(token);
  if (!adjusted || code != 0) return err(power_failure(PowerStage::EnablePrivilege, code));
  return ok_unit();
}

}  // namespace

const PowerCalls& system_power_calls() {
  static const PowerCalls calls{
      &real_open_process_token, &real_lookup_privilege_value, &real_adjust_token_privileges,
      &real_close_handle,       &real_get_last_error,         &real_lock_work_station,
      &real_exit_windows_ex,    &real_set_suspend_state,
  };
  return calls;
}

Status<PowerError> run_power_action(PowerAction action, const PowerCalls& calls) {
  const bool needs_privilege =
      action == PowerAction::ShutDown || action == PowerAction::Sleep || action == PowerAction::Hibernate;
  if (needs_privilege) {
    if (auto enabled = enable_shutdown_privilege(calls); !enabled) return enabled;
  }
  bool done = false;
  switch (action) {
    case PowerAction::Lock:
      done = calls.lock_work_station() != 0;
      break;
    case PowerAction::SignOut:
      done = calls.exit_windows_ex(kLogOff, kReasonPlanned) != 0;
      break;
    case PowerAction::ShutDown:
      done = calls.exit_windows_ex(kPowerOff, kReasonPlanned) != 0;
      break;
    case PowerAction::Sleep:
      done = calls.set_suspend_state(FALSE, FALSE, FALSE) != 0;
      break;
    case PowerAction::Hibernate:
      done = calls.set_suspend_state(TRUE, FALSE, FALSE) != 0;
      break;
  }
  if (!done) return err(power_failure(PowerStage::Refused, calls.get_last_error()));
  return ok_unit();
}

}  // namespace quelk::win
