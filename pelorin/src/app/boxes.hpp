#pragma once
// The option boxes and the box about the app, the controller's side: which window a kind names, when a
// box may open, how it is filled, placed and shown with its owners disabled, how its values are taken,
// and how it closes. UI thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/hotkey_reactions.hpp"
#include "quelk_core/usage/sharing_answer.hpp"
#include "quelk_sys/startup_entry.hpp"
#include "quelk_sys/window_ops.hpp"
#include "services/sharing.hpp"

namespace pelorin {

// The user's answer to Bandwidth Sharing as this run knows it: made at start from the setup answer,
// changed by the other-settings box, read by the hourly running event's thread.
class SharedSharingAnswer {
 public:
  explicit SharedSharingAnswer(quelk::usage::SharingState state = quelk::usage::SharingState::NotAsked)
      : state_(state) {}
  quelk::usage::SharingState get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void set(quelk::usage::SharingState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
  }

 private:
  mutable std::mutex mutex_;
  quelk::usage::SharingState state_;
};

// What the boxes need beyond the application state. Every member may be missing; what needs it then
// does nothing (or fails as the system would).
struct BoxContext {
  // The hotkey service and the windows; shared with the hotkey reactions.
  std::shared_ptr<HotkeyContext> hotkeys;
  std::shared_ptr<quelk::WindowOps> window_ops;
  std::shared_ptr<quelk::StartupEntry> startup;
  // This copy's startup command; none when the program file cannot be named in one.
  std::optional<std::string> startup_command;
  std::shared_ptr<SharingHandle> sharing;
  std::shared_ptr<SharedSharingAnswer> sharing_answer = std::make_shared<SharedSharingAnswer>();
  // setup-settings.json in the data folder; empty: the answer cannot be saved.
  std::filesystem::path setup_answer_path;
  // A new device id (a version-4 UUID text); none when the random source fails.
  std::function<std::optional<std::string>()> make_device_id;
  // Whether help addresses can be made (the other-settings box shows its link then).
  bool links_available = false;
};

// The toolkit window of a kind's box (0 and 4 share the hotkeys box, 7 and 8 the box about the app).
WindowBase* window_of_box(const UiWindows& windows, BoxKind kind);

// Where a box of logical size `width` x `height` goes over its owner: centred on the owner, kept in the
// owner's work area with the left and top edges winning when it does not fit. Saturating arithmetic
// throughout, so no size or position overflows.
WindowPosition box_position(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height);

// Enables or disables the owners recorded for the open box, through the toolkit and the system.
void set_box_owners_enabled(AppHandles& handles, bool enabled);
// Gives the owners recorded for a box back, hides that box's window and clears the open box's handle.
void release_box_owners(AppHandles& handles);

}  // namespace pelorin
