#pragma once
// The veil of the X11 overlay: where a compositing manager blends the screen's windows and the screen
// has a 32-bit TrueColor visual, one window of that visual over the whole screen whose background pixel
// is the veil, black at alpha 0x66 and premultiplied, which the compositing manager lays over the live
// screen. Nothing is drawn into it and nothing is sent for it after it is made. Without a compositing
// manager X cannot blend the live screen, and a picture of it goes stale or wrong, so there is no veil
// at all; nor where the server composites by itself (automatic redirection, `xcompmgr -a`), which shows
// the premultiplied pixels as they are, black.
//
// A compositing manager that blends holds the manual redirection of the root's children, new ones too,
// and the server refuses it to any other client: a small unmapped window of ours asks for it, and only
// a refusal puts the veil up. A grant means nobody blends, and is given back before any other client
// can see it: both go inside one grab of the server.
//
// The compositing manager may come or go during a pick (restarted, or compositing switched off): the
// owner of its selection is watched (XFixes), and the veil goes the moment it goes; it comes once the
// new compositing manager has taken over the screen's windows.

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

#include "quelk_sys/geometry.hpp"

namespace quelk::x11 {

class Veil {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the watch of the compositing manager's selection of screen `screen_number`; `size` is the
  // root window's as it is now.
  Veil(xcb_connection_t* c, const xcb_screen_t& screen, int screen_number, const Rect& size);
  Veil(const Veil&) = delete;
  Veil& operator=(const Veil&) = delete;
  ~Veil();

  // Puts the veil up where a compositing manager blends the screen's windows, right below `above`, a
  // window of the pick's (a few round trips). Not flushed.
  void start(xcb_window_t above);
  // Follows an event of the pick's connection: true when it was about the compositing manager.
  bool follow(const xcb_generic_event_t& ev);
  // When a compositing manager that came is to be asked again whether it holds the windows yet; none
  // while nothing is pending.
  std::optional<Clock::time_point> due() const { return due_; }
  // Asks it, at or after `due`.
  void check();
  // Puts the veil back right below `above` where other windows went over it. Not flushed.
  void restack();

 private:
  bool blended();
  bool made_probe();
  void put_up();
  void take_down();

  xcb_connection_t* c_;
  const xcb_screen_t& screen_;
  xcb_atom_t selection_ = XCB_NONE;
  std::uint8_t selection_event_ = 0;  // XFixes' SelectionNotify; 0 without the extension
  bool composite_ = false;
  std::optional<std::uint32_t> visual_;
  std::uint32_t pixel_ = 0;
  xcb_window_t above_ = XCB_NONE;
  Rect size_;
  xcb_window_t window_ = XCB_NONE;
  xcb_window_t probe_ = XCB_NONE;  // asks for the windows' manual redirection
  xcb_colormap_t colours_ = XCB_NONE;
  std::optional<Clock::time_point> due_;
  Clock::time_point given_up_{};
};

}  // namespace quelk::x11
