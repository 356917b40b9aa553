/*
 * Tests the startup entry's pieces: building the logon command, reading the switch bytes, deciding
 * whether the program starts at logon, and the order in which FakeStartupEntry removes the entry.
 * startup_command puts the path in double quotes, appends --startup, and writes non-ASCII text as
 * UTF-8. It gives nothing for a path that holds a quote or is not valid Unicode, such as an
 * unpaired surrogate on Windows or a stray byte or overlong sequence elsewhere.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "quelk_sys/startup_entry.hpp"
#include "quelk_sys_testing/fake_startup_entry.hpp"

namespace quelk {
namespace {

TEST(StartupCommand, QuotesThePathAndRefusesWhatCannotBeQuoted) {
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> command;
  };
#ifdef _WIN32
  const Case cases[] = {
      {L"C:\\Users\\ana\\AppData\\Local\\Pelorin\\current\\Pelorin.exe",
       "\"C:\\Users\\ana\\AppData\\Local\\Pelorin\\current\\Pelorin.exe\" --startup"},
      {L"C:\\Programme\\Bj\u00f6rk \u00e4\\Pelorin.exe", "\"C:\\Programme\\Bj\xc3\xb6rk \xc3\xa4\\Pelorin.exe\" --startup"},
      {L"C:\\odd\"name\\Pelorin.exe", std::nullopt},
      {std::wstring(L"C:\\bad\xD800\\Pelorin.exe"), std::nullopt},  // an unpaired surrogate is no text
  };
#else
  const Case cases[] = {
      {"/home/ana/.local/bin/pelorin", "\"/home/ana/.local/bin/pelorin\" --startup"},
      {"/opt/Bj\xc3\xb6rk \xc3\xa4/pelorin", "\"/opt/Bj\xc3\xb6rk \xc3\xa4/pelorin\" --startup"},
      {"/opt/odd\"name/pelorin", std::nullopt},
      {"/opt/bad\xff/pelorin", std::nullopt},
      {"/opt/over\xc0\xaflong/pelorin", std::nullopt},
  };
#endif
  for (const Case& c : cases) EXPECT_EQ(startup_command(c.path), c.command);
}

// Only the first byte matters: 2 or 6 is On, and any other value or an empty string is Off.
TEST(StartupSwitch, FirstByteTwoOrSixIsOn) {
  struct Case {
    std::string data;
    StartupSwitch expected;
  };
  const Case cases[] = {
      {std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12), StartupSwitch::On},
      {std::string("\x06\x01", 2), StartupSwitch::On},
      {std::string("\x03", 1), StartupSwitch::Off},
      {std::string("\x07", 1), StartupSwitch::Off},
      {std::string("\x00\x02", 2), StartupSwitch::Off},
      {std::string(), StartupSwitch::Off},
  };
  for (const Case& c : cases) EXPECT_EQ(startup_switch_from_bytes(c.data), c.expected) << c.data.size();
  // A missing switch counts as on; a missing command never starts.
  EXPECT_TRUE((StartupState{"x", StartupSwitch::Absent}).starts_at_logon());
  EXPECT_TRUE((StartupState{"x", StartupSwitch::On}).starts_at_logon());
  EXPECT_FALSE((StartupState{"x", StartupSwitch::Off}).starts_at_logon());
  EXPECT_FALSE((StartupState{std::nullopt, StartupSwitch::On}).starts_at_logon());
}

// remove deletes the command first, then the switch, and returns at the first failure. In the
// first run the command is gone and the switch stays On. In the second, the failing command
// deletion leaves both parts as they were.
TEST(FakeStartupEntry, DeleteStopsAtTheFirstFailure) {
  using Op = StartupError::Operation;
  testing::FakeStartupEntry entry;
  entry.set_state(StartupState{"\"a\" --startup", StartupSwitch::On});
  entry.fail(Op::DeleteSwitch, 5);
  const Status<StartupError> removed = entry.remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), (StartupError{Op::DeleteSwitch, 5}));
  EXPECT_EQ(entry.state(), (StartupState{std::nullopt, StartupSwitch::On}));  // the command went first

  entry.fail(Op::DeleteSwitch, std::nullopt);
  entry.fail(Op::DeleteCommand, 2);
  entry.set_state(StartupState{"c", StartupSwitch::Off});
  EXPECT_EQ(entry.remove().error(), (StartupError{Op::DeleteCommand, 2}));
  EXPECT_EQ(entry.state(), (StartupState{"c", StartupSwitch::Off}));  // the switch was not tried
}

}  // namespace
}  // namespace quelk
