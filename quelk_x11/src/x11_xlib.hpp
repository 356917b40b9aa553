#pragma once
// Xlib and its extensions for the backend's sources. Xlib defines `Status` as a macro, which would
// rewrite quelk::Status wherever it follows: include the program's headers first, then this one.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#undef Status
// The Render extension names an error code BadPicture, which is also a reason of the icon errors.
#undef BadPicture
