#pragma once
// Lock, sign out, shut down, sleep and hibernate over Win32.
//
// Every call that could really act on the machine goes through `PowerCalls`, so that tests replace
// them: a test must never lock, sign out, shut down or suspend the machine it runs on (under wine,
// ExitWindowsEx would even end the whole wine session).

#include <windows.h>

#include <cstdint>

#include "quelk_core/result.hpp"
#include "quelk_sys/power.hpp"

namespace quelk::win {

// The Windows calls of a power action. Each member behaves like the Windows function of its name,
// GetLastError included.
struct PowerCalls {
  BOOL (*open_process_token)(HANDLE process, DWORD access, PHANDLE token);
  BOOL (*lookup_privilege_value)(LPCWSTR system, LPCWSTR name, PLUID luid);
  BOOL (*adjust_token_privileges)(HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES state, DWORD length,
                                  PTOKEN_PRIVILEGES previous, PDWORD return_length);
  BOOL (*close_handle)(HANDLE handle);
  DWORD (*get_last_error)();
  BOOL (*lock_work_station)();
  BOOL (*exit_windows_ex)(UINT flags, DWORD reason);
  BOOLEAN (*set_suspend_state)(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeup_events_disabled);
};

// The real Windows functions.
const PowerCalls& system_power_calls();

// Carries out one power action through `calls`. Shut down, sleep and hibernate first turn on the
// shutdown privilege of the process token; lock and sign out never touch the token.
Status<PowerError> run_power_action(PowerAction action, const PowerCalls& calls = system_power_calls());

class Win32Power final : public Power {
 public:
  explicit Win32Power(const PowerCalls& calls = system_power_calls()) : calls_(calls) {}
  Status<PowerError> run(PowerAction action) override { return run_power_action(action, calls_); }

 private:
  const PowerCalls& calls_;
};

}  // namespace quelk::win
