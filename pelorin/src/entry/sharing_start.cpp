/*
 * Turns Bandwidth Sharing on or off at start from the setup answer and the stored device id,
 * returning whether the settings changed and need saving.
 */
#include "entry/sharing_start.hpp"

namespace pelorin {

bool sharing_at_start(quelk::Settings& settings, quelk::usage::SharingState answer, SharingHandle* sharing,
                      const std::function<std::optional<std::string>()>& make_device_id) {
  if (answer == quelk::usage::SharingState::Accepted) {
    bool save = false;
    if (!settings.sharing_device) {
      std::optional<std::string> id = make_device_id ? make_device_id() : std::nullopt;
      // A failed id changes nothing and sends nothing, so a later call tries again.
      if (!id) return false;
      settings.sharing_device = *id;
      settings.sharing_withdrawn = false;
      save = true;
    } else if (settings.sharing_withdrawn) {
      settings.sharing_withdrawn = false;
      save = true;
    }
    if (sharing) sharing->turn_on(*settings.sharing_device);
    return save;
  }
  // Any non-Accepted answer turns off only a device not yet withdrawn; the withdrawn mark is not
  // set here, so nothing needs saving.
  if (settings.sharing_device && !settings.sharing_withdrawn && sharing) sharing->turn_off(settings.sharing_device);
  return false;
}

}  // namespace pelorin
