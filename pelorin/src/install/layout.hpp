#pragma once
// Where the installed program and its data lie: the running program file, its folder and the data
// folder. Below the entry, so that the updater and the sharing loader reach it without including the
// entry.

#include <filesystem>
#include <optional>
#include <string>

#include "quelk_core/atomic_write.hpp"

namespace pelorin {

// A path as UTF-8 text, for log lines.
using quelk::path_text;

// The running program file and its folder; none when they cannot be had.
std::optional<std::filesystem::path> program_file();
std::optional<std::filesystem::path> program_folder();
// `base` (the roaming application data; on Linux the user's configuration folder) when present and
// not empty, else `program`, else "."; joined with the application id.
std::filesystem::path data_folder(const std::optional<std::string>& base,
                                  const std::optional<std::filesystem::path>& program);
// data_folder with APPDATA on Windows, $XDG_CONFIG_HOME (or ~/.config) on Linux.
std::filesystem::path data_folder();

}  // namespace pelorin
