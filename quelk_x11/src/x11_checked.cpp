/*
 * Wraps XCB requests so that a caller sees their X errors as codes instead of leaving them to
 * Xlib's handler: FirstError frees each error it takes and keeps the first code. On top of it sit
 * readers of 32-bit and 8-bit window properties and a presence check. The monitor list tries RandR
 * 1.5, then an active Xinerama, then the whole root as one monitor. Client messages are sent to
 * the root window in the form a window manager takes as requests.
 */
#include "x11_checked.hpp"

#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <cstdlib>

namespace quelk::x11 {

xcb_connection_t* xcb_of(_XDisplay* display) { return XGetXCBConnection(display); }

// A null error means no error and gives 0. The code of the first non-null error is kept in code_
// and not replaced by later ones, while each call still returns its own code.
int FirstError::take(xcb_generic_error_t* error) {
  if (!error) return 0;
  const int code = error->error_code;
  std::free(error);
  if (code_ == 0) code_ = code;
  return code;
}

// xcb_request_check waits for the server's answer to the checked request, so each call costs a
// round trip unless a later reply already settled it.
int FirstError::check(xcb_connection_t* c, xcb_void_cookie_t cookie) { return take(xcb_request_check(c, cookie)); }

int first_error(xcb_connection_t* c, std::initializer_list<xcb_void_cookie_t> cookies) {
  // Every cookie is checked: XCB keeps the error of a checked request until someone asks for it.
  FirstError errors;
  for (const auto& cookie : cookies) errors.check(c, cookie);
  return errors.code();
}

// This sets the connection's whole event mask on the window and replaces what it listened for
// there before; it does not add to it.
xcb_void_cookie_t listen_for(xcb_connection_t* c, xcb_window_t window, std::uint32_t events) {
  return xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &events);
}

namespace {

Reply<xcb_get_property_reply_t> property_reply(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type, std::uint32_t max_units, FirstError& errors) {
  return errors.reply(xcb_get_property_reply, c, xcb_get_property(c, 0, window, property, type, 0, max_units));
}

}  // namespace

std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t max_items, FirstError& errors) {
  std::vector<std::uint32_t> items;
  // max_items is the property's long length in 32-bit units, so a longer property comes back cut
  // short. A reply of another type or format, or no reply, leaves the vector empty.
  const auto reply = property_reply(c, window, property, type, max_items, errors);
  if (reply && reply->type == type && reply->format == 32) {
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto n = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(std::uint32_t);
    items.assign(first, first + n);
  }
  return items;
}

std::string property8(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      std::uint32_t max_bytes, FirstError& errors) {
  std::string bytes;
  // The byte limit is rounded up to whole 32-bit units: max_bytes 10 asks for 3 units, up to 12
  // bytes, and the copy below cuts that back to 10.
  const auto reply = property_reply(c, window, property, type, (max_bytes + 3) / 4, errors);
  if (reply && reply->type == type && reply->format == 8) {
    // XCB counts the value in bytes already, whatever the format.
    const auto n = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), std::min<std::size_t>(n, max_bytes));
  }
  return bytes;
}

bool has_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, FirstError& errors) {
  // Asking for length 0 of any type fetches no data; the server reports type None only when the
  // window lacks the property.
  const auto reply = property_reply(c, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, errors);
  return reply && reply->type != XCB_NONE;
}

std::vector<Monitor> listed_in(const xcb_randr_get_monitors_reply_t& reply) {
  std::vector<Monitor> out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(&reply); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    const Rect r{it.data->x, it.data->y, it.data->width, it.data->height};
    // The monitor's two rectangles both take RandR's listed rectangle.
    out.push_back(Monitor{r, r, it.data->primary != 0});
  }
  return out;
}

namespace {

std::vector<Rect> rects_of(const std::vector<Monitor>& monitors) {
  std::vector<Rect> out;
  out.reserve(monitors.size());
  for (const Monitor& m : monitors) out.push_back(m.bounds);
  return out;
}

}  // namespace

std::vector<Rect> monitors_in(const xcb_randr_get_monitors_reply_t& reply) { return rects_of(listed_in(reply)); }

std::vector<Monitor> listed_monitors(xcb_connection_t* c, xcb_window_t root, std::int32_t width, std::int32_t height) {
  std::vector<Monitor> out;
  FirstError errors;
  // Each extension is asked for its version before its first request, as the protocol wants.
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr && randr->present) {
    // The client offers 1.5, and the server answers with the version it speaks; GetMonitors needs
    // 1.5 or later.
    const auto version = errors.reply(xcb_randr_query_version_reply, c, xcb_randr_query_version(c, 1, 5));
    if (version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5))) {
      // The last argument asks for active monitors only.
      if (const auto m = errors.reply(xcb_randr_get_monitors_reply, c, xcb_randr_get_monitors(c, root, 1))) {
        out = listed_in(*m);
      }
    }
  }
  const auto* xinerama = xcb_get_extension_data(c, &xcb_xinerama_id);
  // Xinerama is asked only when RandR listed nothing; it names no primary monitor, so none is
  // marked.
  if (out.empty() && xinerama && xinerama->present) {
    const auto active = errors.reply(xcb_xinerama_is_active_reply, c, xcb_xinerama_is_active(c));
    if (active && active->state != 0) {
      if (const auto s = errors.reply(xcb_xinerama_query_screens_reply, c, xcb_xinerama_query_screens(c))) {
        for (auto it = xcb_xinerama_query_screens_screen_info_iterator(s.get()); it.rem > 0;
             xcb_xinerama_screen_info_next(&it)) {
          const Rect r{it.data->x_org, it.data->y_org, it.data->width, it.data->height};
          out.push_back(Monitor{r, r, false});
        }
      }
    }
  }
  // With neither extension, one monitor covers the root: a 1920 by 1080 root gives a single
  // monitor at 0,0 of that size.
  if (out.empty()) out.push_back(Monitor{Rect{0, 0, width, height}, Rect{0, 0, width, height}, false});
  return out;
}

std::vector<Rect> monitor_rects(xcb_connection_t* c, xcb_window_t root, std::int32_t width, std::int32_t height) {
  return rects_of(listed_monitors(c, root, width, height));
}

xcb_void_cookie_t send_to_window_manager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                                         xcb_atom_t type, std::initializer_list<std::uint32_t> data) {
  xcb_client_message_event_t message{};
  static_assert(sizeof message == 32, "an event is the 32 bytes of the wire");
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  // At most five 32-bit items fit in a client message; extra items are dropped and missing ones
  // stay zero.
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 5), message.data.data32);
  // The event goes to the root with propagate off and the substructure masks, the way a window
  // manager receives such requests; the checked cookie lets the caller learn of an error.
  return xcb_send_event_checked(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                reinterpret_cast<const char*>(&message));
}

}  // namespace quelk::x11
