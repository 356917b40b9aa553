/*
 * Checks the per-user startup entry, made of a command value under a Run key and a switch value
 * under a StartupApproved key, both named after the program. The tests use their own registry
 * keys, and the fixture removes both values before and after each test. They round-trip commands
 * written by Win32StartupEntry, check the raw bytes it stores, and read values planted by hand as
 * another program might leave them. They also decode command bytes directly with
 * command_from_value and use the program's real keys once.
 */
#include "quelk_win/win32_startup_entry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quelk::win {
namespace {

const std::wstring kTestRun = L"Software\\QuelkWinTests\\Run";
const std::wstring kTestApproved = L"Software\\QuelkWinTests\\StartupApproved\\Run";
// The value name used in both keys.
const std::wstring kName = L"Vantorel.Pelorin";

// Writes each UTF-16 unit low byte first, as the registry stores REG_SZ data; u'A' gives the bytes
// 0x41, 0x00.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t u : text) {
    out.push_back(u & 0xFF);
    out.push_back(u >> 8);
  }
  return out;
}

struct StartupEntryTest : ::testing::Test {
  Win32StartupEntry entry{kTestRun, kTestApproved, kName};
  // Removing values that are not there succeeds, so every test starts with neither value present.
  void SetUp() override { ASSERT_TRUE(entry.remove()); }
  void TearDown() override { (void)entry.remove(); }
};

TEST_F(StartupEntryTest, CommandRoundTripsThroughTheRunValue) {
  const auto command = startup_command(std::filesystem::path(L"C:\\Program Files\\Pelorin \u00e9\\Pelorin.exe"));
  ASSERT_TRUE(command);
  // The path is quoted because it holds spaces, and the non-ASCII character comes out as UTF-8 in
  // the command.
  EXPECT_EQ(*command, "\"C:\\Program Files\\Pelorin \xC3\xA9\\Pelorin.exe\" --startup");
  ASSERT_TRUE(entry.write_command(*command));
  const auto state = entry.read();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->command, command);
  // Only the Run value was written, so the switch reads as absent.
  EXPECT_EQ(state->startup_switch, StartupSwitch::Absent);

  // Stored as UTF-16 with its terminating NUL.
  const RegistryValue raw = read_user_registry_value(kTestRun, kName, RRF_RT_REG_SZ);
  ASSERT_EQ(raw.kind, RegistryValue::Kind::Data);
  std::u16string expected;
  // The leading part is ASCII, so each char maps to the same UTF-16 unit. The cast through
  // unsigned char keeps each char from being sign-extended.
  for (char c : std::string("\"C:\\Program Files\\Pelorin ")) expected.push_back(static_cast<unsigned char>(c));
  expected += u"\u00e9\\Pelorin.exe\" --startup";
  expected.push_back(0);
  EXPECT_EQ(raw.bytes, utf16_bytes(expected));
}

TEST_F(StartupEntryTest, ReadsWhatOtherProgramsLeftInTheValues) {
  struct Case {
    const char* name;
    DWORD run_type;
    std::vector<std::uint8_t> run;  // empty with type 0: no Run value
    DWORD approved_type;
    std::vector<std::uint8_t> approved;
    std::optional<std::string> command;
    StartupSwitch startup_switch;
  };
  // Any Run value that is not a valid NUL-terminated string reads as an empty command, not a
  // missing one. On the switch side, first bytes 2 and 6 read as on, while 3, 7, empty data and a
  // non-binary type read as off.
  const std::vector<Case> cases = {
      {"nothing there", 0, {}, 0, {}, std::nullopt, StartupSwitch::Absent},
      {"another program's command", REG_SZ, utf16_bytes(std::u16string(u"\"C:\\Other.exe\" /x") + u'\0'), 0, {},
       "\"C:\\Other.exe\" /x", StartupSwitch::Absent},
      {"a number in the Run value", REG_DWORD, {1, 0, 0, 0}, 0, {}, "", StartupSwitch::Absent},
      {"a NUL inside the command", REG_SZ, utf16_bytes(std::u16string(u"ab\0cd\0", 6)), 0, {}, "",
       StartupSwitch::Absent},
      {"an unpaired surrogate", REG_SZ, utf16_bytes(std::u16string{u'a', 0xD800, u'b', 0}), 0, {}, "",
       StartupSwitch::Absent},
      {"switch 06: on", 0, {}, REG_BINARY, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, StartupSwitch::On},
      {"switch 02: on", 0, {}, REG_BINARY, {2}, std::nullopt, StartupSwitch::On},
      {"switch 03: off", 0, {}, REG_BINARY, {3, 0, 0, 0}, std::nullopt, StartupSwitch::Off},
      {"switch 07: off", 0, {}, REG_BINARY, {7}, std::nullopt, StartupSwitch::Off},
      {"switch empty: off", 0, {}, REG_BINARY, {}, std::nullopt, StartupSwitch::Off},
      {"switch of another type: off", 0, {}, REG_DWORD, {2, 0, 0, 0}, std::nullopt, StartupSwitch::Off},
  };
  for (const Case& c : cases) {
    // Each case plants its own values, so both are cleared first.
    ASSERT_TRUE(entry.remove());
    if (c.run_type != 0) {
      ASSERT_EQ(set_user_registry_value(kTestRun, kName, c.run_type, c.run), ERROR_SUCCESS);
    }
    if (c.approved_type != 0) {
      ASSERT_EQ(set_user_registry_value(kTestApproved, kName, c.approved_type, c.approved), ERROR_SUCCESS);
    }
    const auto state = entry.read();
    ASSERT_TRUE(state) << c.name;
    EXPECT_EQ(state->command, c.command) << c.name;
    EXPECT_EQ(state->startup_switch, c.startup_switch) << c.name;
  }
}

TEST_F(StartupEntryTest, SwitchOnAndRemoveBothValues) {
  ASSERT_TRUE(entry.write_command("\"C:\\P.exe\" --startup"));
  ASSERT_TRUE(entry.write_switch_on());
  const RegistryValue raw = read_user_registry_value(kTestApproved, kName, RRF_RT_REG_BINARY);
  ASSERT_EQ(raw.kind, RegistryValue::Kind::Data);
  // The switch is written as 12 bytes, with 2 first and zeros after it.
  EXPECT_EQ(raw.bytes, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Both the command and the switch-on value are present at this point.
  EXPECT_TRUE(entry.read()->starts_at_logon());

  ASSERT_TRUE(entry.remove());
  // With both values gone, the state equals a default StartupState.
  EXPECT_EQ(*entry.read(), StartupState{});
  EXPECT_TRUE(entry.remove()) << "removing what is not there succeeds";
}

TEST(StartupEntryValue, CommandFromValueBytes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string command;
  };
  // A valid value has an even number of bytes and ends in a zero unit, and anything else gives an
  // empty command. Read low byte first, 3D D8 00 DE gives the units D83D and DE00, a high and then
  // a low surrogate, which join into one four-byte UTF-8 character.
  const Case cases[] = {
      {{'a', 0, 'b', 0, 0, 0}, "ab"},
      {{0, 0}, ""},
      {{'a', 0, 'b', 0}, ""},          // no final NUL
      {{'a', 0, 0, 0, 0}, ""},         // odd byte count
      {{}, ""},
      {{0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {{0x00, 0xDE, 0, 0}, ""},        // a lone low surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(command_from_value(c.bytes), c.command);
}

TEST(StartupEntryValue, ProgramEntryUsesTheRunKeysAndTheAppId) {
  // Under the test's own Windows prefix the real keys may be used: write, read back, clean up.
  Win32StartupEntry real;
  ASSERT_TRUE(real.write_command("\"C:\\Pelorin.exe\" --startup"));
  const RegistryValue raw =
      read_user_registry_value(kRunKey, L"Vantorel.Pelorin", RRF_RT_REG_SZ | RRF_NOEXPAND);
  EXPECT_EQ(raw.kind, RegistryValue::Kind::Data);
  ASSERT_TRUE(real.write_switch_on());
  EXPECT_EQ(read_user_registry_value(kStartupApprovedKey, L"Vantorel.Pelorin", RRF_RT_REG_BINARY).kind,
            RegistryValue::Kind::Data);
  ASSERT_TRUE(real.remove());
  // After remove, the real Run value is gone as well.
  EXPECT_EQ(real.read()->command, std::nullopt);
}

}  // namespace
}  // namespace quelk::win
