#include "x11_overlay_veil.hpp"

#include <xcb/composite.h>
#include <xcb/xfixes.h>

#include <bit>
#include <string>

#include "quelk_sys/overlay_geometry.hpp"
#include "x11_checked.hpp"

namespace quelk::x11 {

namespace {

using namespace std::chrono_literals;

// How often a compositing manager that came is asked whether it holds the windows yet, and for how long.
constexpr auto kRecheck = 10ms;
constexpr auto kTakeOverBound = 2s;

struct AlphaVisual {
  xcb_visualid_t id;
  std::uint32_t veil;  // the veil's pixel in it
};

// The screen's 32-bit TrueColor visual whose bits beyond red, green and blue are one byte of alpha, with
// the veil's pixel there; none where it has no such visual.
std::optional<AlphaVisual> alpha_visual(const xcb_screen_t& screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
      const std::uint32_t alpha = ~(v.data->red_mask | v.data->green_mask | v.data->blue_mask);
      const int shift = std::countr_zero(alpha);
      if (alpha == 0 || alpha >> shift != 0xFF) continue;
      // Black at the veil's alpha: premultiplied, its colour channels are 0.
      return AlphaVisual{v.data->visual_id, (kOverlayVeil >> 24) << shift};
    }
  }
  return std::nullopt;
}

}  // namespace

Veil::Veil(xcb_connection_t* c, const xcb_screen_t& screen, int screen_number, const Rect& size)
    : c_(c), screen_(screen), size_(size) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number);
  const auto atom = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
  // Each extension is asked for its version before its first request, as the protocol wants.
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
  std::optional<xcb_xfixes_query_version_cookie_t> fixes_version;
  std::optional<xcb_composite_query_version_cookie_t> composite_version;
  if (fixes && fixes->present) fixes_version = xcb_xfixes_query_version(c, 5, 0);
  if (composite && composite->present) composite_version = xcb_composite_query_version(c, 0, 4);
  FirstError errors;
  if (const auto a = errors.reply(xcb_intern_atom_reply, c, atom)) selection_ = a->atom;
  if (fixes_version && errors.reply(xcb_xfixes_query_version_reply, c, *fixes_version) && selection_ != XCB_NONE) {
    selection_event_ = static_cast<std::uint8_t>(fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(c, screen.root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  if (composite_version) {
    const auto v = errors.reply(xcb_composite_query_version_reply, c, *composite_version);
    composite_ = v != nullptr;
  }
  if (const auto v = alpha_visual(screen)) {
    visual_ = v->id;
    pixel_ = v->veil;
  }
}

Veil::~Veil() {
  take_down();
  if (probe_ != XCB_NONE) xcb_destroy_window(c_, probe_);
}

void Veil::start(xcb_window_t above) {
  above_ = above;
  if (selection_ == XCB_NONE || !visual_ || !composite_) return;
  FirstError errors;
  const auto owner = errors.reply(xcb_get_selection_owner_reply, c_, xcb_get_selection_owner(c_, selection_));
  if (!owner || owner->owner == XCB_NONE) return;
  // A compositing manager that has only just taken its selection may not hold the windows yet, and one
  // that lets the server composite never does.
  due_ = Clock::now();
  given_up_ = Clock::now() + kTakeOverBound;
  check();
}

bool Veil::follow(const xcb_generic_event_t& ev) {
  if (selection_event_ == 0 || (ev.response_type & 0x7F) != selection_event_) return false;
  const auto& e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(ev);
  if (e.selection != selection_) return true;
  // Whatever changed, the manager that composited the veil may be letting go of the windows: the veil
  // goes at once, and comes back once a new one holds them.
  take_down();
  due_.reset();
  if (e.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e.owner != XCB_NONE && visual_ && composite_) {
    due_ = Clock::now();
    given_up_ = Clock::now() + kTakeOverBound;
  }
  return true;
}

void Veil::check() {
  if (!due_ || Clock::now() < *due_) return;
  if (blended()) {
    due_.reset();
    put_up();
  } else if (Clock::now() >= given_up_) {
    due_.reset();  // a compositing manager that holds no windows: the screen stays plain
  } else {
    due_ = Clock::now() + kRecheck;
  }
}

// Whether a compositing manager blends the screen's windows: only then is a window of alpha pixels
// blended, not shown as it is. The probe is a child of the root like any other, so it carries the
// redirection that the compositing manager holds of them, made before or after it. The manual
// redirection is asked for and given back inside one grab of the server, so that no other client's
// request runs between the two: a compositing manager that starts meanwhile would otherwise meet the
// probe redirected by another client, take that for another compositing manager and leave.
bool Veil::blended() {
  if (!made_probe()) return false;
  xcb_grab_server(c_);
  const auto redirect = xcb_composite_redirect_window_checked(c_, probe_, XCB_COMPOSITE_REDIRECT_MANUAL);
  const auto give_back = xcb_composite_unredirect_window_checked(c_, probe_, XCB_COMPOSITE_REDIRECT_MANUAL);
  xcb_ungrab_server(c_);
  xcb_flush(c_);
  FirstError asked, given;
  const int refused = asked.check(c_, redirect);
  // Refused, there was nothing to give back, and the server says so (BadValue).
  (void)given.check(c_, give_back);
  return refused == XCB_ACCESS;
}

// The probe goes below every window at the first look; a window lowered to the bottom later goes below
// it in turn. A window can still stand right above it: the lowest one when the probe went under it, or
// one restacked right above it (below the window that stood just above it). Each ConfigureNotify of that
// window, for a move or a resize too, names the probe, a window of the pick's, as the one it is just
// above, and reads as a window that may cover the marks: it costs one needless restack of the pick's
// windows, which stand on top already and stay in their order.
bool Veil::made_probe() {
  if (probe_ != XCB_NONE) return true;
  probe_ = xcb_generate_id(c_);
  const std::uint32_t override_redirect[] = {1}, lowest[] = {XCB_STACK_MODE_BELOW};
  const auto made = xcb_create_window_checked(c_, XCB_COPY_FROM_PARENT, probe_, screen_.root, 0, 0, 1, 1, 0,
                                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                              XCB_CW_OVERRIDE_REDIRECT, override_redirect);
  xcb_configure_window(c_, probe_, XCB_CONFIG_WINDOW_STACK_MODE, lowest);
  FirstError errors;
  if (errors.check(c_, made) == 0) return true;
  probe_ = XCB_NONE;
  return false;
}

void Veil::put_up() {
  if (window_ != XCB_NONE || !visual_) return;
  // A window of another visual than its parent's needs a colour map and a border pixel of its own.
  colours_ = xcb_generate_id(c_);
  xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colours_, screen_.root, *visual_);
  window_ = xcb_generate_id(c_);
  // Values in the order of their bits: background, border, override-redirect, colour map.
  const std::uint32_t values[] = {pixel_, 0, 1, colours_};
  xcb_create_window(c_, 32, window_, screen_.root, 0, 0, static_cast<std::uint16_t>(size_.width),
                    static_cast<std::uint16_t>(size_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual_,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
  restack();
  xcb_map_window(c_, window_);
}

void Veil::restack() {
  if (window_ == XCB_NONE) return;
  const std::uint32_t below[] = {above_, XCB_STACK_MODE_BELOW};
  xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
}

void Veil::take_down() {
  if (window_ == XCB_NONE) return;
  xcb_destroy_window(c_, window_);
  xcb_free_colormap(c_, colours_);
  window_ = XCB_NONE;
  colours_ = XCB_NONE;
  xcb_flush(c_);
}

}  // namespace quelk::x11
