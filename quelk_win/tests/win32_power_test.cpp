/*
 * Tests run_power_action and Win32Power against a scripted PowerCalls table instead of the real
 * Windows calls. A fixture points the global g_script at a fresh Script, and the captureless
 * lambdas in kScriptedCalls log each call in order and answer as that Script tells them. They also
 * record the arguments they saw and count open token handles. The cases check which steps each
 * action takes, in what order, and with what arguments. They also check that a failure reports its
 * stage and code and stops there, and that the token is always closed. Two more tests run the real
 * calls, only under wine.
 */
#include "quelk_win/win32_power.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelk::win {
namespace {

// A scripted stand-in for the Windows calls: records what was called and answers as told. Never
// reaches the real machine.
struct Script {
  // Each *_ok flag makes the matching fake fail. A failing fake stores error as the code the fake
  // GetLastError will give.
  bool open_ok = true;
  bool lookup_ok = true;
  bool adjust_ok = true;
  // Becomes the last error after a successful adjust call, which lets a test make the adjust
  // return TRUE and still leave a code behind.
  DWORD error_after_adjust = 0;
  bool action_ok = true;
  DWORD error = 0;  // what GetLastError gives for a failed step

  // Names of the fakes in the order they were called, compared whole against each case's expected
  // list.
  std::vector<std::string> calls;
  // Raised by a successful open and lowered by each close, so 0 at the end means every opened
  // token was closed.
  int open_handles = 0;
  // 0xFFFF is a marker only the exit-windows fake overwrites, so keeping it shows that call never
  // happened.
  UINT exit_flags = 0xFFFF;
  DWORD exit_reason = 0;
  // 2 is neither TRUE nor FALSE, so these three keep it only if the suspend fake never ran.
  BOOLEAN hibernate = 2;
  BOOLEAN force = 2;
  BOOLEAN wakeups_off = 2;
  DWORD enabled_attributes = 0;
  DWORD privilege_count = 0;
  std::wstring privilege_name;
  DWORD last_error = 0;
};

// The lambdas capture nothing, so they reach the current test's script through this pointer, set
// in SetUp and cleared in TearDown.
Script* g_script = nullptr;
// A made-up handle value that is never used as a real handle. The adjust and close fakes check
// they get back the value the open fake handed out.
const HANDLE kToken = reinterpret_cast<HANDLE>(0x1234);

// Aggregate initialisation is positional, so these lambdas must follow the member order of
// PowerCalls: open token, look up, adjust, close, last error, lock, exit windows, suspend.
const PowerCalls kScriptedCalls{
    [](HANDLE, DWORD access, PHANDLE token) -> BOOL {
      g_script->calls.push_back("open token");
      EXPECT_EQ(access, static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES));
      // The comma expression stores the scripted code as the last error and then returns FALSE.
      if (!g_script->open_ok) return g_script->last_error = g_script->error, FALSE;
      *token = kToken;
      ++g_script->open_handles;
      return TRUE;
    },
    [](LPCWSTR system, LPCWSTR name, PLUID luid) -> BOOL {
      g_script->calls.push_back("look up");
      EXPECT_EQ(system, nullptr);
      g_script->privilege_name = name;
      if (!g_script->lookup_ok) return g_script->last_error = g_script->error, FALSE;
      // The adjust fake checks for this same LowPart, which proves the looked-up LUID is the one
      // passed on.
      luid->LowPart = 19;
      luid->HighPart = 0;
      return TRUE;
    },
    [](HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES state, DWORD, PTOKEN_PRIVILEGES previous,
       PDWORD) -> BOOL {
      g_script->calls.push_back("adjust");
      EXPECT_EQ(token, kToken);
      EXPECT_FALSE(disable_all);
      EXPECT_EQ(previous, nullptr);
      g_script->privilege_count = state->PrivilegeCount;
      g_script->enabled_attributes = state->Privileges[0].Attributes;
      EXPECT_EQ(state->Privileges[0].Luid.LowPart, 19u);
      if (!g_script->adjust_ok) return g_script->last_error = g_script->error, FALSE;
      // Set even on success, so an adjust that returns TRUE can still leave a nonzero code behind.
      g_script->last_error = g_script->error_after_adjust;
      return TRUE;
    },
    [](HANDLE handle) -> BOOL {
      g_script->calls.push_back("close");
      EXPECT_EQ(handle, kToken);
      --g_script->open_handles;
      return TRUE;
    },
    []() -> DWORD { return g_script->last_error; },
    []() -> BOOL {
      g_script->calls.push_back("lock");
      if (!g_script->action_ok) return g_script->last_error = g_script->error, FALSE;
      return TRUE;
    },
    [](UINT flags, DWORD reason) -> BOOL {
      g_script->calls.push_back("exit windows");
      g_script->exit_flags = flags;
      g_script->exit_reason = reason;
      if (!g_script->action_ok) return g_script->last_error = g_script->error, FALSE;
      return TRUE;
    },
    [](BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeups_off) -> BOOLEAN {
      g_script->calls.push_back("suspend");
      g_script->hibernate = hibernate;
      g_script->force = force;
      g_script->wakeups_off = wakeups_off;
      if (!g_script->action_ok) return g_script->last_error = g_script->error, FALSE;
      return TRUE;
    },
};

class PowerActions : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script; }
  void TearDown() override { g_script = nullptr; }
  Script script;
};

using Calls = std::vector<std::string>;
// The privilege steps all run, including closing the token, before the action's own call.
const Calls kPrivilegeThen(const char* action) { return {"open token", "look up", "adjust", "close", action}; }

TEST_F(PowerActions, EachActionMakesItsRequest) {
  struct Case {
    PowerAction action;
    Calls calls;
    UINT exit_flags;
    BOOLEAN hibernate;
  };
  const Case cases[] = {
      {PowerAction::Lock, {"lock"}, 0xFFFF, 2},
      {PowerAction::SignOut, {"exit windows"}, 0, 2},
      {PowerAction::ShutDown, kPrivilegeThen("exit windows"), 8, 2},
      {PowerAction::Sleep, kPrivilegeThen("suspend"), 0xFFFF, FALSE},
      {PowerAction::Hibernate, kPrivilegeThen("suspend"), 0xFFFF, TRUE},
  };
  for (const Case& c : cases) {
    // Reset for each case, since the fakes only add to the call list and the counters.
    script = Script{};
    auto done = run_power_action(c.action, kScriptedCalls);
    SCOPED_TRACE(static_cast<int>(c.action));
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ(script.open_handles, 0);
    EXPECT_EQ(script.exit_flags, c.exit_flags);
    // The reason is checked only for cases that reach exit windows.
    if (c.exit_flags != 0xFFFF) {
      EXPECT_EQ(script.exit_reason, 0x80000000u);
    }
    EXPECT_EQ(script.hibernate, c.hibernate);
    if (c.hibernate != 2) {
      EXPECT_EQ(script.force, FALSE);
      EXPECT_EQ(script.wakeups_off, FALSE);
    }
    // Only cases with more than one call went through the privilege steps.
    if (c.calls.size() > 1) {
      EXPECT_EQ(script.privilege_name, L"SeShutdownPrivilege");
      EXPECT_EQ(script.privilege_count, 1u);
      EXPECT_EQ(script.enabled_attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
    }
  }
}

TEST_F(PowerActions, FailingStepsGiveTheirStageAndStopThere) {
  struct Case {
    const char* name;
    Script script;
    PowerAction action;
    PowerError expected;
    Calls calls;
  };
  Script no_token;
  no_token.open_ok = false;
  no_token.error = 5;
  Script no_lookup;
  no_lookup.lookup_ok = false;
  no_lookup.error = 1313;
  Script adjust_failed;
  adjust_failed.adjust_ok = false;
  adjust_failed.error = 6;
  Script not_all_assigned;
  // The adjust itself succeeds here, and only the code left behind marks the privilege as not
  // held.
  not_all_assigned.error_after_adjust = ERROR_NOT_ALL_ASSIGNED;
  Script refused;
  refused.action_ok = false;
  refused.error = 1115;
  Script refused_without_code;
  refused_without_code.action_ok = false;
  refused_without_code.error = 0;

  const Case cases[] = {
      {"token", no_token, PowerAction::ShutDown, {5, PowerStage::OpenToken}, {"open token"}},
      {"lookup closes the token", no_lookup, PowerAction::Sleep, {1313, PowerStage::LookUpPrivilege},
       {"open token", "look up", "close"}},
      {"adjust refused", adjust_failed, PowerAction::Hibernate, {6, PowerStage::EnablePrivilege},
       {"open token", "look up", "adjust", "close"}},
      {"privilege not held: the action is not attempted", not_all_assigned, PowerAction::ShutDown,
       {1300, PowerStage::EnablePrivilege}, {"open token", "look up", "adjust", "close"}},
      {"shut down refused", refused, PowerAction::ShutDown, {1115, PowerStage::Refused},
       kPrivilegeThen("exit windows")},
      {"lock refused", refused, PowerAction::Lock, {1115, PowerStage::Refused}, {"lock"}},
      {"sign out refused", refused, PowerAction::SignOut, {1115, PowerStage::Refused}, {"exit windows"}},
      {"refused without a code", refused_without_code, PowerAction::Sleep, {0, PowerStage::Refused},
       kPrivilegeThen("suspend")},
  };
  for (const Case& c : cases) {
    // Each case copies its own Script into the fixture's, which g_script points at.
    script = c.script;
    auto done = run_power_action(c.action, kScriptedCalls);
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), c.expected);
    EXPECT_EQ(script.calls, c.calls);
    // The token is closed in every case, and the privilege is never turned off again.
    EXPECT_EQ(script.open_handles, 0);
  }
}

TEST_F(PowerActions, ErrorTextAlwaysWritesTheCode) {
  // A failure with code 0 still writes the code into the message.
  script.open_ok = false;
  script.error = 0;
  auto done = run_power_action(PowerAction::ShutDown, kScriptedCalls);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(),
            "the power action was not carried out: the token of the process could not be opened (Windows error code 0)");
}

TEST_F(PowerActions, ServiceRunsThroughItsCalls) {
  // The service is built with the scripted table and runs each action through it.
  Win32Power power(kScriptedCalls);
  script.action_ok = false;
  script.error = 1115;
  auto done = power.run(PowerAction::SignOut);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), (PowerError{1115, PowerStage::Refused}));
  EXPECT_EQ(script.calls, Calls{"exit windows"});
}

bool running_under_wine() {
  // Under wine, ntdll exports wine_get_version; on Windows, GetProcAddress finds no such export
  // and returns null.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine only stubs LockWorkStation: it refuses with ERROR_CALL_NOT_IMPLEMENTED. On real Windows the
// call would lock the machine, so the test runs only under wine.
TEST(PowerActionsUnderWine, LockIsRefusedByWineStubWithError120) {
  if (!running_under_wine()) GTEST_SKIP() << "locks the workstation outside wine";
  auto done = run_power_action(PowerAction::Lock);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), (PowerError{ERROR_CALL_NOT_IMPLEMENTED, PowerStage::Refused}));
}

// Wine's SetSuspendState is a stub that does nothing and answers success, so under wine the whole
// path runs for real: the process token, the privilege lookup and AdjustTokenPrivileges, then the
// stub. Outside wine the machine would go to sleep, so the test runs only under wine.
TEST(PowerActionsUnderWine, SleepRunsThePrivilegeStepsAndWineStubAnswersSuccess) {
  if (!running_under_wine()) GTEST_SKIP() << "puts the machine to sleep outside wine";
  auto done = run_power_action(PowerAction::Sleep);
  // Google Test evaluates the streamed message only when the check fails, so error() is read only
  // when there is an error.
  EXPECT_TRUE(done.ok()) << done.error().text();
}

}  // namespace
}  // namespace quelk::win
