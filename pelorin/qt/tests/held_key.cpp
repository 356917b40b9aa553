/*
 * Takes one key combination away from other clients: a connection of its own grabs the key on the
 * root window, and the destructor lets it go and closes the connection. Failures are recorded in
 * failure_ rather than thrown.
 */
#include "held_key.hpp"

#include <X11/Xlib.h>

#include <utility>

#include "e2e/x_display.hpp"

namespace pelorin::testing {

namespace {

int refused = 0;
int note_refusal(Display*, XErrorEvent* e) {
  refused = e->error_code;
  return 0;
}

}  // namespace

HeldKey::HeldKey(const char* key, bool ctrl) {
  OpenedDisplay opened = open_display(nullptr);
  display_ = opened.display;
  failure_ = std::move(opened.failure);
  if (!display_) return;
  const KeySym sym = XStringToKeysym(key);
  keycode_ = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (keycode_ == 0) {
    failure_ = std::string("the key ") + key + " has no key code on the display";
    return;
  }
  mods_ = ctrl ? ControlMask : 0u;
  // The first XSync clears out errors from earlier requests, so note_refusal, installed only
  // around the grab, sees just the grab's error. The second XSync makes the server answer before
  // the old handler is put back.
  XSync(display_, False);
  refused = 0;
  auto before = XSetErrorHandler(note_refusal);
  XGrabKey(display_, static_cast<int>(keycode_), mods_, DefaultRootWindow(display_), True, GrabModeAsync,
           GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(before);
  held_ = refused == 0;
  if (!held_) failure_ = "the X server refused the grab (error " + std::to_string(refused) + ")";
}

HeldKey::~HeldKey() {
  if (!display_) return;
  if (held_) XUngrabKey(display_, static_cast<int>(keycode_), mods_, DefaultRootWindow(display_));
  XCloseDisplay(display_);  // sends what is left and lets go of every grab of this client
}

}  // namespace pelorin::testing
