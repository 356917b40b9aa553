#pragma once
// The startup entry: starting the program when the user logs on.
//
// On Windows the entry is the Run value of the user's registry, named after the application id, and
// Task Manager keeps a switch of its own for it; on Linux it is the user's autostart desktop file, whose
// "Hidden"/"X-GNOME-Autostart-enabled" keys play the switch. The controller decides when to read, write
// and delete it; a missing value is never a failure (reading gives none, deleting counts as done).
// Nothing is logged here.
//
// Fakes: quelk_sys_testing's FakeStartupEntry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_core/result.hpp"

namespace quelk {

// The application id: names the startup entry, the single-instance objects and the data folder.
inline constexpr std::string_view kAppId = "Vantorel.Pelorin";

// Task Manager's switch of the entry.
enum class StartupSwitch : std::uint8_t { Absent = 0, On = 1, Off = 2 };

// Task Manager's switch from its stored bytes: on when the first byte is 2 or 6, off otherwise (empty
// data included).
StartupSwitch startup_switch_from_bytes(std::string_view data) noexcept;

// What the entry holds now.
struct StartupState {
  // The command, when the entry exists; empty when it cannot be read as text.
  std::optional<std::string> command;
  StartupSwitch startup_switch = StartupSwitch::Absent;
  // Start at logon is on: a command and a switch that is not off.
  bool starts_at_logon() const noexcept { return command.has_value() && startup_switch != StartupSwitch::Off; }
  friend bool operator==(const StartupState&, const StartupState&) = default;
};

// Text: the operation's text + error_code_ending(code).
struct StartupError {
  enum class Operation : std::uint8_t {
    ReadCommand = 0,    // "the command of the startup entry could not be read"
    ReadSwitch = 1,     // "Task Manager's switch of the startup entry could not be read"
    WriteCommand = 2,   // "the command of the startup entry could not be written"
    WriteSwitch = 3,    // "Task Manager's switch of the startup entry could not be written"
    DeleteCommand = 4,  // "the command of the startup entry could not be deleted"
    DeleteSwitch = 5,   // "Task Manager's switch of the startup entry could not be deleted"
  };
  Operation operation = Operation::ReadCommand;
  std::uint32_t code = 0;

  std::string text() const;
  friend bool operator==(const StartupError&, const StartupError&) = default;
};
std::string operation_text(StartupError::Operation operation);

// The command for a program file: a double quote, the full path, a double quote, a space and
// "--startup". None when the path is not valid Unicode or holds a double quote. UTF-8.
std::optional<std::string> startup_command(const std::filesystem::path& program);

class StartupEntry {
 public:
  virtual ~StartupEntry() = default;
  // Errors: ReadCommand, ReadSwitch.
  virtual Result<StartupState, StartupError> read() = 0;
  // Writes the command (UTF-8; the backend stores it in its own form). Error: WriteCommand.
  virtual Status<StartupError> write_command(std::string_view command) = 0;
  // Turns Task Manager's switch on (on Windows the 12 bytes 02 00..00). Error: WriteSwitch.
  virtual Status<StartupError> write_switch_on() = 0;
  // Deletes the command, then the switch; the first failure ends it. Errors: DeleteCommand,
  // DeleteSwitch.
  virtual Status<StartupError> remove() = 0;
};

}  // namespace quelk
