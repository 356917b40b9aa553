#pragma once
// Window operations over windows the test declares.
//
// Windows are ids the test adds (own process or not, with a geometry); the operations are written
// down. Guarding a window that was not added as this thread's fails like the real guard does;
// `fail_guard` makes one window's guard refused. `restore(window)` plays the user bringing a minimised
// window back, calling its guard's restore callback.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "quelk_sys/window_ops.hpp"

namespace quelk::testing {

struct WindowCall {
  enum class Kind : std::uint8_t { Enable = 0, Disable = 1, BringToFront = 2, PlaceAfter = 3, SetOwner = 4, SetIcons = 5 };
  Kind kind = Kind::Enable;
  WindowId window = 0;
  ZPlace::Kind place = ZPlace::Kind::NotTopmost;  // PlaceAfter
  WindowId other = 0;                             // SetOwner
  friend bool operator==(const WindowCall&, const WindowCall&) = default;
};

class FakeWindows final : public WindowOps, public std::enable_shared_from_this<FakeWindows> {
 public:
  using Monitor = quelk::Monitor;
  static std::shared_ptr<FakeWindows> make();

  Result<std::unique_ptr<WindowGuard>, GuardError> guard(WindowId window, std::function<void()> on_restore) override;
  IntegrityLevel integrity_level() const override;
  bool is_own_process_window(WindowId window) const override;
  void enable_own_window(WindowId window, bool enabled) override;
  void bring_to_front(WindowId window) override;
  void place_after(WindowId window, ZPlace place) override;
  bool is_topmost(WindowId window) const override;
  bool is_in_modal_loop(WindowId window) const override;
  std::optional<WindowGeometry> window_geometry(WindowId window) const override;
  std::vector<Monitor> monitors() const override;
  bool set_box_owner(WindowId box, WindowId owner) override;
  Rect virtual_screen() const override;
  Result<std::shared_ptr<WindowIcons>, WindowIconError> make_window_icons(const RgbaImage& picture) override;
  bool set_window_icons(WindowId window, const WindowIcons& icons) override;

  // A window of this process (on the UI thread) or of another.
  void add_window(WindowId window, bool own_process, std::optional<WindowGeometry> geometry = std::nullopt);
  // Windows never added count as this process's: for tests whose windows the toolkit makes itself.
  void own_unknown_windows(bool own);
  void fail_guard(WindowId window, GuardError error);
  void fail_icons(std::optional<WindowIconError> error);
  void set_modal_loop(bool in_loop);
  void set_integrity(IntegrityLevel level);
  // The virtual screen; the monitors' bounding box unless set.
  void set_virtual_screen(Rect screen);
  // The monitors as the system tells them, clipped by monitors() as a system's are; one 1920 x 1080
  // monitor with a taskbar 40 high at its bottom unless set.
  void set_monitors(std::vector<Monitor> monitors);
  // Calls the restore callback of the window's guard; false when it has none.
  bool restore(WindowId window);

  bool guarded(WindowId window) const;
  std::optional<bool> enabled(WindowId window) const;  // none: never changed
  std::vector<WindowCall> calls() const;

  // Used by guards.
  void unguard(WindowId window, std::uint64_t token);

 private:
  FakeWindows() = default;
  struct Known {
    bool own_process = false;
    std::optional<WindowGeometry> geometry;
    bool topmost = false;
    std::optional<bool> enabled;
    std::optional<WindowId> owner;
  };
  struct Guard {
    std::uint64_t token;
    std::function<void()> on_restore;
  };
  mutable std::mutex mutex_;
  std::map<WindowId, Known> windows_;
  std::map<WindowId, GuardError> guard_failures_;
  std::map<WindowId, Guard> guards_;
  std::uint64_t next_token_ = 0;
  bool own_unknown_ = false;
  std::optional<WindowIconError> icon_failure_;
  bool modal_loop_ = false;
  IntegrityLevel integrity_ = IntegrityLevel::Medium;
  std::optional<Rect> virtual_screen_;
  std::vector<Monitor> monitors_{Monitor{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}}};
  std::vector<WindowCall> calls_;
};

}  // namespace quelk::testing
