#include "held_key.hpp"

#include <X11/Xlib.h>

namespace pelorin::testing {

namespace {

int refused = 0;
int note_refusal(Display*, XErrorEvent* e) {
  refused = e->error_code;
  return 0;
}

}  // namespace

HeldKey::HeldKey(const char* key, bool ctrl) : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  const KeySym sym = XStringToKeysym(key);
  keycode_ = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (keycode_ == 0) return;
  mods_ = ctrl ? ControlMask : 0u;
  XSync(display_, False);
  refused = 0;
  auto before = XSetErrorHandler(note_refusal);
  XGrabKey(display_, static_cast<int>(keycode_), mods_, DefaultRootWindow(display_), True, GrabModeAsync,
           GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(before);
  held_ = refused == 0;
}

HeldKey::~HeldKey() {
  if (!display_) return;
  if (held_) XUngrabKey(display_, static_cast<int>(keycode_), mods_, DefaultRootWindow(display_));
  XCloseDisplay(display_);  // sends what is left and lets go of every grab of this client
}

}  // namespace pelorin::testing
