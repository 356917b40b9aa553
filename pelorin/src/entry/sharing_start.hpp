#pragma once
// Bandwidth Sharing at start: what the setup program's answer and the stored device id call for.

#include <functional>
#include <optional>
#include <string>

#include "quelk_core/settings.hpp"
#include "quelk_core/usage/sharing_answer.hpp"
#include "services/sharing.hpp"

namespace pelorin {

// Sends TurnOn or TurnOff through `sharing` (none: the commands are dropped) and changes the device
// id and its withdrawn mark in `settings`; true when the settings must be saved. `make_device_id`
// gives a random version-4 UUID text, or none when the random source fails (then nothing is stored
// and nothing sent: a device id is only ever made once and kept).
bool sharing_at_start(quelk::Settings& settings, quelk::usage::SharingState answer, SharingHandle* sharing,
                      const std::function<std::optional<std::string>()>& make_device_id);

}  // namespace pelorin
