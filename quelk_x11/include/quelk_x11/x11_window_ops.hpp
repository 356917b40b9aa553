#pragma once
// Window operations and the window guard on X11. The program's windows belong to the GUI toolkit,
// which reads their events on its own connection; this layer can only decide, and the toolkit's
// native event filter asks it: `should_drop_button` for each XInput2 button event of a guarded
// window, `note_minimised` when a window's state changes.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "quelk_sys/window_ops.hpp"
#include "quelk_x11/x11_display.hpp"

namespace quelk::x11 {

// How long after this process last sent synthetic input an XTest button event on a guarded window
// counts as the program's own: XTest events carry no mark of their sender.
inline constexpr std::chrono::milliseconds kOwnInputWindow{500};

class XWindowOps final : public WindowOps, public std::enable_shared_from_this<XWindowOps> {
 public:
  static Result<std::shared_ptr<XWindowOps>, DisplayError> open();
  // The same, or, without a display, operations that find no window and do nothing.
  static std::shared_ptr<XWindowOps> open_or_inert();

  Result<std::unique_ptr<WindowGuard>, GuardError> guard(WindowId window, std::function<void()> on_restore) override;
  IntegrityLevel integrity_level() const override { return IntegrityLevel::Unknown; }
  bool is_own_process_window(WindowId window) const override;
  // X has no disabled windows; the toolkit disables its widgets itself.
  void enable_own_window(WindowId, bool) override {}
  void bring_to_front(WindowId window) override;
  void place_after(WindowId window, ZPlace place) override;
  bool is_topmost(WindowId window) const override;
  // X11 has no modal move or menu loop that blocks the program's thread.
  bool is_in_modal_loop(WindowId) const override { return false; }
  std::optional<WindowGeometry> window_geometry(WindowId window) const override;
  // The monitors clipped to the root window's size as the server tells it now: a connection's own
  // record of it follows only the screen changes that the connection has handled.
  std::vector<Monitor> monitors() const override;
  bool set_box_owner(WindowId box, WindowId owner) override;
  Rect virtual_screen() const override;
  Result<std::shared_ptr<WindowIcons>, WindowIconError> make_window_icons(const RgbaImage& picture) override;
  bool set_window_icons(WindowId window, const WindowIcons& icons) override;

  // True when a button event of `window` came from the XTest device (`sourceid`) while the program's
  // own input was under way: the guard swallows it.
  bool should_drop_button(WindowId window, int sourceid,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
  // The same for an event as the toolkit's XCB connection delivers it (an `xcb_generic_event_t`): true
  // for an XInput2 button press or release on a guarded window that should_drop_button drops.
  bool should_drop_event(const void* xcb_event,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
  // The toolkit tells a window's minimised state; coming back from it calls the restore callback.
  void note_minimised(WindowId window, bool minimised);
  int xtest_device() const { return xtest_id_; }
  // The sequence number that the connection's next request will carry: what a call cost in round
  // trips is the difference before and after it.
  unsigned long next_request() const;

  // Left, right, top and bottom of a window manager's frame.
  using FrameExtents = std::array<std::int32_t, 4>;

 private:
  struct Guarded {
    std::function<void()> on_restore;
    bool minimised = false;
  };
  friend class XGuard;
  void unguard(WindowId window);
  bool wm_state_has(WindowId window, const char* state) const;
  void send_wm_state(WindowId window, bool add, const char* state);
  // The extents that the running window manager says it will give a window not yet mapped.
  std::optional<FrameExtents> asked_frame_extents(unsigned long window) const;

  mutable std::mutex mutex_;
  Connection conn_;
  int xtest_id_ = -1;
  int xi_opcode_ = -1;
  std::map<WindowId, Guarded> guarded_;
  // The check window of the window manager last asked for frame extents, the window it left unanswered
  // if it let the wait pass, and how many of its answers in a row came late. Once the unanswered window
  // holds its extents, it answered late and is asked again; late too many times in a row, it counts as
  // silent for the run.
  mutable std::uint32_t asked_window_manager_ = 0;
  mutable std::uint32_t unanswered_window_ = 0;
  mutable int late_answers_ = 0;
};

}  // namespace quelk::x11
