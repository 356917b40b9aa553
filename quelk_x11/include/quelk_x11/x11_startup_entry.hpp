#pragma once
// The startup entry as an XDG autostart file: <config>/autostart/Vantorel.Pelorin.desktop, where
// <config> is $XDG_CONFIG_HOME or ~/.config. Its Exec key holds the command; the keys Hidden and
// X-GNOME-Autostart-enabled are the switch that desktops turn off.

#include <filesystem>
#include <string>
#include <string_view>

#include "quelk_sys/startup_entry.hpp"

namespace quelk::x11 {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::filesystem::path default_config_folder();

// The Exec value of a command ("\"<path>\" --startup"): inside the quotes `"`, `` ` ``, `$` and `\`
// are escaped, `%` is doubled, and the value is escaped as a desktop-file string.
std::string exec_value(std::string_view command);
// The command back from an Exec value.
std::string command_of_exec(std::string_view exec);

class AutostartEntry final : public StartupEntry {
 public:
  explicit AutostartEntry(std::filesystem::path config_folder = default_config_folder());

  Result<StartupState, StartupError> read() override;
  Status<StartupError> write_command(std::string_view command) override;
  Status<StartupError> write_switch_on() override;
  Status<StartupError> remove() override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace quelk::x11
