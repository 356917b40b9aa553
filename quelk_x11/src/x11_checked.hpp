#pragma once
// The requests whose errors a service needs go checked through the XCB side of the service's own
// connection: XCB hands such an error to the one who asks for it and to nobody else. Xlib's error
// handler is one slot for the whole process, which a toolkit sets when it connects and other libraries
// swap for a moment around requests of their own, on threads of their own; an error of ours that met
// it would go to whoever holds the slot just then, or, with Xlib's own handler there, end the process.
// So these requests never touch the slot, and nothing here reads or sets it.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "quelk_sys/geometry.hpp"

struct _XDisplay;

namespace quelk::x11 {

xcb_connection_t* xcb_of(_XDisplay* display);

// Whether a connection to the display that just failed is worth another try, and if so waits for it and
// clears errno. A busy server refuses a connection now and then (EAGAIN, or a reset before its greeting);
// a few quick retries hide that from every service, which each open a connection of their own. A server
// that is not there stays away. `attempt` counts the retries so far.
bool retry_refused_connection(int attempt);

// A reply as XCB hands it over, freed with it.
struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The first X error of a series of requests that answer one question together (0 while none came).
// Every error that XCB hands over goes through `take`, which frees it.
class FirstError {
 public:
  int take(xcb_generic_error_t* error);
  // Waits for the outcome of a request sent with its `_checked` variant; its error code, 0 for none.
  int check(xcb_connection_t* c, xcb_void_cookie_t cookie);
  // Waits for the reply of a request sent with a reply (`xcb_*_reply` with its cookie); none where an
  // error came in its place, which is noted here.
  template <class T, class Cookie>
  Reply<T> reply(T* (*get)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> answer(get(c, cookie, &error));
    take(error);
    return answer;
  }
  int code() const { return code_; }

 private:
  int code_ = 0;
};

// The first error of several requests sent with their `_checked` variants, 0 when all were carried
// out; one round trip for all of them.
int first_error(xcb_connection_t* c, std::initializer_list<xcb_void_cookie_t> cookies);

// Sets which events of the window this connection hears, checked; a window may be gone by now without
// our hearing of it yet.
xcb_void_cookie_t listen_for(xcb_connection_t* c, xcb_window_t window, std::uint32_t events);

// A property's 32-bit items (CARDINAL, ATOM, WINDOW), at most `max_items`; none when the window does
// not hold it in that type and format.
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t max_items, FirstError& errors);

// A property's 8-bit items (STRING, UTF8_STRING), at most `max_bytes`; empty when the window does not
// hold it in that type and format.
std::string property8(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      std::uint32_t max_bytes, FirstError& errors);

// Whether the window holds the property at all.
bool has_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, FirstError& errors);

// The monitors that a RandR GetMonitors reply lists, each its own work area.
std::vector<Monitor> listed_in(const xcb_randr_get_monitors_reply_t& reply);
// Their rectangles alone.
std::vector<Rect> monitors_in(const xcb_randr_get_monitors_reply_t& reply);

// The monitors of the screen whose root window is given (RandR 1.5, which names the primary one, else
// Xinerama, else the root window's `width` by `height` as one), each its own work area, unclipped.
std::vector<Monitor> listed_monitors(xcb_connection_t* c, xcb_window_t root, std::int32_t width, std::int32_t height);
// Their rectangles alone.
std::vector<Rect> monitor_rects(xcb_connection_t* c, xcb_window_t root, std::int32_t width, std::int32_t height);

// Sends a 32-bit client message about `window` to the root window for the window manager, which takes
// what is sent there with SubstructureRedirect.
xcb_void_cookie_t send_to_window_manager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                                         xcb_atom_t type, std::initializer_list<std::uint32_t> data);

}  // namespace quelk::x11
