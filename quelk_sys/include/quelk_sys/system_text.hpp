#pragma once
// The one place where the texts of the system layer name the operating system.
//
// The texts of the records are written for Windows ("Windows refused the request", " (Windows error
// code 5)"). Built for any other system, the same texts name "the system" instead, so that a Linux
// user never reads about Windows. Every error text form of quelk_sys builds its wording from these
// functions; callers that write their own lines about a system call (the engines' log lines) use them
// too.

#include <cstdint>
#include <string>
#include <string_view>

namespace quelk {

// "Windows" on Windows, "the system" elsewhere. Used where the system is the actor of a sentence
// ("Windows refused to install the mouse hook").
std::string_view system_name() noexcept;

// " (Windows error code N)", the code always written, 0 included ("(system error code N)" elsewhere).
// The ending of TrayError, StartupError, FileCheckError, MouseWatchError and PowerError.
std::string error_code_ending(std::uint32_t code);

// " (Windows error code N)" for a code other than 0, " (Windows gave no error code)" for 0. The ending
// of WindowIconError and of the log lines about input that the system refused.
std::string error_code_or_none_ending(std::uint32_t code);

// Replaces every "Windows" in a fixed text by system_name(), for texts that a caller holds as
// constants (notices keep their own wording; this is for log and error texts only).
std::string with_system_name(std::string_view text);

}  // namespace quelk
