/*
 * Tests that LogindPower reaches logind over a private D-Bus bus that dbus-daemon starts for each
 * test, with a Python mock logind that logs every call it takes to a file and refuses the one
 * method it is told to refuse. SetUp starts the bus and records its address, makes a temporary
 * folder for the call log and saves XDG_SESSION_ID. TearDown stops the mock before the bus and
 * puts the variable back. The parameterised test runs each action twice: first against a mock that
 * accepts, checking the exact calls, then against a fresh mock that refuses one method, checking
 * the error. Further tests cover a bus without logind, no bus at all, and how bus error names map
 * to error numbers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quelk_x11/x11_power.hpp"
#include "x11_test_support.hpp"

namespace quelk::x11 {
namespace {

namespace fs = std::filesystem;
using testing::Child;

// A private bus with the mock logind on it; the real system bus is never touched.
class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // --print-address=1 makes the daemon write its address to standard output, which Child reads.
    // A failed spawn is taken to mean dbus-daemon is absent, so the test is skipped rather than
    // failed.
    if (!bus_.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, true)) {
      GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // The first line on standard output is the bus address; an empty line means the daemon ended
    // before printing it.
    address_ = bus_.line();
    ASSERT_FALSE(address_.empty());
    char tmpl[] = "/tmp/x11-logind-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    log_ = folder_ / "calls.log";
    // The value and whether the variable existed are kept apart, so TearDown can restore an empty
    // value and an unset variable correctly.
    saved_session_ = std::getenv("XDG_SESSION_ID") ? std::getenv("XDG_SESSION_ID") : "";
    had_session_ = std::getenv("XDG_SESSION_ID") != nullptr;
  }
  void TearDown() override {
    // The mock is a client of the bus, so it is stopped first.
    logind_.stop();
    bus_.stop();
    if (!folder_.empty()) fs::remove_all(folder_);
    if (had_session_) setenv("XDG_SESSION_ID", saved_session_.c_str(), 1); else unsetenv("XDG_SESSION_ID");
  }
  void start_logind(const std::string& refused = "") {
    // The mock is given the bus address, the log path and the method to refuse. The default leaves
    // that method empty, which is what the accepting run uses.
    ASSERT_TRUE(logind_.start({"/usr/bin/python3", std::string(QUELK_TEST_DATA) + "/mock_logind.py", address_, log_.string(), refused}));
    // Waiting for "ready" means no request is sent before the mock has registered on the bus.
    ASSERT_EQ(logind_.line(), "ready");
  }
  // Reads the whole log; if no call was logged, no file exists and the result is empty.
  std::string calls() {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  Child bus_, logind_;
  std::string address_;
  fs::path folder_, log_;
  std::string saved_session_;
  bool had_session_ = false;
};

// One action's case: calls is the exact log text expected from the accepting mock, and
// refused_method is the method the second mock turns down.
struct ActionCase {
  const char* name;
  PowerAction action;
  const char* session_id;  // nullptr: no XDG_SESSION_ID
  const char* calls;
  const char* refused_method;
};

class PowerActions : public PowerTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(PowerActions, ReachLogindAndComeBackRefused) {
  const ActionCase& c = GetParam();
  // Per the cases, a set session id is looked up with GetSession, and an unset one with
  // GetSessionByPID.
  if (c.session_id) setenv("XDG_SESSION_ID", c.session_id, 1); else unsetenv("XDG_SESSION_ID");
  start_logind();
  LogindPower power(address_);
  auto done = power.run(c.action);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(calls(), c.calls);

  // A fresh mock and an empty log make the refusal run independent of the first run. The same
  // LogindPower is reused for it.
  logind_.stop();
  fs::remove(log_);
  start_logind(c.refused_method);
  auto refused = power.run(c.action);
  ASSERT_FALSE(refused);
  // The refusal comes back as EACCES at the Refused stage. On Linux that is 13, the number the
  // message text shows.
  EXPECT_EQ(refused.error(), (PowerError{EACCES, PowerStage::Refused, "Permission denied"}));
  EXPECT_EQ(refused.error().text(),
            "the power action was not carried out: the system refused the request: Permission denied "
            "(system error code 13)");
}

// The sign_out_unknown_session case refuses the session lookup itself, so the error comes before
// Terminate. Shut down, sleep and hibernate call the manager directly with a False argument and no
// session lookup. The lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Actions, PowerActions,
    ::testing::Values(
        ActionCase{"lock_named_session", PowerAction::Lock, "c7", "GetSession c7\nLock\n", "Lock"},
        ActionCase{"lock_own_session", PowerAction::Lock, nullptr, "GetSessionByPID pid\nLock\n", "Lock"},
        ActionCase{"sign_out", PowerAction::SignOut, "c7", "GetSession c7\nTerminate\n", "Terminate"},
        ActionCase{"sign_out_unknown_session", PowerAction::SignOut, nullptr, "GetSessionByPID pid\nTerminate\n",
                   "GetSessionByPID"},
        ActionCase{"shut_down", PowerAction::ShutDown, "c7", "PowerOff False\n", "PowerOff"},
        ActionCase{"sleep", PowerAction::Sleep, "c7", "Suspend False\n", "Suspend"},
        ActionCase{"hibernate", PowerAction::Hibernate, nullptr, "Hibernate False\n", "Hibernate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerTest, WithoutLogindOrWithoutABusTheErrorSaysSo) {
  LogindPower power(address_);  // a bus, but nobody owns the name
  auto none = power.run(PowerAction::Sleep);
  ASSERT_FALSE(none);
  // With no owner of the logind name, the error is ENOENT, and its reason names the service.
  EXPECT_EQ(none.error().code, static_cast<std::uint32_t>(ENOENT));
  EXPECT_NE(none.error().reason.find("org.freedesktop.login1"), std::string::npos) << none.error().reason;

  // Nothing listens at a path inside the test's own folder, so the connection fails at the Refused
  // stage with ECONNREFUSED.
  LogindPower nowhere("unix:path=" + (folder_ / "no-bus").string());
  auto unreachable = nowhere.run(PowerAction::Lock);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().code, static_cast<std::uint32_t>(ECONNREFUSED));
  EXPECT_EQ(unreachable.error().stage, PowerStage::Refused);
}

// Both authorisation errors map to EACCES. Any name not in the table, including an empty one,
// falls back to EIO.
TEST(BusErrorCodes, NamesMapToErrorNumbers) {
  const std::pair<const char*, int> cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", EACCES},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", EACCES},
      {"org.freedesktop.login1.BlockedByInhibitorLock", EBUSY},
      {"org.freedesktop.DBus.Error.NoReply", ETIMEDOUT},
      {"org.freedesktop.DBus.Error.ServiceUnknown", ENOENT},
      {"org.freedesktop.login1.NoSessionForPID", ESRCH},
      {"org.example.Whatever", EIO},
      {"", EIO},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(code_of_bus_error(name), static_cast<std::uint32_t>(code)) << name;
}

}  // namespace
}  // namespace quelk::x11
