#pragma once
// One copy of the program per Windows logon: a named mutex held for the whole run and a named event
// that a second start signals so that the first copy comes forward.
//
// Names live in the logon's local namespace: "Local\" + app id + ".instance" (mutex) and
// "Local\" + app id + ".second-launch" (event).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_sys/instance.hpp"

namespace quelk::win {

// An unnamed or named auto-reset event, not signalled; null when Windows gives none.
HANDLE create_signal_event(const wchar_t* name);

// SetEvent; the Windows error code on failure.
std::optional<std::uint32_t> set_event(HANDLE event);

// The two object names for an app id.
std::wstring instance_mutex_name(std::string_view app_id);
std::wstring second_launch_event_name(std::string_view app_id);

class Win32Instances final : public Instances {
 public:
  InstanceAcquire acquire(std::string_view app_id, bool at_login, std::function<void()> on_second_launch) override;
};

}  // namespace quelk::win
