/*
 * Tests AutostartEntry, which keeps an autostart desktop file under a config folder. Also tests
 * the helpers that turn a program path into a startup command and that command into an Exec value
 * and back. The fixture gives each test a fresh temporary config folder. put writes raw text to
 * the entry's file, creating its folders; file_text reads the file back. The tests cover round
 * trips of awkward paths, Exec escaping, how Hidden and X-GNOME-Autostart-enabled decide the
 * switch, keeping lines the user added, an Exec that is not text, failures tagged with their
 * operation, and the XDG_CONFIG_HOME rule.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quelk_x11/x11_startup_entry.hpp"

namespace quelk::x11 {
namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/x11-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    config_ = tmpl;
  }
  void TearDown() override { fs::remove_all(config_); }
  std::string file_text(const AutostartEntry& e) {
    std::ifstream in(e.file());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void put(const AutostartEntry& e, const std::string& text) {
    fs::create_directories(e.file().parent_path());
    std::ofstream(e.file()) << text;
  }
  fs::path config_;
};

TEST_F(AutostartTest, TheCommandComesBackAsWritten) {
  // Each path has something Exec escaping must handle: a space, a shell-like $ or backtick, a
  // backslash, a percent sign, or non-ASCII letters.
  const char* programs[] = {
      "/usr/bin/pelorin",
      "/home/ann/My Apps/pelorin",
      "/opt/$HOME/`id`/pelorin",
      "/opt/back\\slash/pelorin",
      "/opt/100%/pelorin",
      "/opt/Ünïcödé/pelorin",
  };
  AutostartEntry entry(config_);
  for (const char* program : programs) {
    auto command = startup_command(program);
    ASSERT_TRUE(command) << program;
    ASSERT_TRUE(entry.write_command(*command)) << program;
    auto state = entry.read();
    ASSERT_TRUE(state) << program;
    EXPECT_EQ(state->command, command) << program;
    // Escaping a command with exec_value and reading it back with command_of_exec must give the
    // same command.
    EXPECT_EQ(command_of_exec(exec_value(*command)), *command);
  }
  EXPECT_EQ(entry.file(), config_ / "autostart" / "Vantorel.Pelorin.desktop");
}

TEST_F(AutostartTest, ExecValuesFollowTheDesktopFileRules) {
  // Per these cases, text inside the quotes keeps its spaces. $ and backtick get an escaped
  // backslash, so "/a$b" becomes "/a\\$b". A backslash becomes four, and % is doubled, so "/a%b"
  // becomes "/a%%b".
  const std::pair<const char*, const char*> cases[] = {
      {"\"/usr/bin/pelorin\" --startup", "\"/usr/bin/pelorin\" --startup"},
      {"\"/a b/p\" --startup", "\"/a b/p\" --startup"},
      {"\"/a$b/p\" --startup", "\"/a\\\\$b/p\" --startup"},
      {"\"/a`b/p\" --startup", "\"/a\\\\`b/p\" --startup"},
      {"\"/a\\b/p\" --startup", "\"/a\\\\\\\\b/p\" --startup"},
      {"\"/a%b/p\" --startup", "\"/a%%b/p\" --startup"},
  };
  for (const auto& [command, exec] : cases) EXPECT_EQ(exec_value(command), exec) << command;
}

TEST_F(AutostartTest, TheSwitchFollowsTheKeysDesktopsWrite) {
  AutostartEntry entry(config_);
  struct Case {
    const char* keys;
    StartupSwitch expected;
  } cases[] = {
      {"", StartupSwitch::Absent},
      {"Hidden=false\n", StartupSwitch::On},
      {"X-GNOME-Autostart-enabled=true\n", StartupSwitch::On},
      {"Hidden=true\n", StartupSwitch::Off},
      {"X-GNOME-Autostart-enabled=false\n", StartupSwitch::Off},
      {"Hidden=false\nX-GNOME-Autostart-enabled=false\n", StartupSwitch::Off},
      {"Hidden = true\n", StartupSwitch::Off},
  };
  for (const auto& c : cases) {
    // A later [Other Group] with Hidden=true must not count, so only the [Desktop Entry] group is
    // read. The cases show: no key gives Absent, either key saying off gives Off even when the
    // other says on, and spaces around = are accepted.
    put(entry, std::string("[Desktop Entry]\nType=Application\nExec=\"/p\" --startup\n") + c.keys +
                   "[Other Group]\nHidden=true\n");
    auto state = entry.read();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->startup_switch, c.expected) << c.keys;
    EXPECT_EQ(state->command, "\"/p\" --startup");
  }
  // An entry hidden by the user, with no Exec, is switched on.
  put(entry, "[Desktop Entry]\nHidden=true\n");
  ASSERT_TRUE(entry.write_switch_on());
  auto state = entry.read();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->startup_switch, StartupSwitch::On);
  EXPECT_FALSE(state->command);  // no Exec key: no command
}

TEST_F(AutostartTest, WritingKeepsWhatTheUserAddedAndRemoveDeletesBoth) {
  AutostartEntry entry(config_);
  // With no file, read succeeds with a default StartupState.
  EXPECT_EQ(entry.read().value(), StartupState{});
  EXPECT_TRUE(entry.remove());  // nothing there: done
  put(entry, "# mine\n[Desktop Entry]\nName=My Pelorin\nComment=clicks\nExec=old\n");
  ASSERT_TRUE(entry.write_command("\"/new\" --startup"));
  ASSERT_TRUE(entry.write_switch_on());
  // The user's comment, Name and Comment lines stay where they were. Exec is replaced in place,
  // and Type and both switch keys are added at the end in that order.
  EXPECT_EQ(file_text(entry),
            "# mine\n[Desktop Entry]\nName=My Pelorin\nComment=clicks\nExec=\"/new\" --startup\nType=Application\n"
            "Hidden=false\nX-GNOME-Autostart-enabled=true\n");
  auto state = entry.read();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->starts_at_logon());
  // remove deletes the file, after which read gives the default state again.
  ASSERT_TRUE(entry.remove());
  EXPECT_FALSE(fs::exists(entry.file()));
  EXPECT_EQ(entry.read().value(), StartupState{});
}

TEST_F(AutostartTest, AnExecThatIsNotTextReadsAsAnEmptyCommand) {
  AutostartEntry entry(config_);
  // These bytes are not valid UTF-8, yet read succeeds and gives an empty command rather than an
  // error.
  put(entry, "[Desktop Entry]\nExec=\"/p\xff\xfe\" --startup\n");
  auto state = entry.read();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->command, "");
}

TEST_F(AutostartTest, FileSystemFailuresAreErrorsOfTheirOperation) {
  AutostartEntry entry(config_);
  fs::create_directories(entry.file());  // a folder where the file should be
  auto read = entry.read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().operation, StartupError::Operation::ReadCommand);
  // Each of read, write and remove fails and names its own operation; remove reports EISDIR.
  EXPECT_NE(read.error().code, 0u);
  auto write = entry.write_command("\"/p\" --startup");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().operation, StartupError::Operation::WriteCommand);
  auto removed = entry.remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().operation, StartupError::Operation::DeleteCommand);
  EXPECT_EQ(removed.error().code, static_cast<std::uint32_t>(EISDIR));
}

// An absolute XDG_CONFIG_HOME is used as it is. A relative one is ignored in favour of
// $HOME/.config.
TEST(AutostartFolder, HonoursXdgConfigHomeOnlyWhenAbsolute) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
  EXPECT_EQ(default_config_folder(), fs::path("/tmp/cfg-home"));
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_EQ(default_config_folder(), fs::path(std::getenv("HOME")) / ".config");
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quelk::x11
